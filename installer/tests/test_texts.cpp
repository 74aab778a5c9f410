// The generated texts, byte for byte, and the helpers that build them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "installer.h"

using namespace liv;

namespace {

// Compares the generated scripts with their full expected text, checks the quoting and conversion
// helpers behind them, and reads the hand-written payload files from the source tree. Expected
// texts are listed line by line and put together by joined, which adds the line end after each
// line, the last included; a text without a final line end needs one added before comparing. Batch
// files end lines with CR LF, PowerShell texts with LF. The odd paths here hold apostrophes,
// spaces, percent signs and Cyrillic letters, since those are what breaks quoting.
std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// The apostrophe would end a PowerShell literal early, and the spaces would split an unquoted
// command line.
const std::string kOdd = "C:\\Users\\Ann O'Neil\\Мои турниры\\Livarta-zeved";

}  // namespace

// The launcher tries the stored path, then py, then python. "if not defined PY" keeps the first
// hit when where prints several, and exit /b keeps the error branch from running on into :run. The
// caret in 2^>nul holds the redirection back for the inner command.
TEST(Texts, StartBatIsTheSeventeenLinesWithCrLf) {
  const std::string py = "C:\\Users\\Ann O'Neil\\AppData\\Local\\Programs\\Python\\Python315\\python.exe";
  EXPECT_EQ(startBat(py),
            joined({"@echo off",
                    "chcp 65001 >nul",
                    "cd /d \"%~dp0\"",
                    "title Ливарта соревнований по самбо - сервер зала",
                    "set \"PY=" + py + "\"",
                    "if exist \"%PY%\" goto run",
                    "set \"PY=\"",
                    "for /f \"delims=\" %%i in ('where py 2^>nul') do if not defined PY set \"PY=%%i\"",
                    "if defined PY goto run",
                    "for /f \"delims=\" %%i in ('where python 2^>nul') do if not defined PY set \"PY=%%i\"",
                    "if defined PY goto run",
                    "echo Python не найден. Запустите установку программы ещё раз.",
                    "pause",
                    "exit /b",
                    ":run",
                    "\"%PY%\" server.py",
                    "pause"},
                   "\r\n"));
}

TEST(Texts, StartBatDoublesAPercentSignInThePythonPath) {
  // %USERNAME% would otherwise be expanded by cmd.exe instead of kept.
  std::string bat = startBat("D:\\100%\\%USERNAME%\\python.exe");
  // In a batch file %% stands for one percent sign, so the folder 100% has to be written as 100%%.
  EXPECT_NE(bat.find("set \"PY=D:\\100%%\\%%USERNAME%%\\python.exe\"\r\n"), std::string::npos);
}

// The order matters. The .ps1 runs before anything is deleted, and the batch file removes itself
// in its very last line, because cmd.exe reads the file while running it. choice numbers its keys
// by position in "10": 1 gives errorlevel 1 and goes on, 0 gives 2 and leaves. The competition
// data isn't in the del list.
TEST(Texts, UdalitBat) {
  EXPECT_EQ(udalitBat(),
            joined({"@echo off",
                    "chcp 65001 >nul",
                    "echo Удаление программы «Ливарта соревнований по самбо».",
                    "echo Данные соревнований (turnir-data.json, папка arhiv) останутся в папке:",
                    "for %%i in (\"%~dp0\") do echo %%~i",
                    "choice /c 10 /n /m \"Удалить программу? 1 - да, 0 - нет: \"",
                    "if errorlevel 2 exit /b",
                    "powershell -NoProfile -ExecutionPolicy Bypass -File \"%~dp0udalit.ps1\"",
                    "del /q \"%~dp0index.html\" \"%~dp0server.py\" \"%~dp0start.bat\" "
                    "\"%~dp0razreshit-v-brandmauere.bat\" \"%~dp0README.txt\" \"%~dp0LICENZIYA.txt\" "
                    "\"%~dp0shablon-zayavki.xlsx\" \"%~dp0app.ico\" 2>nul",
                    "echo Программа удалена.",
                    "pause",
                    "del \"%~dp0udalit.ps1\" 2>nul & del \"%~f0\""},
                   "\r\n"));
}

