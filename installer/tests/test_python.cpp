// Finding a usable Python and installing the carried one.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace liv;
using namespace livtest;

namespace {

// Checks how the installer picks a Python and how it runs the one it carries. Shell scripts stand
// in for python.exe, py.exe and the Python installer, and the platform logs each program it is
// asked to run. The search tests call findPython or pyOK directly and read that log as proof of
// order and of what was left alone. The install tests go through the whole run, because the result
// also shows in the console, the exit code and the start.bat written later.
const std::string kPrograms = kLocal + "\\Programs\\Python";

// A stand-in for the Python installer: records its arguments, optionally
// leaves an interpreter where the real one goes, and ends with `code`.
std::string installerScript(const Sim& s, int code, bool leavesPython) {
  std::string dir = s.host(kPrograms + "\\Python315");
  // One argument per line, so the test can compare both their values and their order.
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + s.host("C:\\installer-args.txt") + "'\n";
  // A shell exit status keeps just eight bits: 1603 would arrive as 67. The full code travels
  // through this file instead, as unsigned 32-bit, so -1073741819 is written as 3221225477.
  script += "echo " + std::to_string(static_cast<uint32_t>(code)) + " > \"$LIV_SIM_EXIT_FILE\"\n";
  if (leavesPython)
    script += "mkdir -p '" + dir + "'\nprintf '#!/bin/sh\\necho True\\n' > '" + dir +
              "/python.exe'\nchmod 755 '" + dir + "/python.exe'\n";
  return script + "exit " + std::to_string(code & 255) + "\n";
}

}  // namespace

// py.exe runs first, but the path it prints is probed late, after the per-user, Program Files and
// drive-root folders and before PATH. Per-user folders go in descending text order, which puts
// Python39 ahead of Python312. python38 and Python2 are not probed at all.
TEST(FindPython, CandidateOrder) {
  Sim s;
  // Every candidate answers False, so all are probed: the probe order is the
  // candidate order.
  for (const char* d : {"Python310", "Python312", "Python39", "python38", "Python2"})
    s.python(kPrograms + "\\" + d + "\\python.exe", "False");
  s.dir(kPrograms + "\\Python311");  // no python.exe inside
  s.python("C:\\Program Files\\Python313\\python.exe", "False");
  s.python("C:\\Python36\\python.exe", "False");
  s.python("C:\\Windows\\py.exe", "False");  // py -3 reports its own path
  s.python("C:\\Windows\\system32\\python.exe", "False");
  auto& P = s.platform();
  // An empty string is the result when no candidate is usable.
  EXPECT_EQ(findPython(P), "");
  EXPECT_EQ(P.runs, (std::vector<std::string>{
                        "C:\\Windows\\py.exe",
                        kPrograms + "\\Python39\\python.exe",
                        kPrograms + "\\Python312\\python.exe",
                        kPrograms + "\\Python310\\python.exe",
                        "C:\\Program Files\\Python313\\python.exe",
                        "C:\\Python36\\python.exe",
                        "C:\\Windows\\py.exe",  // the path py printed, probed as a candidate
                        "C:\\Windows\\system32\\python.exe",
                    }));
}

