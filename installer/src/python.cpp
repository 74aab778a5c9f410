// Step 1: find a Python 3.8 or newer, or install the carried one.
#include <algorithm>

#include "installer.h"

namespace liv {

namespace {

// Options shared by the Python probes: only standard output is captured, so warnings on standard
// error cannot spoil the answer, and no console window flashes up.
RunOptions probe() {
  RunOptions o;
  o.capture = RunOptions::Capture::Stdout;
  o.hidden = true;
  // Into a pipe Python writes in the ANSI code page: a path such as
  // C:\Users\Анна\... would come back in windows-1251, not UTF-8.
  o.env = {{"PYTHONIOENCODING", "utf-8"}};
  return o;
}

// Folders named Python3* in dir that hold python.exe, in descending order of
// their path text (so Python39 comes before Python312).
void addMatches(Platform& P, const std::string& dir,
                std::vector<std::string>& out) {
  // Each folder is sorted on its own and then appended, so the order of the addMatches() calls in
  // findPython() outranks the order of names.
  std::vector<std::string> found;
  for (const auto& name : P.listDir(dir)) {
    if (name.rfind("Python3", 0) != 0) continue;
    std::string exe = join(join(dir, name), "python.exe");
    if (P.stat(exe) == Kind::File) found.push_back(exe);
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  out.insert(out.end(), found.begin(), found.end());
}

}  // namespace

bool pyOK(Platform& P, const std::string& path) {
  if (path.empty()) return false;
  // The WindowsApps folder holds Microsoft Store aliases, which may open the Store instead of
  // running Python, so these paths are refused before anything is launched.
  if (toLowerAscii(path).find("\\windowsapps\\") != std::string::npos)
    return false;
  if (P.stat(path) == Kind::None) return false;
  // Python compares the tuples number by number, so (3,12) passes against (3,8) where a text
  // comparison would fail. trim() removes the line break after "True".
  RunResult r =
      P.run(path, {"-c", "import sys;print(sys.version_info[:2]>=(3,8))"}, probe());
  return r.err.empty() && r.exitCode == 0 && trim(r.output) == "True";
}

// Returns the first candidate that passes pyOK(), not the newest: per-user installs come first,
// then Program Files, the root of C:, the py launcher and PATH.
std::string findPython(Platform& P) {
  std::vector<std::string> cand;
  if (std::string v = P.env("LOCALAPPDATA"); !v.empty())
    addMatches(P, join(v, "Programs\\Python"), cand);
  if (std::string v = P.env("ProgramFiles"); !v.empty()) addMatches(P, v, cand);
  addMatches(P, "C:\\", cand);

  // The launcher is asked for sys.executable so that the candidate is the interpreter itself and
  // not py. Empty output is harmless, as pyOK() rejects an empty path.
  if (std::string py = lookPath(P, "py"); !py.empty()) {
    RunResult r = P.run(py, {"-3", "-c", "import sys;print(sys.executable)"}, probe());
    if (r.err.empty() && r.exitCode == 0) cand.push_back(trim(r.output));
  }
  if (std::string python = lookPath(P, "python"); !python.empty())
    cand.push_back(python);

  for (const auto& c : cand)
    if (pyOK(P, c)) return c;
  return "";
}

std::string installPython(Platform& P, std::string_view installer) {
  P.write("Устанавливаю Python " + std::string(kPythonVersion) +
          " (несколько минут, окно установки Python закроется само)…\n");
  if (installer.empty())
    fail(P,
         "Не удалось распаковать установщик Python: в эту сборку он не "
         "вложен. Установите Python 3.8 или новее с python.org (отметьте «Add "
         "Python to PATH») и запустите установку ещё раз.");
  std::string file = join(P.tempDir(), kPythonInstallerName);
  if (std::string err = P.writeFile(file, installer, 0755); !err.empty())
    fail(P, "Не удалось распаковать установщик Python: " + err);

  // PrependPath does not change the environment of the running installer. The new Python is found
  // through its folder instead: InstallAllUsers=0 puts it under LOCALAPPDATA, the first place
  // findPython() looks.
  RunResult r = P.run(file,
                      {"/passive", "InstallAllUsers=0", "PrependPath=1",
                       "Include_launcher=1", "InstallLauncherAllUsers=0",
                       "Include_test=0", "Include_doc=0", "Shortcuts=0"},
                      RunOptions{});
  if (r.err.empty() && r.exitCode == 1602u)
    fail(P, "Установка Python отменена. Без Python сеть зала не запустится.");
  // Any other error is only reported; whether the step succeeded is decided by findPython() below.
  if (!r.err.empty() || r.exitCode != 0)
    P.write("  Установщик Python завершился с сообщением: " +
            (r.err.empty() ? "exit status " + std::to_string(r.exitCode) : r.err) +
            "\n");

  std::string python = findPython(P);
  if (python.empty())
    fail(P,
         "Python не найден после установки. Установите его вручную с "
         "python.org (отметьте «Add Python to PATH») и запустите установку "
         "ещё раз.");
  P.write("  Python установлен: " + python + "\n");
  P.removeFile(file);
  return python;
}

}  // namespace liv
