/*
 * Gives each test a fresh simulated Windows computer, kept in its own temporary host folder and
 * removed with the Sim object. Windows paths are turned into host paths by the current
 * HostPlatform, so the helpers that make, read or list files need one to exist. The constructor
 * creates the first, and every later platform() or install() call replaces it with one built from
 * cfg and the given answers. The files stay in the host folder between these calls, so a test can
 * prepare them, run the installer and then look at the result.
 */
#include "fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace livtest {

namespace fs = std::filesystem;

Sim::Sim() {
  // mkdtemp writes the final name into this array, so it must be a writable copy and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/liv-installer-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  cfg.root = tmpl;
  cfg.profile = kProfile;
  cfg.temp = kTemp;
  cfg.env = {{"LOCALAPPDATA", kLocal},
             {"ProgramFiles", "C:\\Program Files"},
             {"PATH", "C:\\Windows\\system32;C:\\Windows"},
             {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}};
  // Must come before the dir() calls, which find their host folder through platform_.
  platform();
  dir(kProfile);
  dir(kTemp);
  dir("C:\\Windows\\system32");
  dir("D:\\");  // a second drive
}

Sim::~Sim() {
  // With an error code remove_all reports failure without throwing a filesystem error, which must
  // not leave a destructor.
  std::error_code ec;
  fs::remove_all(cfg.root, ec);
}

// The platform gets a copy of cfg, so later changes to cfg count only from the next call. That
// call also destroys the old platform, and references to it become invalid.
liv::HostPlatform& Sim::platform(std::vector<std::string> answers) {
  liv::HostConfig c = cfg;
  c.answers.assign(answers.begin(), answers.end());
  platform_ = std::make_unique<liv::HostPlatform>(c);
  return *platform_;
}

int Sim::install(const liv::Payload& payload, std::vector<std::string> answers) {
  return liv::main(platform(std::move(answers)), payload);
}

std::string Sim::host(const std::string& win) const { return platform_->hostPath(win); }

void Sim::dir(const std::string& win) { fs::create_directories(host(win)); }

void Sim::file(const std::string& win, const std::string& content, unsigned mode) {
  fs::path p = host(win);
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is complete before
  // the mode is set.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  chmod(p.c_str(), mode);
}

std::string Sim::read(const std::string& win) const {
  std::ifstream f(host(win), std::ios::binary);
  // The marker makes a comparison in a test fail with the missing path in view.
  if (!f) return "<missing " + win + ">";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Sim::exists(const std::string& win) const { return fs::exists(host(win)); }

std::vector<std::string> Sim::list(const std::string& win) const {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order, hence the sort, and throws when the folder is
  // missing.
  for (const auto& e : fs::directory_iterator(host(win)))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Sim::python(const std::string& win, const std::string& answer) {
  // The path is printed from inside double quotes in a shell script, where these four characters
  // are special: C:\Py is written C:\\Py. The answer stands in single quotes, so it must not hold
  // an apostrophe.
  std::string self = win;
  std::string escaped;
  for (char c : self) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') escaped += '\\';
    escaped += c;
  }
  file(win,
       "#!/bin/sh\n"
       "case \"$*\" in\n"
       "  *version_info*) echo '" + answer + "' ;;\n"
       "  *) printf '%s\\n' \"" + escaped + "\" ;;\n"
       "esac\n",
       0755);
}

liv::Payload testPayload(const std::string& pythonInstaller) {
  static const std::vector<std::pair<std::string, std::string>> kFiles = {
      {"start.command", "#!/bin/bash\n"},
      {"LICENZIYA.txt", "лицензия\r\n"},
      {"README.txt", "инструкция\r\n"},
      {"index.html", "<!doctype html>\n"},
      {"razreshit-v-brandmauere.bat", "@echo off\r\n"},
      {"server.py", "print('server')\n"},
      {"shablon-zayavki.xlsx", std::string("PK\x03\x04\0\0", 6)},
      {"start.bat", "portable\r\n"},
  };
  // Static storage outlives the returned payload, whatever that keeps of the text; the next call
  // overwrites this string.
  static std::string installer;
  installer = pythonInstaller;
  liv::Payload p;
  for (const auto& [name, bytes] : kFiles) p.files.push_back({name, bytes});
  p.icon = "ICON-BYTES";
  p.python = installer;
  return p;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Text after the last \n still counts as a line, but a final \n adds no empty one: "a\n\nb\n"
  // gives "a", "" and "b".
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace livtest