// A candidate wins when it prints True and also exits with 0. Rejected ones don't end the search,
// and a path printed by py is checked like any other: the one that leads nowhere gives an empty
// result.
TEST(FindPython, FirstUsableWins) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> pythons;  // path, probe answer
    std::string pyOutput;  // what `py -3` prints; "" for no py
    std::string want;
  } cases[] = {
      {"3.7 first is rejected",
       {{kPrograms + "\\Python37\\python.exe", "False"}, {kPrograms + "\\Python312\\python.exe", "True"}},
       "", kPrograms + "\\Python312\\python.exe"},
      {"a crashing candidate is skipped",
       {{kPrograms + "\\Python39\\python.exe", "crash"}, {"C:\\Python311\\python.exe", "True"}},
       "", "C:\\Python311\\python.exe"},
      {"py output is trimmed",
       {{"D:\\Tools\\Py 3\\python.exe", "True"}}, "  D:\\Tools\\Py 3\\python.exe \r\n",
       "D:\\Tools\\Py 3\\python.exe"},
      {"py pointing to nothing",
       {}, "D:\\gone\\python.exe\r\n", ""},
      {"only the Store stub on PATH",
       {{kLocal + "\\Microsoft\\WindowsApps\\python.exe", "True"}}, "", ""},
  };
  for (const auto& c : cases) {
    Sim s;
    for (const auto& [path, answer] : c.pythons) {
      // Prints the right answer but exits with 3, so looking at the output alone would wrongly
      // accept it.
      if (answer == "crash")
        s.file(path, "#!/bin/sh\necho True\nexit 3\n", 0755);
      else
        s.python(path, answer);
    }
    // pyOutput becomes the printf format, so a folder name in it that starts with n, r or t would
    // turn into an escape sequence.
    if (!c.pyOutput.empty())
      s.file("C:\\Windows\\py.exe", "#!/bin/sh\nprintf '" + c.pyOutput + "'\n", 0755);
    // The Store folder is on PATH in every case, so a stub that got probed in any of them would
    // show up in the log.
    s.cfg.env["PATH"] += ";" + kLocal + "\\Microsoft\\WindowsApps";
    auto& P = s.platform();
    EXPECT_EQ(findPython(P), c.want) << c.name;
    for (const auto& r : P.runs)
      EXPECT_EQ(r.find("WindowsApps"), std::string::npos) << c.name << ": the stub is never run";
  }
}

TEST(FindPython, CyrillicPathFromPyReadsAsUtf8) {
  // Into a pipe Python writes in the ANSI code page unless told otherwise: the
  // stand-in py answers in windows-1251 then, as the real one would.
  Sim s;
  const std::string path = "C:\\Users\\Анна\\AppData\\Local\\Programs\\Python\\Python315\\python.exe";
  s.python(path, "True");
  // The UTF-8 path comes back only if the caller sets PYTHONIOENCODING for py; otherwise the
  // output is other bytes and names no existing file.
  s.file("C:\\Windows\\py.exe",
         "#!/bin/sh\n"
         "if [ \"$PYTHONIOENCODING\" = utf-8 ]; then printf '%s\\r\\n' '" + path + "'\n"
         "else printf 'C:\\\\Users\\\\\\300\\355\\355\\340\\\\AppData\\r\\n'; fi\n",
         0755);
  // Turns the per-user folder scan away, so that py is the source of the path.
  s.cfg.env["LOCALAPPDATA"] = "C:\\nowhere";
  EXPECT_EQ(findPython(s.platform()), path);
}

TEST(PyOK, Probe) {
  Sim s;
  s.python("C:\\ok\\python.exe", "True");
  s.python("C:\\old\\python.exe", "False");
  // The file exists but has no execute permission, so starting it fails. The attempt is still
  // logged, which makes three runs: ok, old and noexec.
  s.file("C:\\noexec\\python.exe", "MZ not runnable here", 0644);
  auto& P = s.platform();
  EXPECT_TRUE(pyOK(P, "C:\\ok\\python.exe"));
  EXPECT_FALSE(pyOK(P, "C:\\old\\python.exe"));
  EXPECT_FALSE(pyOK(P, "C:\\noexec\\python.exe"));
  EXPECT_FALSE(pyOK(P, "C:\\missing\\python.exe"));
  EXPECT_FALSE(pyOK(P, ""));
  EXPECT_EQ(P.runs.size(), 3u) << "absent paths are not run";
}