// The mark lets Windows PowerShell read the Cyrillic shortcut names correctly. They and the
// registry key must match what shortcutsScript creates, or the uninstaller would leave them
// behind. SilentlyContinue lets it carry on when a user has already deleted a shortcut.
TEST(Texts, UdalitPs1HasBomAndLfOnly) {
  EXPECT_EQ(udalitPs1(),
            "\xEF\xBB\xBF" +
                joined({"$d=[Environment]::GetFolderPath('Desktop'); $s=Join-Path "
                        "([Environment]::GetFolderPath('Programs')) 'Ливарта соревнований по самбо'",
                        "Remove-Item -LiteralPath (Join-Path $d 'Ливарта соревнований по самбо — "
                        "сеть зала.lnk') -ErrorAction SilentlyContinue",
                        "Remove-Item -LiteralPath (Join-Path $d 'Ливарта соревнований по самбо — "
                        "один компьютер.lnk') -ErrorAction SilentlyContinue",
                        "Remove-Item -LiteralPath $s -Recurse -ErrorAction SilentlyContinue",
                        "Remove-Item -Path "
                        "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LivartaZeved' "
                        "-Recurse -ErrorAction SilentlyContinue"},
                       "\n"));
}

TEST(Texts, ShortcutScriptWithApostropheAndSpacesInTheFolder) {
  // Opens with a quote and leaves it open on purpose: each use below appends the rest of the path
  // and the closing quote. The apostrophe in O'Neil is already doubled.
  const std::string d = "'C:\\Users\\Ann O''Neil\\Мои турниры\\Livarta-zeved";
  const std::string key = "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LivartaZeved'";
  // The script has no line end after its closing brace, so one is added to match joined. The Start
  // menu folder is created before the loop because a shortcut can't be saved into a missing
  // folder. UninstallString holds double quotes inside the literal, so the command survives the
  // spaces in the path. NoModify and NoRepair are integers and therefore become DWord values, the
  // others String.
  EXPECT_EQ(shortcutsScript(kOdd) + "\n",
            joined({"$w=New-Object -ComObject WScript.Shell",
                    "$dirs=@([Environment]::GetFolderPath('Desktop'), (Join-Path "
                    "([Environment]::GetFolderPath('Programs')) 'Ливарта соревнований по самбо'))",
                    "New-Item -ItemType Directory -Force -Path $dirs[1] | Out-Null",
                    "foreach($d in $dirs){",
                    " $l=$w.CreateShortcut((Join-Path $d 'Ливарта соревнований по самбо — сеть "
                    "зала.lnk')); $l.TargetPath=" + d + "\\start.bat'; $l.WorkingDirectory=" + d +
                        "'; $l.IconLocation=" + d +
                        "\\app.ico'; $l.Description='Сервер зала: пульты, табло и записи по Wi-Fi'; "
                        "$l.Save()",
                    " $l=$w.CreateShortcut((Join-Path $d 'Ливарта соревнований по самбо — один "
                    "компьютер.lnk')); $l.TargetPath=" + d + "\\index.html'; $l.WorkingDirectory=" +
                        d + "'; $l.IconLocation=" + d +
                        "\\app.ico'; $l.Description='Программа в браузере на этом компьютере'; "
                        "$l.Save()",
                    "}",
                    "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Папка программы и данных.lnk')); "
                    "$l.TargetPath=" + d + "'; $l.Save()",
                    "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Удалить программу.lnk')); "
                    "$l.TargetPath=" + d + "\\udalit.bat'; $l.WorkingDirectory=" + d + "'; $l.Save()",
                    "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Инструкция.lnk')); $l.TargetPath=" +
                        d + "\\README.txt'; $l.Save()",
                    "New-Item -Path " + key + " -Force | Out-Null",
                    "$p=@{DisplayName='Ливарта соревнований по самбо';DisplayVersion='2026.12';"
                    "Publisher='Велиндор';InstallLocation=" + d + "';DisplayIcon=" + d +
                        "\\app.ico';UninstallString='\"C:\\Users\\Ann O''Neil\\Мои "
                        "турниры\\Livarta-zeved\\udalit.bat\"';NoModify=1;NoRepair=1}",
                    "foreach($k in $p.Keys){ $t = if($p[$k] -is [int]){'DWord'}else{'String'}; "
                    "New-ItemProperty -Path " + key +
                        " -Name $k -Value $p[$k] -PropertyType $t -Force | Out-Null }"},
                   "\n"));
}

// Two layers of quoting. PowerShell needs the apostrophe doubled; cmd.exe then receives /s /c
// ""path"", and /s strips just the outer pair, leaving the path quoted with its brackets and &
// intact. -Wait holds the script until the elevated window closes.
TEST(Texts, FirewallScriptKeepsTheQuotedPathWhole) {
  EXPECT_EQ(firewallPs("D:\\Турнир (2026) & O'Neil\\Livarta-zeved"),
            "Start-Process -FilePath 'cmd.exe' -ArgumentList ('/s /c \"\"' + "
            "'D:\\Турнир (2026) & O''Neil\\Livarta-zeved\\razreshit-v-brandmauere.bat' + "
            "'\"\"') -Verb RunAs -Wait");
}

