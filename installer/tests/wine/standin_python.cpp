// A stand-in for the programs setup.exe drives on Windows, for the Wine test.
// Its role follows the name it runs under:
//   python.exe      answers the version probe with True and sys.executable
//                   with its own path, noting the PYTHONIOENCODING and the
//                   PATH it was given; run with server.py it notes that the
//                   launcher started it (with its working folder) and ends.
//   powershell.exe  keeps a copy of the script given with -File and ends with
//                   the code in C:\standin-log\powershell-exit.txt (or 0).
//   netsh.exe       adds its arguments as one line to C:\standin-log\netsh.txt
//                   and ends with the code in C:\standin-log\netsh-exit.txt (or 0).
//   any other name  plays the Python installer: notes its arguments and puts
//                   a copy of itself where the real one puts python.exe.
// Everything it notes goes to C:\standin-log.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

const std::wstring kLog = L"C:\\standin-log";

std::wstring self() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::wstring(buf, n);
}

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

void put(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD done;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(f);
}

std::string get(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  std::string out;
  char buf[4096];
  DWORD n;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
  CloseHandle(f);
  return out;
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string env(const wchar_t* name) {
  wchar_t buf[32767];
  DWORD n = GetEnvironmentVariableW(name, buf, 32767);
  return n && n < 32767 ? utf8(std::wstring(buf, n)) : "";
}

void say(const std::string& s) {
  DWORD done;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CreateDirectoryW(kLog.c_str(), nullptr);
  std::wstring me = self();
  std::wstring name = lower(me.substr(me.find_last_of(L'\\') + 1));

  if (name == L"python.exe") {
    for (int i = 1; i + 1 < argc; i++) {
      if (std::wstring(argv[i]) != L"-c") continue;
      std::wstring code = argv[i + 1];
      put(kLog + L"\\probe-env.txt",
          "PYTHONIOENCODING=" + env(L"PYTHONIOENCODING") + "\r\nPATH=" + env(L"PATH") + "\r\n");
      if (code.find(L"version_info") != std::wstring::npos) say("True\r\n");
      if (code.find(L"sys.executable") != std::wstring::npos) say(utf8(me) + "\r\n");
      return 0;
    }
    if (argc > 1 && std::wstring(argv[1]) == L"server.py") {
      wchar_t cwd[MAX_PATH];
      DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
      put(kLog + L"\\server-started.txt", utf8(std::wstring(cwd, n)) + "\r\n");
      return 0;
    }
    return 2;
  }

  if (name == L"powershell.exe") {
    for (int i = 1; i + 1 < argc; i++) {
      if (std::wstring(argv[i]) != L"-File") continue;
      int n = 1;
      while (GetFileAttributesW((kLog + L"\\ps-" + std::to_wstring(n) + L".ps1").c_str()) !=
             INVALID_FILE_ATTRIBUTES)
        n++;
      put(kLog + L"\\ps-" + std::to_wstring(n) + L".ps1", get(argv[i + 1]));
    }
    say("stand-in PowerShell\r\n");
    return std::atoi(get(kLog + L"\\powershell-exit.txt").c_str());
  }

  if (name == L"netsh.exe") {
    std::string line;
    for (int i = 1; i < argc; i++) line += (i > 1 ? " " : "") + utf8(argv[i]);
    put(kLog + L"\\netsh.txt", get(kLog + L"\\netsh.txt") + line + "\r\n");
    return std::atoi(get(kLog + L"\\netsh-exit.txt").c_str());
  }

  std::string args;
  for (int i = 1; i < argc; i++) args += utf8(argv[i]) + "\r\n";
  put(kLog + L"\\installer-args.txt", args);
  wchar_t local[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  std::wstring dir = std::wstring(local, n) + L"\\Programs";
  CreateDirectoryW(dir.c_str(), nullptr);
  dir += L"\\Python";
  CreateDirectoryW(dir.c_str(), nullptr);
  dir += L"\\Python315";
  CreateDirectoryW(dir.c_str(), nullptr);
  CopyFileW(me.c_str(), (dir + L"\\python.exe").c_str(), FALSE);
  return 0;
}
