// A simulated Windows computer in a temporary folder, for the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer.h"
#include "platform_host.h"

namespace livtest {

inline const std::string kProfile = "C:\\Users\\Ann";
inline const std::string kLocal = "C:\\Users\\Ann\\AppData\\Local";
inline const std::string kTemp = "C:\\Users\\Ann\\AppData\\Local\\Temp";
inline const std::string kDefaultDir = "C:\\Users\\Ann\\Livarta-zeved";

class Sim {
 public:
  Sim();
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  liv::HostConfig cfg;  // change before platform()

  // A platform over this computer with the given answers.
  liv::HostPlatform& platform(std::vector<std::string> answers = {});
  liv::HostPlatform& P() { return *platform_; }
  // Runs the whole installer; returns its exit code.
  int install(const liv::Payload& payload, std::vector<std::string> answers);

  std::string host(const std::string& win) const;
  void file(const std::string& win, const std::string& content, unsigned mode = 0644);
  void dir(const std::string& win);
  std::string read(const std::string& win) const;
  bool exists(const std::string& win) const;
  std::vector<std::string> list(const std::string& win) const;  // sorted names
  // A stand-in interpreter that answers the version probe with `answer`
  // and any other call with its own Windows path.
  void python(const std::string& win, const std::string& answer = "True");

 private:
  std::unique_ptr<liv::HostPlatform> platform_;
};

// The eight application files with small contents, an icon, and optionally
// a stand-in Python installer script.
liv::Payload testPayload(const std::string& pythonInstaller = "");

// Splits console text into lines (without their line breaks).
std::vector<std::string> lines(const std::string& text);

}  // namespace livtest