// Each quote is doubled on its own, so two in a row become four. The $, the backtick and double
// quotes stay as they are, because a single-quoted literal expands nothing.
TEST(Texts, PowerShellLiteral) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "''"},
      {"C:\\plain", "'C:\\plain'"},
      {"O'Neil''s", "'O''Neil''''s'"},
      // typographic single quotes also end a PowerShell literal
      {"O\u2019Neil \u2018x\u201A\u201B", "'O\u2019\u2019Neil \u2018\u2018x\u201A\u201A\u201B\u201B'"},
      {"$env:x `n \"y\"", "'$env:x `n \"y\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(q(c.in), c.out) << c.in;
}

TEST(Texts, U16) {
  EXPECT_EQ(*u16("Ok"), u"Ok");
  EXPECT_EQ(*u16("Ливарта"), u"Ливарта");
  // A character beyond 16 bits must come out as two units; the last check of this test converts
  // one back again.
  EXPECT_EQ(*u16("a\xF0\x9F\xA5\x8B"), std::u16string(u"a\xD83E\xDD4B"));  // surrogate pair
  EXPECT_EQ(*u16("x\xFFy\xC3"), u"x\uFFFDy\uFFFD");                       // invalid bytes
  EXPECT_EQ(*u16(""), u"");
  EXPECT_EQ(u16("C:\\a").value().c_str()[4], u'\0');  // NUL-terminated for the Windows calls
  // Text with a zero inside gives no value at all. A Windows call would stop reading there, so
  // this six-byte string would quietly name C:\a.
  EXPECT_FALSE(u16(std::string("C:\\a\0b", 6)).has_value());
  EXPECT_FALSE(u16(std::string("\0", 1)).has_value());
  EXPECT_EQ(utf8(*u16("Готово ✓ \xF0\x9F\xA5\x8B")), "Готово ✓ \xF0\x9F\xA5\x8B");
}

TEST(Texts, JoinAndCommandLine) {
  EXPECT_EQ(join("D:\\", "Livarta-zeved"), "D:\\Livarta-zeved");
  EXPECT_EQ(join("C:\\Users\\Ann", "Livarta-zeved"), "C:\\Users\\Ann\\Livarta-zeved");
  EXPECT_EQ(join("", "Livarta-zeved"), "Livarta-zeved");
  EXPECT_EQ(commandLine("cmd.exe", {"/c", "start", "", "C:\\Tom&Jerry\\start.bat"}),
            "cmd.exe /c start \"\" \"C:\\Tom&Jerry\\start.bat\"");
  EXPECT_EQ(commandLine("C:\\Program Files\\x.exe", {"-c", "import sys;print(1)", "a\\\"b", "end\\ x\\"}),
            "\"C:\\Program Files\\x.exe\" -c \"import sys;print(1)\" \"a\\\\\\\"b\" \"end\\ x\\\\\"");
}

