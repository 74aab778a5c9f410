// The installer's platform on Linux: a simulated Windows computer.
//
// Windows paths map into one host folder (root): "C:\Users\ann" is
// root/C/Users/ann, "\\srv\share\x" is root/UNC/srv/share/x. Dialogs take
// their answers from a script; PowerShell is never run (each script is kept
// and answered from the same script of answers), and "cmd.exe" launches are
// recorded. Every other program is really run, so tests probe stand-in
// interpreters and installers; such a child finds LIV_SIM_ROOT in its
// environment, and may write a Windows exit code too large for POSIX (1602)
// to the file named by LIV_SIM_EXIT_FILE.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform.h"

namespace liv {

struct HostConfig {
  std::string root;                        // host folder holding the drives
  std::map<std::string, std::string> env;  // the simulated environment
  std::string profile;                     // "" makes profileDir fail
  std::string temp;
  // Answers, consumed in order. Dialogs take "ok", "cancel", "yes", "no" or
  // a number; PowerShell runs take "ps:OUTPUT" (success), "psfail:OUTPUT"
  // (exit code 1) or "nops" (PowerShell missing). A PowerShell run whose next
  // answer is not for it succeeds with no output; a dialog without an answer
  // gets Cancel, No or OK, whichever its buttons allow.
  std::deque<std::string> answers;
  std::string logDir;  // host folder for copies of the scripts; "" for none
  bool echo = false;   // copy console output and dialogs to stdout/stderr
};

class HostPlatform : public Platform {
 public:
  explicit HostPlatform(HostConfig cfg);

  std::string hostPath(const std::string& winPath) const;

  struct Dialog {
    std::string text, caption;
    unsigned style;
    int answer;
  };
  struct Launch {
    std::string exe;
    std::vector<std::string> args;
    std::string cwd;
  };
  std::string console;               // everything written to standard output
  std::vector<std::string> calls;    // init, code page and title, in order
  std::vector<Dialog> dialogs;
  std::vector<std::string> scripts;  // PowerShell script files as written
  std::vector<Launch> launches;      // cmd.exe runs
  std::vector<std::string> runs;     // every other program run, by path

  void init() override;
  void setConsoleCodePage(unsigned cp) override;
  void setConsoleTitle(const std::string& title) override;
  void write(std::string_view text) override;
  int messageBox(const std::string& text, const std::string& caption,
                 unsigned style) override;
  std::string env(const std::string& name) override;
  std::string profileDir(std::string& err) override;
  std::string tempDir() override;
  int64_t nowNanos() override;
  Kind stat(const std::string& path) override;
  std::string makeDir(const std::string& path) override;
  std::string writeFile(const std::string& path, std::string_view bytes,
                        unsigned mode) override;
  std::string removeFile(const std::string& path) override;
  std::vector<std::string> listDir(const std::string& path) override;
  RunResult run(const std::string& exe, const std::vector<std::string>& args,
                const RunOptions& opts) override;

 private:
  RunResult powershell(const std::vector<std::string>& args);
  RunResult spawn(const std::string& exe, const std::vector<std::string>& args,
                  const RunOptions& opts);
  void logFile(const std::string& name, const std::string& text, bool append);
  HostConfig cfg_;
};

// The configuration setup-sim reads from its LIV_SIM_* environment.
HostConfig hostConfigFromEnv();

}  // namespace liv
