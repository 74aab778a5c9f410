// The installer's platform on Windows, and the program's entry point.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "embedded.h"
#include "installer.h"

namespace liv {

namespace {

// Windows wants wchar_t; u16() gives char16_t of the same size here.
const wchar_t* W(const std::optional<std::u16string>& s) {
  // The pointer borrows the optional's own buffer. W(u16(x)) is therefore good only as an argument
  // within one call: the temporary dies at the end of that full expression. Text that u16()
  // refused gives null.
  return s ? reinterpret_cast<const wchar_t*>(s->c_str()) : nullptr;
}

// n counts UTF-16 units without a terminating NUL, so the source need not be terminated.
std::string fromW(const wchar_t* s, size_t n) {
  return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// The installer's environment with the given variables set: a block of
// NAME=value strings, each ended by a NUL, and one more NUL at the end. Names
// compare without regard to case, as Windows compares them. Empty when
// nothing is to be changed (the child then inherits the installer's own).
std::vector<wchar_t> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<wchar_t> block;
  if (set.empty()) return block;
  auto upper = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
  };
  // names holds the upper-cased names to compare by, lines the whole entries to write out.
  std::vector<std::wstring> names, lines;
  for (const auto& [name, value] : set) {
    auto n = u16(name), line = u16(name + "=" + value);
    // u16() refuses a text holding a NUL, which would end its entry too early in the block, so
    // such a pair is left out.
    if (!n || !line) continue;
    names.push_back(upper(std::wstring(W(n))));
    lines.push_back(std::wstring(W(line)));
  }
  if (wchar_t* env = GetEnvironmentStringsW()) {
    // The system's block ends with an empty string, so *p is zero there; each step jumps over one
    // entry and its NUL.
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // "=C:=C:\dir" entries keep the current folder of each drive
      size_t eq = entry.find(L'=', 1);
      // The search for '=' starts at index 1, so "=C:=C:\dir" is split at index 3 and its name is
      // "=C:", not an empty one.
      std::wstring name = upper(entry.substr(0, eq));
      // An inherited entry whose name is being set is dropped, so the child sees one value for it,
      // the given one.
      if (std::find(names.begin(), names.end(), name) == names.end()) lines.push_back(entry);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& l : lines) {
    block.insert(block.end(), l.begin(), l.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

// With ALLOCATE_BUFFER the system allocates the text itself and stores its address through the
// buffer argument, hence the address of buf in the cast and the LocalFree below. IGNORE_INSERTS
// leaves marks such as "%1" in the text for failure() to fill in.
std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? trim(fromW(buf, n)) : "";
  if (buf) LocalFree(buf);
  if (text.empty()) text = "код ошибки Windows " + std::to_string(code);
  return text;
}

// Call this straight after the failed call, because another API call may replace the last error
// code. In a return statement it runs before the local Handles are destroyed, so their CloseHandle
// cannot disturb the code.
std::string failure(const std::string& op, const std::string& path) {
  std::string text = errorText(GetLastError());
  // Some system messages name their file as "%1".
  if (size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, path);
  return op + " " + path + ": " + text;
}

// Owns one kernel handle and closes it once, which is why copying is disabled. Null and
// INVALID_HANDLE_VALUE both count as empty, since CreateFileW reports failure with the latter.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Hands out the raw slot for an API to fill or for the caller to clear. It does not close what
  // the slot holds, so use it on an empty Handle or after taking the value over.
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SetCPFn = BOOL(WINAPI*)(UINT);
using SetTitleFn = BOOL(WINAPI*)(LPCWSTR);
using GetConsoleWindowFn = HWND(WINAPI*)();
using SetDllDirsFn = BOOL(WINAPI*)(DWORD);

// The function pointers stay null until init() has run, and the console and message box methods
// check them first. Without init() titles and code pages are silently skipped and messageBox()
// returns 0.
class Win32Platform : public Platform {
 public:
  void init() override {
    // kernel32.dll is present in every Win32 process, so its handle can be looked up without
    // loading it and needs no release.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The installer usually runs from the Downloads folder: look for DLLs in
    // the system folder only, never beside the program.
    if (auto setDirs = reinterpret_cast<SetDllDirsFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
      setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE user = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user) user = LoadLibraryW(L"user32.dll");
    // user32 is never freed here, because messageBoxW_ points into it for as long as the platform
    // is used.
    messageBoxW_ = bind<MessageBoxWFn>(user, "MessageBoxW");
    setOutputCP_ = bind<SetCPFn>(kernel, "SetConsoleOutputCP");
    setInputCP_ = bind<SetCPFn>(kernel, "SetConsoleCP");
    setTitle_ = bind<SetTitleFn>(kernel, "SetConsoleTitleW");
    getConsoleWindow_ = bind<GetConsoleWindowFn>(kernel, "GetConsoleWindow");
  }

  void setConsoleCodePage(unsigned cp) override {
    if (setOutputCP_) setOutputCP_(cp);
    if (setInputCP_) setInputCP_(cp);
  }

  void setConsoleTitle(const std::string& title) override {
    if (setTitle_) setTitle_(W(u16(title)));
  }

  void write(std::string_view text) override {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD mode, done;
    auto wide = u16(text);
    // GetConsoleMode fails for a pipe or a file, so its success marks a real console. Text holding
    // a NUL has no UTF-16 form from u16() and takes the byte path even on a console.
    if (GetConsoleMode(h, &mode) && wide) {
      // A real console: UTF-16 shows right whatever the console's font.
      WriteConsoleW(h, wide->data(), static_cast<DWORD>(wide->size()), &done, nullptr);
      return;
    }
    // A pipe or a file gets the UTF-8 bytes.
    while (!text.empty() &&
           WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done)
      text.remove_prefix(done);
  }

  int messageBox(const std::string& text, const std::string& caption,
                 unsigned style) override {
    // MessageBoxW itself returns 0 on failure, so callers have one value to check for "no answer".
    if (!messageBoxW_) return 0;
    HWND owner = getConsoleWindow_ ? getConsoleWindow_() : nullptr;
    return messageBoxW_(owner, W(u16(text)), W(u16(caption)), style);
  }

  std::string env(const std::string& name) override {
    auto wname = u16(name);
    if (!wname) return "";
    std::vector<wchar_t> buf(512);
    for (;;) {
      // When the value fits, n is its length without the NUL; otherwise it is the size needed with
      // the NUL. A value of 600 units first gives 601, the buffer grows to 602, and the second
      // call returns 600. An unset and an empty variable both come back as "".
      DWORD n = GetEnvironmentVariableW(W(wname), buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return "";
      if (n < buf.size()) return fromW(buf.data(), n);
      buf.resize(n + 1);
    }
  }

  std::string profileDir(std::string& err) override {
    std::string p = env("USERPROFILE");
    if (p.empty()) err = "%userprofile% is not defined";
    return p;
  }

  std::string tempDir() override {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // GetTempPathW ends its result with a backslash, which is cut off: "C:\Temp\" becomes
    // "C:\Temp". The limit of 3 keeps a drive root such as "C:\" whole, since "C:" alone would
    // mean the current folder of that drive.
    std::string dir = n ? fromW(buf, n) : env("TEMP");
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
  }

  int64_t nowNanos() override {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    // The high half is widened to 64 bits before the shift, or its bits would be lost. One second
    // into 1970 is 10000000 ticks past the constant below, which gives 1000000000 ns.
    int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;  // from 1601 in 100 ns to 1970 in ns
  }

  Kind stat(const std::string& path) override {
    auto w = u16(path);
    if (!w) return Kind::None;
    DWORD a = GetFileAttributesW(W(w));
    // Every failure reads as None, a refused access as well as a missing path.
    if (a == INVALID_FILE_ATTRIBUTES) return Kind::None;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Dir : Kind::File;
  }

  std::string makeDir(const std::string& path) override {
    auto w = u16(path);
    if (!w) return "mkdir " + path + ": недопустимое имя";
    // Creates one level only and reports an existing folder as an error; makeDirs() adds the
    // parents and accepts a folder that is already there.
    if (!CreateDirectoryW(W(w), nullptr)) return failure("mkdir", path);
    return "";
  }

  // The unnamed last parameter is the file mode, which is ignored here. An existing file is
  // replaced, and after a failed write the part already written stays on disk.
  std::string writeFile(const std::string& path, std::string_view bytes, unsigned) override {
    auto w = u16(path);
    if (!w) return "open " + path + ": недопустимое имя";
    Handle f(CreateFileW(W(w), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f.get() == INVALID_HANDLE_VALUE) return failure("open", path);
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit count, so the data goes in pieces of at most 16 MiB: 40 MiB is
      // written as 16, 16 and 8. Only the bytes reported in done are dropped, so a short write is
      // continued.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 24)), done = 0;
      if (!WriteFile(f.get(), bytes.data(), chunk, &done, nullptr)) return failure("write", path);
      bytes.remove_prefix(done);
    }
    // The handle is taken out of f so that its destructor does not close it a second time; closing
    // by hand lets an error at that point be reported.
    HANDLE h = f.get();
    *f.out() = nullptr;
    if (!CloseHandle(h)) return failure("close", path);
    return "";
  }

  std::string removeFile(const std::string& path) override {
    auto w = u16(path);
    if (!w || !DeleteFileW(W(w))) return failure("remove", path);
    return "";
  }

  std::vector<std::string> listDir(const std::string& path) override {
    std::vector<std::string> names;
    auto w = u16(join(path, "*"));
    if (!w) return names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(w), &fd);
    // A missing or unreadable folder gives an empty list, the same as an empty one, and no error.
    // Names come in the order the file system returns them.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::string n = fromW(fd.cFileName, wcslen(fd.cFileName));
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
  }

  // err is filled when the program could not be found or started; a program that ran and failed
  // has an empty err and a nonzero exitCode.
  RunResult run(const std::string& exe, const std::vector<std::string>& args,
                const RunOptions& opts) override {
    std::string path = exe;
    // Bare names come from PATH only: CreateProcess would also try the
    // program's own folder and the current one, where anything may lie.
    if (exe.find_first_of(":\\/") == std::string::npos) {
      path = lookPath(*this, exe);
      if (path.empty())
        return {notOnPath(exe), 0, ""};
    }
    auto app = u16(path);
    auto line = u16(commandLine(path, args));
    auto cwd = u16(opts.cwd);
    if (!app || !line || !cwd) return {"fork/exec " + path + ": недопустимый аргумент", 0, ""};
    // CreateProcessW may write into its command line, so it gets a mutable, NUL-terminated copy.
    std::vector<wchar_t> cmd(line->begin(), line->end());
    cmd.push_back(0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (opts.hidden) {
      si.dwFlags |= STARTF_USESHOWWINDOW;
      si.wShowWindow = SW_HIDE;
      // SW_HIDE concerns the first window of a graphical program, CREATE_NO_WINDOW the console of
      // a console program; both are set because either kind may be run.
      flags |= CREATE_NO_WINDOW;
    }
    const bool capture = opts.capture != RunOptions::Capture::None;
    Handle readEnd, writeEnd, nul;
    if (capture) {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      if (!CreatePipe(readEnd.out(), writeEnd.out(), &sa, 0)) return {failure("pipe", path), 0, ""};
      // Both pipe ends were created inheritable, but the child needs only the write end, so the
      // read end is kept out of it.
      SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
      *nul.out() = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
      si.dwFlags |= STARTF_USESTDHANDLES;
      // STARTF_USESTDHANDLES replaces all three streams at once. Input comes from NUL, so a child
      // that reads it meets the end of file instead of waiting for a user.
      si.hStdInput = nul.get();
      si.hStdOutput = writeEnd.get();
      si.hStdError =
          opts.capture == RunOptions::Capture::Combined ? writeEnd.get() : nul.get();
    }
    std::vector<wchar_t> env = environmentWith(opts.env);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(W(app), cmd.data(), nullptr, nullptr, capture ? TRUE : FALSE, flags,
                        env.empty() ? nullptr : env.data(), opts.cwd.empty() ? nullptr : W(cwd),
                        &si, &pi))
      return {failure("fork/exec", path), 0, ""};
    // Both handles are closed on every return from here on; closing them does not stop the child.
    Handle process(pi.hProcess), thread(pi.hThread);
    writeEnd.reset();  // so that reading ends when the child closes its copy
    nul.reset();

    RunResult r;
    if (capture) {
      // The output is drained before waiting for the exit: a pipe holds a limited amount, and a
      // child blocked on a full one would never finish. ReadFile failing once the last write end
      // is closed is the normal end of the loop.
      char buf[4096];
      DWORD n;
      while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n) r.output.append(buf, n);
    }
    // With capture on, even a run that does not wait has already read until the pipe closed; only
    // the exit code is left unset.
    if (!opts.wait) return r;
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    r.exitCode = code;
    return r;
  }

 private:
  // Gives null when the module or the function is missing. The step through void* avoids the
  // compiler warning about casting between unrelated function types.
  template <typename Fn>
  static Fn bind(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
  }

  MessageBoxWFn messageBoxW_ = nullptr;
  SetCPFn setOutputCP_ = nullptr;
  SetCPFn setInputCP_ = nullptr;
  SetTitleFn setTitle_ = nullptr;
  GetConsoleWindowFn getConsoleWindow_ = nullptr;
};

}  // namespace

}  // namespace liv

int main() {
  liv::Win32Platform platform;
  return liv::main(platform, liv::embeddedPayload());
}
