// The one seam between the installer and the operating system.
//
// Everything the installer does to the world (console, message boxes, files,
// child processes, environment) goes through this interface. The Windows
// build implements it with the Windows API (platform_win32.cpp); the Linux
// build implements it over a folder that stands in for the Windows drives, so
// that the whole run can be tested and simulated here (platform_host.cpp).
//
// Paths given to and returned by a Platform are always Windows paths
// ("C:\Users\ann\Livarta-zeved"); texts are UTF-8. Errors are returned as
// texts that name the file or program concerned; an empty text means success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace liv {

enum class Kind { None, File, Dir };

struct RunOptions {
  enum class Capture { None, Stdout, Combined };
  Capture capture = Capture::None;  // None: the child's output goes nowhere
  bool hidden = false;              // hidden window and CREATE_NO_WINDOW
  bool wait = true;                 // false: start and leave it running
  std::string cwd;                  // empty: the installer's own
  // Set in the child's environment on top of the installer's own.
  std::vector<std::pair<std::string, std::string>> env;
};

struct RunResult {
  std::string err;     // the child could not be started; empty when it was
  // Valid when started and waited for. Windows exit codes are 32-bit
  // unsigned values (a crash is 3221225477, 0xC0000005), shown as such.
  uint32_t exitCode = 0;
  std::string output;  // captured bytes, as the child wrote them
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Binds the Windows functions the driver calls by name.
  virtual void init() = 0;
  // Console output and input code pages, and the console window's title.
  virtual void setConsoleCodePage(unsigned cp) = 0;
  virtual void setConsoleTitle(const std::string& title) = 0;
  // Writes UTF-8 text to standard output.
  virtual void write(std::string_view text) = 0;
  // A message box owned by the console window; returns the button id.
  virtual int messageBox(const std::string& text, const std::string& caption,
                         unsigned style) = 0;

  // Environment variable (names are case-insensitive, as on Windows).
  virtual std::string env(const std::string& name) = 0;
  // The current user's profile folder; on failure returns "" and sets err.
  virtual std::string profileDir(std::string& err) = 0;
  virtual std::string tempDir() = 0;
  // Nanoseconds since 1970-01-01 00:00 UTC.
  virtual int64_t nowNanos() = 0;

  // Kind of the entry at path; None for absence and for any error.
  virtual Kind stat(const std::string& path) = 0;
  // Creates one folder whose parent exists.
  virtual std::string makeDir(const std::string& path) = 0;
  // Creates or truncates the file and writes all bytes. mode is the POSIX
  // mode for a fresh file; Windows only keeps the file writable.
  virtual std::string writeFile(const std::string& path, std::string_view bytes,
                                unsigned mode) = 0;
  virtual std::string removeFile(const std::string& path) = 0;
  // Names of the entries of a folder, unsorted; empty when it cannot be read.
  virtual std::vector<std::string> listDir(const std::string& path) = 0;

  // Runs a program. exe is a full path, or a bare name looked up on PATH.
  virtual RunResult run(const std::string& exe,
                        const std::vector<std::string>& args,
                        const RunOptions& opts) = 0;
};

}  // namespace liv