// The hand-written payload files: encodings and line ends are what Windows
// and the Mac need.
std::string payloadFile(const std::string& name) {
  // Binary mode keeps CR LF as it is on disk. A file that can't be opened yields an empty string
  // rather than an error, so callers have to check for that.
  std::ifstream f(std::string(PAYLOAD_DIR) + "/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(PayloadFiles, LineEndsAndEncodings) {
  // LF alone here: with a CR at the end of the first line the system would look for an interpreter
  // whose name ends in CR.
  EXPECT_EQ(payloadFile("start.command"), "#!/bin/bash\ncd \"$(dirname \"$0\")\"\npython3 server.py\n");
  for (const char* name : {"start.bat", "razreshit-v-brandmauere.bat", "README.txt", "LICENZIYA.txt"}) {
    std::string s = payloadFile(name);
    // Must stop here on an empty file, since substr below would be given a wrapped-around start
    // position and throw.
    ASSERT_FALSE(s.empty()) << name;
    // cmd.exe would take the mark as part of the first command.
    EXPECT_NE(s.substr(0, 3), "\xEF\xBB\xBF") << name << " must have no byte-order mark";
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n") << name;
    for (size_t i = 0; i < s.size(); i++)
      if (s[i] == '\n') {
        ASSERT_EQ(s[i - 1], '\r') << name << " has a bare LF at byte " << i;
      }
    // Guards the dereference in the next check; a zero byte in the file would fail here.
    ASSERT_TRUE(u16(s).has_value());
    // An invalid byte turns into U+FFFD on the way to UTF-16 and comes back as three other bytes,
    // so the round trip no longer matches.
    EXPECT_EQ(utf8(*u16(s)), s) << name << " is not valid UTF-8";
  }
}

// Both delete lines and the add line sit in one fragment, which fixes their order: old rules go
// first, so running the file again doesn't pile up duplicates. In the error branch the code is
// saved before echo and the rest can change it. The ports are those named in the installer's
// firewall question.
TEST(PayloadFiles, FirewallScriptReplacesItsRule) {
  std::string s = payloadFile("razreshit-v-brandmauere.bat");
  const char* must[] = {
      "@echo off\r\nchcp 65001 >nul\r\nrem Разрешает телефонам и планшетам подключаться к "
      "серверу зала через брандмауэр Windows.\r\n",
      "net session >nul 2>&1\r\n",
      "netsh advfirewall firewall delete rule name=\"Домбара для борьбы\" >nul 2>&1\r\n"
      "netsh advfirewall firewall delete rule name=\"Ливарта соревнований по самбо\" >nul 2>&1\r\n"
      "netsh advfirewall firewall add rule name=\"Ливарта соревнований по самбо\" dir=in "
      "action=allow protocol=TCP localport=8081,8444 profile=any\r\n"
      "if errorlevel 1 goto oshibka\r\n"
      "echo.\r\n"
      "echo Готово: устройства в сети Wi-Fi теперь могут подключаться к серверу на портах 8081 и "
      "8444 (защищённый адрес пультов ковров для видеозаписи).\r\npause\r\nexit /b 0\r\n"
      ":oshibka\r\n",
      "set \"LIV_KOD=%errorlevel%\"\r\necho.\r\n"
      "echo Ошибка: брандмауэр Windows не принял правило (netsh вернул код %LIV_KOD%). Телефоны и "
      "планшеты пока не смогут подключиться к серверу зала.\r\n",
  };
  // Each fragment is searched for by itself, so the order between fragments isn't checked.
  for (const char* m : must) EXPECT_NE(s.find(m), std::string::npos) << m;
  // 18 bytes: 7 for the pause line and 11 for the exit line, each with its CR LF. The failure
  // branch has to be last and return 1.
  EXPECT_EQ(s.substr(s.size() - 18), "pause\r\nexit /b 1\r\n");
}

TEST(PayloadFiles, FirewallScriptAsksForRightsOnce) {
  // net session also fails for an administrator when the Server service is
  // stopped: the elevated copy carries a marker and goes on instead of
  // asking again, and again.
  std::string s = payloadFile("razreshit-v-brandmauere.bat");
  // Compared as one block because the order counts: the /povtor test must come after the rights
  // check and before the relaunch, or the elevated copy would start yet another one.
  const std::string want =
      "net session >nul 2>&1\r\n"
      "if not errorlevel 1 goto admin\r\n"
      "rem Запуск уже повторный, с правами: net session не работает и у администратора,\r\n"
      "rem когда служба «Сервер» остановлена. Второй раз не спрашиваем, дальше решает netsh.\r\n"
      "if \"%~1\"==\"/povtor\" goto admin\r\n"
      "rem Нет прав администратора: запускаемся ещё раз с ними. Путь передаётся через\r\n"
      "rem переменную среды, чтобы апостроф или скобка в имени папки ничего не ломали.\r\n"
      "set \"LIV_SELF=%~f0\"\r\n"
      "powershell -NoProfile -Command \"Start-Process -FilePath $env:LIV_SELF -ArgumentList "
      "'/povtor' -Verb RunAs\"\r\n"
      "exit /b\r\n"
      ":admin\r\n";
  size_t at = s.find("net session");
  // Without a match substr would be given npos and throw.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(s.substr(at, want.size()), want);
}

// This start.bat is for running the folder without installing, so it holds no stored path and
// calls py or python by name. Each branch ends with exit /b, so a stopped server doesn't lead on
// to the next attempt or to the "not found" message.
TEST(PayloadFiles, PortableLauncher) {
  std::string s = payloadFile("start.bat");
  for (const char* m : {"chcp 65001 >nul\r\n", "cd /d \"%~dp0\"\r\n",
                        "title Ливарта соревнований по самбо - сервер зала\r\n", "where py",
                        "py server.py\r\npause\r\nexit /b\r\n", "where python",
                        "python server.py\r\npause\r\nexit /b\r\n",
                        "echo Python не найден. Установите его с сайта python.org и при установке "
                        "отметьте Add Python to PATH.\r\npause\r\n"})
    EXPECT_NE(s.find(m), std::string::npos) << m;
}