// The exit code alone doesn't decide: the search for Python is repeated afterwards, and an
// interpreter that turns up lets the run go on even after 1603. With none found the run is fatal,
// and 1602 gets its own message about cancelling, without the line that quotes the code.
TEST(InstallPython, ExitCodes) {
  struct Case {
    int code;
    bool leavesPython;
    int exit;
    std::vector<std::string> tail;  // the last console lines
  } cases[] = {
      {0, true, 0,
       {"1. Python",
        "Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…",
        "  Python установлен: " + kPrograms + "\\Python315\\python.exe"}},
      {1603, true, 0,
       {"1. Python",
        "Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…",
        "  Установщик Python завершился с сообщением: exit status 1603",
        "  Python установлен: " + kPrograms + "\\Python315\\python.exe"}},
      {1602, false, 1,
       {"Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…", "",
        "ОШИБКА: Установка Python отменена. Без Python сеть зала не запустится."}},
      // a crash code is a 32-bit unsigned number, as Windows reports it
      {-1073741819, true, 0,
       {"1. Python",
        "Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…",
        "  Установщик Python завершился с сообщением: exit status 3221225477",
        "  Python установлен: " + kPrograms + "\\Python315\\python.exe"}},
      {1603, false, 1,
       {"  Установщик Python завершился с сообщением: exit status 1603", "",
        "ОШИБКА: Python не найден после установки. Установите его вручную с python.org (отметьте "
        "«Add Python to PATH») и запустите установку ещё раз."}},
  };
  for (const auto& c : cases) {
    Sim s;
    // In the fatal rows the first "no" closes the error box and the last one stays unused.
    int exit = s.install(testPayload(installerScript(s, c.code, c.leavesPython)),
                         {"ok", "yes", "no", "no"});
    EXPECT_EQ(exit, c.exit) << c.code;
    auto out = lines(s.P().console);
    ASSERT_GE(out.size(), c.tail.size() + 5);
    size_t at = c.exit == 0 ? 4 : out.size() - c.tail.size();
    EXPECT_EQ(std::vector<std::string>(out.begin() + at, out.begin() + at + c.tail.size()), c.tail);
    EXPECT_EQ(s.read("C:\\installer-args.txt"),
              "/passive\nInstallAllUsers=0\nPrependPath=1\nInclude_launcher=1\n"
              "InstallLauncherAllUsers=0\nInclude_test=0\nInclude_doc=0\nShortcuts=0\n");
    // First in the log: the simulated disk has no interpreter, so the earlier search had nothing
    // to run.
    EXPECT_EQ(s.P().runs[0], kTemp + "\\python-3.15.2-amd64.exe");
    if (c.exit == 0) {
      EXPECT_FALSE(s.exists(kTemp + "\\python-3.15.2-amd64.exe")) << "deleted after use";
      // The launcher gets the path found after the installation, not one from before it.
      EXPECT_EQ(s.read(kDefaultDir + "\\start.bat"), startBat(kPrograms + "\\Python315\\python.exe"));
    } else {
      EXPECT_FALSE(s.exists(kDefaultDir)) << "a fatal Python step installs nothing";
    }
  }
}

TEST(InstallPython, UnpackFailures) {
  {
    // A build without the Python installer stops cleanly where it needs one.
    Sim s;
    // Called without an argument, testPayload carries no Python installer.
    EXPECT_EQ(s.install(testPayload(), {"ok", "yes", "ok"}), 1);
    EXPECT_EQ(lines(s.P().console).back(),
              "ОШИБКА: Не удалось распаковать установщик Python: в эту сборку он не вложен. "
              "Установите Python 3.8 или новее с python.org (отметьте «Add Python to PATH») и "
              "запустите установку ещё раз.");
    EXPECT_TRUE(s.P().runs.empty());
  }
  {
    Sim s;
    // A folder with the installer's file name makes opening it for writing fail. The check stops
    // at the colon because the system's error text follows.
    s.dir(kTemp + "\\python-3.15.2-amd64.exe");  // a folder in the way
    EXPECT_EQ(s.install(testPayload("#!/bin/sh\n"), {"ok", "yes", "ok"}), 1);
    EXPECT_EQ(lines(s.P().console).back().rfind(
                  "ОШИБКА: Не удалось распаковать установщик Python: open " + kTemp +
                      "\\python-3.15.2-amd64.exe: ",
                  0),
              0u);
  }
}
