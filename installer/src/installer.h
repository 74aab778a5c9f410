// The installer's program logic: the driver, Python detection, deployment of
// the application files and the texts it generates. Plain C++ over Platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace liv {

// ---- constants ------------------------------------------------------------

inline constexpr std::string_view kTitle = "Ливарта соревнований по самбо";
inline constexpr std::string_view kCaption =
    "Установка — Ливарта соревнований по самбо";
inline constexpr std::string_view kFolderName = "Livarta-zeved";
inline constexpr std::string_view kPythonVersion = "3.15.2";
inline constexpr std::string_view kPythonInstallerName =
    "python-3.15.2-amd64.exe";
inline constexpr std::string_view kPorts = "8081 и 8444";
inline constexpr std::string_view kVersion = "2026.12";
inline constexpr std::string_view kPublisher = "Велиндор";
inline constexpr std::string_view kUninstallKey =
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "LivartaZeved";
inline constexpr std::string_view kFirewallScript =
    "razreshit-v-brandmauere.bat";

// Message-box styles and button ids.
inline constexpr unsigned kMbSetForeground = 0x10000;
inline constexpr unsigned kStyleConfirm = 0x41;   // OK/Cancel, information
inline constexpr unsigned kStyleQuestion = 0x24;  // Yes/No, question
inline constexpr unsigned kStyleFinish = 0x44;    // Yes/No, information
inline constexpr unsigned kStyleError = 0x10;     // OK, error
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// ---- what the program carries ---------------------------------------------

struct PayloadFile {
  std::string name;         // path inside the stored tree, '/'-separated
  std::string_view bytes;
};

struct Payload {
  std::vector<PayloadFile> files;  // the application tree
  std::string_view icon;           // app.ico
  std::string_view python;         // the Python installer; empty if not carried
};

// fail() ends the run by throwing this; main() turns it into the exit code.
struct Exit {
  int code;
};

// ---- the driver -----------------------------------------------------------

// The whole run; returns the process exit code.
int main(Platform& P, const Payload& payload);
std::string chooseDir(Platform& P, const std::string& def);
int msg(Platform& P, const std::string& text, unsigned style);
[[noreturn]] void fail(Platform& P, const std::string& message);

struct PsResult {
  std::string output;  // combined output, trimmed
  std::string err;     // empty on success
};
PsResult ps(Platform& P, const std::string& script);

// ---- Python ----------------------------------------------------------------

std::string findPython(Platform& P);
bool pyOK(Platform& P, const std::string& path);
std::string installPython(Platform& P, std::string_view installer);

// ---- deployment and generated texts ----------------------------------------

void copyApp(Platform& P, const std::string& dir, const Payload& payload);
void writeBats(Platform& P, const std::string& dir, const std::string& python);
std::string startBat(const std::string& python);  // with CR LF line ends
std::string udalitBat();                          // with CR LF line ends
std::string udalitPs1();                          // BOM and LF line ends

// ---- shortcuts, uninstall entry and firewall -------------------------------

void shortcuts(Platform& P, const std::string& dir);
void firewall(Platform& P, const std::string& dir);
std::string shortcutsScript(const std::string& dir);
std::string firewallPs(const std::string& dir);

// ---- helpers shared with the platforms --------------------------------------

// NUL-terminated UTF-16 copy for the Windows calls; nullopt for a text that
// holds a NUL. Invalid UTF-8 becomes U+FFFD.
std::optional<std::u16string> u16(std::string_view utf8);
std::string utf8(std::u16string_view text);
std::string trim(std::string_view s);
// Single-quoted PowerShell literal.
std::string q(std::string_view value);
// Windows path join: "D:\" + "x" is "D:\x"; "" + "x" is "x".
std::string join(const std::string& dir, std::string_view name);
std::string baseName(std::string_view path);
std::string toLowerAscii(std::string_view s);
std::string crlf(std::string_view text);
// Creates the folder and every missing parent.
std::string makeDirs(Platform& P, const std::string& path);
// Finds a program on PATH (with PATHEXT) the way Windows would; "" if absent.
std::string lookPath(Platform& P, const std::string& name);
// The error of running a bare program name that is not on PATH.
std::string notOnPath(const std::string& name);
// Quotes one argument for a Windows command line.
std::string quoteArg(const std::string& arg);
std::string commandLine(const std::string& exe,
                        const std::vector<std::string>& args);

}  // namespace liv
