/*
 * Imitates a Windows computer on a POSIX host, so that an installer run leaves results that can be
 * inspected. File operations translate their Windows path with hostPath() and then use ordinary
 * system calls, while console text, dialogs and program runs are recorded in the public members.
 * run() sends a program one of three ways: PowerShell scripts are stored, cmd.exe launches are
 * noted, and the rest goes to spawn(). Dialogs and PowerShell runs draw on one queue of answers,
 * so the answers must stand in the order in which the run asks for them.
 */
#include "platform_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installer.h"

extern char** environ;

namespace liv {

namespace {

// Takes the error number by value because a later call, such as close(), may change errno. Callers
// pass the Windows path, so messages read as they would to the installer's user.
std::string sysErr(const std::string& op, const std::string& path, int e) {
  return op + " " + path + ": " + std::strerror(e);
}

bool startsWith(const std::string& s, const std::string& p) {
  return s.rfind(p, 0) == 0;
}

// A file that cannot be opened gives an empty string; spawn() relies on this when the child wrote
// no exit code file.
std::string readHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

HostPlatform::HostPlatform(HostConfig cfg) : cfg_(std::move(cfg)) {}

// A path with neither a drive nor a leading double backslash counts as relative: "Livarta-zeved"
// becomes root/CWD/Livarta-zeved. Both kinds of slash are accepted.
std::string HostPlatform::hostPath(const std::string& w) const {
  std::string s = w;
  for (char& c : s)
    if (c == '/') c = '\\';
  std::string rest;
  std::string out = cfg_.root;
  if (startsWith(s, "\\\\")) {
    out += "/UNC";
    // Dropping one of the two leading backslashes leaves the other as the separator after /UNC.
    rest = s.substr(1);
  } else if (s.size() >= 2 && s[1] == ':') {
    char drive = s[0];
    // "c:\x" and "C:\x" must reach the same folder on a case-sensitive host. The rest of the path
    // keeps its case.
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    out += "/";
    out += drive;
    rest = s.substr(2);
  } else {
    out += "/CWD";
    rest = "\\" + s;
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  return out + rest;
}

void HostPlatform::init() { calls.push_back("init"); }

void HostPlatform::setConsoleCodePage(unsigned cp) {
  calls.push_back("codepage " + std::to_string(cp));
}

void HostPlatform::setConsoleTitle(const std::string& title) {
  calls.push_back("title " + title);
}

void HostPlatform::write(std::string_view text) {
  console += text;
  if (cfg_.echo) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

int HostPlatform::messageBox(const std::string& text, const std::string& caption,
                             unsigned style) {
  // The low four bits select the buttons: 0x10 gives 0 (OK), 0x24 gives 4 (Yes/No, so No), and
  // 0x41 gives 1, which falls through to Cancel.
  unsigned buttons = style & 0xF;
  int answer = buttons == 0 ? kIdOk : buttons == 4 ? kIdNo : kIdCancel;
  if (!cfg_.answers.empty()) {
    const std::string a = cfg_.answers.front();
    int given = a == "ok" ? kIdOk
                : a == "cancel" ? kIdCancel
                : a == "yes" ? kIdYes
                : a == "no" ? kIdNo
                : std::atoi(a.c_str());
    // atoi() returns 0 for text such as "ps:...", so an answer meant for PowerShell stays queued
    // and the dialog takes its default.
    if (given > 0) {
      answer = given;
      cfg_.answers.pop_front();
    }
  }
  dialogs.push_back({text, caption, style, answer});
  if (cfg_.echo)
    std::fprintf(stderr, "\n[окно «%s», стиль 0x%X]\n%s\n[ответ: %d]\n\n",
                 caption.c_str(), style, text.c_str(), answer);
  return answer;
}

std::string HostPlatform::env(const std::string& name) {
  std::string want = toLowerAscii(name);
  for (const auto& [k, v] : cfg_.env)
    if (toLowerAscii(k) == want) return v;
  return "";
}

std::string HostPlatform::profileDir(std::string& err) {
  if (cfg_.profile.empty()) err = "папка профиля пользователя не задана";
  return cfg_.profile;
}

std::string HostPlatform::tempDir() { return cfg_.temp; }

int64_t HostPlatform::nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Kind HostPlatform::stat(const std::string& path) {
  struct stat st;
  if (::stat(hostPath(path).c_str(), &st) != 0) return Kind::None;
  return S_ISDIR(st.st_mode) ? Kind::Dir : Kind::File;
}

// An existing folder is an error here (EEXIST), so callers have to check with stat() first if that
// is acceptable.
std::string HostPlatform::makeDir(const std::string& path) {
  if (::mkdir(hostPath(path).c_str(), 0755) != 0) return sysErr("mkdir", path, errno);
  return "";
}

std::string HostPlatform::writeFile(const std::string& path, std::string_view bytes,
                                    unsigned mode) {
  int fd = ::open(hostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) return sysErr("open", path, errno);
  size_t done = 0;
  // write() may accept only part of the data, so the loop goes on from done; an interrupted call
  // is repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return sysErr("write", path, e);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) return sysErr("close", path, errno);
  return "";
}

std::string HostPlatform::removeFile(const std::string& path) {
  if (::unlink(hostPath(path).c_str()) != 0) return sysErr("remove", path, errno);
  return "";
}

std::vector<std::string> HostPlatform::listDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(hostPath(path).c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

void HostPlatform::logFile(const std::string& name, const std::string& text,
                           bool append) {
  if (cfg_.logDir.empty()) return;
  ::mkdir(cfg_.logDir.c_str(), 0755);
  std::ofstream f(cfg_.logDir + "/" + name,
                  std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  f << text;
}

RunResult HostPlatform::run(const std::string& exe,
                            const std::vector<std::string>& args,
                            const RunOptions& opts) {
  std::string base = toLowerAscii(baseName(exe));
  // Only the lowercased last path component is compared, so a full path to PowerShell is caught as
  // well.
  if (base == "powershell.exe") return powershell(args);
  if (base == "cmd.exe") {
    launches.push_back({exe, args, opts.cwd});
    logFile("launches.txt", commandLine(exe, args) + "   (cwd " + opts.cwd + ")\n", true);
    return {};
  }
  std::string path = exe;
  if (exe.find_first_of(":\\/") == std::string::npos) {
    path = lookPath(*this, exe);
    if (path.empty())
      return {notOnPath(exe), 0, ""};
  }
  // Recorded before spawn(), which numbers its exit code file by the size of this list: the first
  // program uses .exit-code-1.
  runs.push_back(path);
  return spawn(path, args, opts);
}

RunResult HostPlatform::powershell(const std::vector<std::string>& args) {
  std::string file;
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "-File") file = args[i + 1];
  // The script has to be read now, since ps() deletes the file as soon as the run returns.
  std::string script = readHostFile(hostPath(file));
  scripts.push_back(script);
  char name[32];
  std::snprintf(name, sizeof name, "ps-%03zu.ps1", scripts.size());
  logFile(name, script, false);

  RunResult r;
  // Only answers in a PowerShell form are consumed; a "yes" stays queued for the next dialog.
  // "psfail:x" gives output "x" and exit code 1, which ps() reports as "exit status 1".
  if (!cfg_.answers.empty()) {
    const std::string a = cfg_.answers.front();
    if (startsWith(a, "ps:")) {
      r.output = a.substr(3);
      cfg_.answers.pop_front();
    } else if (startsWith(a, "psfail:")) {
      r.exitCode = 1;
      r.output = a.substr(7);
      cfg_.answers.pop_front();
    } else if (a == "nops") {
      r.err = notOnPath("powershell.exe");
      cfg_.answers.pop_front();
    }
  }
  return r;
}

RunResult HostPlatform::spawn(const std::string& exe,
                              const std::vector<std::string>& args,
                              const RunOptions& opts) {
  RunResult r;
  const std::string host = hostPath(exe);
  int out[2] = {-1, -1};
  int status[2];
  // Tells a failed start from a program that ran. A successful execv() closes the write end
  // through O_CLOEXEC and the parent reads end of file; a failure sends the child's errno instead.
  if (::pipe2(status, O_CLOEXEC) != 0) return {sysErr("pipe", exe, errno), 0, ""};
  bool capture = opts.capture != RunOptions::Capture::None;
  if (capture && ::pipe2(out, O_CLOEXEC) != 0) {
    ::close(status[0]);
    ::close(status[1]);
    return {sysErr("pipe", exe, errno), 0, ""};
  }
  std::string cwd = opts.cwd.empty() ? "" : hostPath(opts.cwd);
  std::vector<std::string> argv{host};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers refer into argv, which must not grow or change from here on.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // Windows exit codes are 32 bits, POSIX ones 8: a stand-in program that
  // plays one with a larger code (the Python installer's 1602) writes it to
  // the file named by LIV_SIM_EXIT_FILE.
  const std::string exitFile = cfg_.root + "/.exit-code-" + std::to_string(runs.size());
  ::unlink(exitFile.c_str());

  pid_t pid = ::fork();
  if (pid < 0) return {sysErr("fork/exec", exe, errno), 0, ""};
  if (pid == 0) {
    ::setenv("LIV_SIM_ROOT", cfg_.root.c_str(), 1);
    ::setenv("LIV_SIM_EXIT_FILE", exitFile.c_str(), 1);
    // Applied last, so these can override the two variables above. The child inherits the real
    // host environment; cfg_.env is not passed on.
    for (const auto& [name, value] : opts.env) ::setenv(name.c_str(), value.c_str(), 1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(capture ? out[1] : devnull, 1);
    ::dup2(opts.capture == RunOptions::Capture::Combined ? out[1] : devnull, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      int e = errno;
      (void)!::write(status[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execv(host.c_str(), cargv.data());
    int e = errno;
    (void)!::write(status[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(status[1]);
  // While the parent holds a write end, the read below would never reach end of file.
  if (capture) ::close(out[1]);
  int childErr = 0;
  ssize_t n;
  while ((n = ::read(status[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    if (capture) ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return {sysErr("fork/exec", exe, childErr), 0, ""};
  }
  if (capture) {
    char buf[4096];
    // Drained before waitpid(): a child that fills the pipe would otherwise block while the parent
    // waits for it to end.
    while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      r.output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
  }
  if (!opts.wait) return r;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is mapped the way shells do it: signal 11 gives 139.
  r.exitCode = static_cast<uint32_t>(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
  std::string code = trim(readHostFile(exitFile));
  // The file wins over the process status, which would cut 1602 down to 66 (its low eight bits).
  if (!code.empty()) r.exitCode = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10));
  ::unlink(exitFile.c_str());
  return r;
}

HostConfig hostConfigFromEnv() {
  auto get = [](const char* name, const std::string& def) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset, so LIV_SIM_LOG="" still selects the default
    // log folder.
    return v && *v ? std::string(v) : def;
  };
  HostConfig c;
  char cwd[4096];
  std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  c.root = get("LIV_SIM_ROOT", here + "/sim-windows");
  c.profile = get("LIV_SIM_PROFILE", "C:\\Users\\User");
  std::string local = get("LIV_SIM_LOCALAPPDATA", c.profile + "\\AppData\\Local");
  c.temp = get("LIV_SIM_TEMP", local + "\\Temp");
  c.env["LOCALAPPDATA"] = local;
  c.env["ProgramFiles"] = get("LIV_SIM_PROGRAMFILES", "C:\\Program Files");
  c.env["PATH"] = get("LIV_SIM_PATH", "C:\\Windows\\system32;C:\\Windows");
  c.env["USERPROFILE"] = c.profile;
  c.env["TEMP"] = c.temp;
  std::string answers = get("LIV_SIM_ANSWERS", "");
  // "ok|yes|no" gives three answers, and a trailing bar adds none. An empty piece between two bars
  // is kept; neither dialogs nor PowerShell runs consume it, so everything after it falls back to
  // defaults.
  for (size_t b = 0; b < answers.size();) {
    size_t e = answers.find('|', b);
    if (e == std::string::npos) e = answers.size();
    c.answers.push_back(answers.substr(b, e - b));
    b = e + 1;
  }
  c.logDir = get("LIV_SIM_LOG", c.root + "/log");
  c.echo = true;
  return c;
}

}  // namespace liv
