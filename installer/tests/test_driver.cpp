// The installer's whole run over the simulated Windows computer.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

using namespace liv;
using namespace livtest;

namespace {

// Runs the complete installer against a simulated Windows computer and checks what it prints, asks
// and leaves on disk. A test prepares the disk, passes a payload and an ordered list of replies to
// install, then reads the recorded console, dialogs, scripts and launches. Replies are used up in
// the order of the questions. One that begins with "ps", or is "nops", belongs to a PowerShell
// run; a script that finds a dialog reply next in the list simply succeeds. A question added to
// the installer therefore shifts the reply lists here.
const std::string kPy = kLocal + "\\Programs\\Python\\Python312\\python.exe";
// Parentheses matter: braces would pick the initializer-list constructor and give a string of two
// characters instead of 62 equals signs.
const std::string kRule(62, '=');
// The byte-order mark makes Windows PowerShell read the Cyrillic text as UTF-8, and 'Stop' turns
// cmdlet errors into a failed run that the installer can report.
const std::string kPsHead =
    "\xEF\xBB\xBF$ErrorActionPreference='Stop'\n[Console]::OutputEncoding=[Text.Encoding]::UTF8\n";

std::vector<std::string> bannerAnd(std::vector<std::string> rest) {
  std::vector<std::string> out = {kRule, "  Установка: Ливарта соревнований по самбо", kRule, ""};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Kept in the order the directory listing is compared in: by byte value, capitals before small
// letters. The two udalit files are generated by the installer.
std::vector<std::string> appFiles() {
  return {"LICENZIYA.txt", "README.txt", "app.ico", "arhiv", "index.html",
          "razreshit-v-brandmauere.bat", "server.py", "shablon-zayavki.xlsx",
          "start.bat", "start.command", "udalit.bat", "udalit.ps1"};
}

class Driver : public ::testing::Test {
 protected:
  // With a usable interpreter in place the Python step prints two lines and runs no installer.
  // Tests that loop over cases build their own Sim, so that one case's files can't reach the next.
  void SetUp() override { sim.python(kPy); }
  Sim sim;
};

}  // namespace

TEST_F(Driver, CancelAtConfirmationWritesNothing) {
  for (const char* answer : {"cancel", "0"}) {  // 0: the box was closed otherwise
    EXPECT_EQ(sim.install(testPayload(), {answer}), 0);
    auto& P = sim.P();
    EXPECT_EQ(lines(P.console), bannerAnd({}));
    // Exactly one dialog on the second pass too: the records belong to a single run, which is why
    // P is fetched again after each install.
    ASSERT_EQ(P.dialogs.size(), 1u);
    EXPECT_EQ(P.dialogs[0].style, 0x41u | 0x10000u);
    EXPECT_EQ(P.dialogs[0].caption, "Установка — Ливарта соревнований по самбо");
    EXPECT_EQ(P.dialogs[0].text,
              "Будут установлены:\n\n• программа «Ливарта соревнований по самбо»;\n• сеть зала "
              "(сервер для пультов, табло и видеозаписи по Wi-Fi);\n• Python 3.15.2 — если на "
              "компьютере его ещё нет.\n\nПродолжить?");
    EXPECT_TRUE(P.scripts.empty());
    EXPECT_TRUE(P.runs.empty());
    // The default install folder would appear here next to AppData, which exists beforehand
    // because the planted Python lies under it.
    EXPECT_EQ(sim.list(kProfile), std::vector<std::string>{"AppData"});
  }
  // The complete list of calls, in order: the console is switched to UTF-8 before the Cyrillic
  // title is set.
  EXPECT_EQ(sim.P().calls, (std::vector<std::string>{
                               "init", "codepage 65001",
                               "title Установка — Ливарта соревнований по самбо"}));
}

TEST_F(Driver, FullRunIntoTheDefaultFolder) {
  // The replies go to the confirmation, the folder question, the firewall question and the finish
  // question. The shortcut script runs between the second and third and finds no reply meant for
  // it, so it succeeds.
  ASSERT_EQ(sim.install(testPayload(), {"ok", "yes", "yes", "no"}), 0);
  auto& P = sim.P();
  EXPECT_EQ(lines(P.console),
            bannerAnd({"1. Python", "  Уже установлен: " + kPy,
                       "2. Программа и сеть зала → " + kDefaultDir, "  Файлы записаны.",
                       "3. Ярлыки на рабочем столе и в меню «Пуск»", "4. Брандмауэр Windows",
                       "  Правило брандмауэра добавлено.", "", "Готово."}));

  // ASSERT, since the indexes below would run past the end if a dialog were missing.
  ASSERT_EQ(P.dialogs.size(), 4u);
  EXPECT_EQ(P.dialogs[1].style, 0x24u | 0x10000u);
  EXPECT_EQ(P.dialogs[1].text,
            "Программа будет установлена в папку:\n\n" + kDefaultDir +
                "\n\nТам же хранятся данные соревнований.\n\nДа — установить сюда.\nНет — "
                "выбрать другую папку.");
  EXPECT_EQ(P.dialogs[2].style, 0x24u | 0x10000u);
  EXPECT_EQ(P.dialogs[2].text,
            "Разрешить телефонам и планшетам подключаться к серверу зала по Wi-Fi?\n\nWindows "
            "попросит права администратора, чтобы открыть порты 8081 и 8444 в брандмауэре.\nЕсли "
            "сеть зала не нужна — нажмите «Нет».");
  EXPECT_EQ(P.dialogs[3].style, 0x44u | 0x10000u);
  EXPECT_EQ(P.dialogs[3].text,
            "Установка завершена.\n\nНа рабочем столе:\n• «Ливарта соревнований по самбо — сеть "
            "зала» — сервер для пультов и табло;\n• «Ливарта соревнований по самбо — один "
            "компьютер» — программа в браузере.\n\nЗапустить сеть зала сейчас?");

  EXPECT_EQ(sim.list(kDefaultDir), appFiles());
  EXPECT_TRUE(sim.list(kDefaultDir + "\\arhiv").empty());
  // The payload has a start.bat of its own; the one on disk must be the generated text holding the
  // path of the interpreter that was found.
  EXPECT_EQ(sim.read(kDefaultDir + "\\start.bat"), startBat(kPy));
  EXPECT_EQ(sim.read(kDefaultDir + "\\udalit.bat"), udalitBat());
  EXPECT_EQ(sim.read(kDefaultDir + "\\udalit.ps1"), udalitPs1());
  EXPECT_EQ(sim.read(kDefaultDir + "\\app.ico"), "ICON-BYTES");
  EXPECT_EQ(sim.read(kDefaultDir + "\\server.py"), "print('server')\n");
  // The length is given because the content has zero bytes: without it the expected string would
  // end after four bytes and a file cut short at the first zero would pass.
  EXPECT_EQ(sim.read(kDefaultDir + "\\shablon-zayavki.xlsx"), std::string("PK\x03\x04\0\0", 6));

  ASSERT_EQ(P.scripts.size(), 2u);
  EXPECT_EQ(P.scripts[0], kPsHead + shortcutsScript(kDefaultDir));
  EXPECT_EQ(P.scripts[1], kPsHead + firewallPs(kDefaultDir));
  EXPECT_TRUE(sim.list(kTemp).empty()) << "the runner deletes its script files";
  EXPECT_TRUE(P.launches.empty()) << "No at the finish starts nothing";
}

// The three ways to get no folder from the browser all fall back to the default. A picked folder
// is trimmed and gets Livarta-zeved appended, even when the pick is the default folder itself: the
// last row ends in Livarta-zeved\Livarta-zeved.
TEST_F(Driver, FolderChoice) {
  struct Case {
    std::vector<std::string> answers;
    std::string dir;
  } cases[] = {
      {{"ok", "no", "ps:"}, kDefaultDir},                             // browser cancelled
      {{"ok", "no", "psfail:Add-Type failed"}, kDefaultDir},          // browser failed
      {{"ok", "no", "nops"}, kDefaultDir},                            // no PowerShell at all
      {{"ok", "no", "ps:  D:\\Соревнования 2026\r\n"}, "D:\\Соревнования 2026\\Livarta-zeved"},
      {{"ok", "no", "ps:D:\\"}, "D:\\Livarta-zeved"},
      {{"ok", "no", "ps:" + kDefaultDir}, kDefaultDir + "\\Livarta-zeved"},
  };
  for (const auto& c : cases) {
    Sim s;
    s.python(kPy);
    auto answers = c.answers;
    // Refuses the firewall and the finish question. The shortcut script between them and the
    // browser sees "no" next and takes nothing from the list.
    answers.insert(answers.end(), {"no", "no"});
    ASSERT_EQ(s.install(testPayload(), answers), 0) << c.dir;
    auto& P = s.P();
    EXPECT_EQ(lines(P.console)[6], "2. Программа и сеть зала → " + c.dir);
    EXPECT_EQ(s.read(c.dir + "\\start.bat"), startBat(kPy));
    EXPECT_EQ(P.dialogs.size(), 4u) << "no further question after the browser";
    // The browser script comes first in every row, and it is recorded even in the row where
    // PowerShell can't be started.
    EXPECT_EQ(P.scripts[0],
              kPsHead +
                  "Add-Type -AssemblyName System.Windows.Forms\n"
                  "$f=New-Object System.Windows.Forms.FolderBrowserDialog\n"
                  "$f.Description='Папка для программы «Ливарта соревнований по самбо»'\n"
                  "$f.ShowNewFolderButton=$true\n"
                  "if($f.ShowDialog() -eq 'OK'){ Write-Output $f.SelectedPath }");
  }
}

TEST_F(Driver, UpdateKeepsTheCompetitionData) {
  sim.file(kDefaultDir + "\\server.py", "old server");
  sim.file(kDefaultDir + "\\start.bat", "old launcher");
  sim.file(kDefaultDir + "\\turnir-data.json", "{\"rev\":41}");
  sim.file(kDefaultDir + "\\arhiv\\sorevnovaniya\\t1.json", "{\"id\":\"t1\"}");
  sim.file(kDefaultDir + "\\reklama\\banner.png", "PNG");
  sim.file(kDefaultDir + "\\sertifikat\\key.pem", "KEY", 0600);

  ASSERT_EQ(sim.install(testPayload(), {"ok", "yes", "no", "no"}), 0);
  auto out = lines(sim.P().console);
  EXPECT_EQ(out[7], "  Программа обновлена. Данные соревнований сохранены.");
  EXPECT_EQ(sim.read(kDefaultDir + "\\server.py"), "print('server')\n");
  EXPECT_EQ(sim.read(kDefaultDir + "\\start.bat"), startBat(kPy));
  EXPECT_EQ(sim.read(kDefaultDir + "\\turnir-data.json"), "{\"rev\":41}");
  EXPECT_EQ(sim.read(kDefaultDir + "\\arhiv\\sorevnovaniya\\t1.json"), "{\"id\":\"t1\"}");
  EXPECT_EQ(sim.read(kDefaultDir + "\\reklama\\banner.png"), "PNG");
  EXPECT_EQ(sim.read(kDefaultDir + "\\sertifikat\\key.pem"), "KEY");
}

TEST_F(Driver, UpdateTestComesBeforeThePythonStep) {
  // The stand-in Python installer drops a server.py into the install folder:
  // a fresh install must still say so.
  Sim fresh;  // no interpreter anywhere this time
  std::string root = fresh.cfg.root;
  // The doubled backslashes leave \n for the shell's own printf to expand. The fake python.exe
  // prints True, the answer the probe accepts.
  std::string installer =
      "#!/bin/sh\n"
      "mkdir -p '" + root + "/C/Users/Ann/Livarta-zeved' '" + root +
      "/C/Users/Ann/AppData/Local/Programs/Python/Python315'\n"
      "echo x > '" + root + "/C/Users/Ann/Livarta-zeved/server.py'\n"
      "printf '#!/bin/sh\\necho True\\n' > '" + root +
      "/C/Users/Ann/AppData/Local/Programs/Python/Python315/python.exe'\n"
      "chmod 755 '" + root + "/C/Users/Ann/AppData/Local/Programs/Python/Python315/python.exe'\n";
  ASSERT_EQ(fresh.install(testPayload(installer), {"ok", "yes", "no", "no"}), 0);
  // Index 8, not 7: installing Python prints three lines instead of two. If the installer looked
  // for server.py after this step, it would find the dropped file and report an update.
  EXPECT_EQ(lines(fresh.P().console)[8], "  Файлы записаны.") << fresh.P().console;
}

// In the second row psfail stands after the second "yes", so it reaches the firewall script: when
// the shortcut script runs, the next reply is still a dialog's. An empty "ps:" is a success
// without output.
TEST_F(Driver, FirewallAnswers) {
  struct Case {
    std::vector<std::string> answers;
    std::string line;
  } cases[] = {
      {{"ok", "yes", "no", "no"},
       "  Пропущено. Позже можно запустить razreshit-v-brandmauere.bat из папки программы."},
      {{"ok", "yes", "yes", "psfail:The operation was canceled by the user.", "no"},
       "  Брандмауэр не настроен (отказ в правах администратора). Позже запустите "
       "razreshit-v-brandmauere.bat из папки программы."},
      {{"ok", "yes", "yes", "ps:", "no"}, "  Правило брандмауэра добавлено."},
  };
  for (const auto& c : cases) {
    Sim s;
    s.python(kPy);
    ASSERT_EQ(s.install(testPayload(), c.answers), 0);
    auto out = lines(s.P().console);
    // Each outcome prints one line under the firewall heading, so the total stays 13 whichever
    // answer is given.
    ASSERT_EQ(out.size(), 13u) << s.P().console;
    EXPECT_EQ(out[9], "4. Брандмауэр Windows");
    EXPECT_EQ(out[10], c.line);
    EXPECT_EQ(out[12], "Готово.");
    EXPECT_EQ(s.P().dialogs.size(), 4u) << "the finish dialog is still shown";
  }
}

TEST_F(Driver, ShortcutFailureIsReportedAndTheRunGoesOn) {
  ASSERT_EQ(sim.install(testPayload(), {"ok", "yes", "psfail:Access denied", "no", "no"}), 0);
  auto out = lines(sim.P().console);
  EXPECT_EQ(out[8], "3. Ярлыки на рабочем столе и в меню «Пуск»");
  EXPECT_EQ(out[9], "  Ярлыки создать не удалось: exit status 1 Access denied");
  EXPECT_EQ(out.back(), "Готово.");
}

TEST_F(Driver, FinishYesStartsTheLauncher) {
  const std::string dir = "D:\\Tom&Jerry hall\\Livarta-zeved";
  ASSERT_EQ(sim.install(testPayload(), {"ok", "no", "ps:D:\\Tom&Jerry hall", "no", "yes"}), 0);
  auto& P = sim.P();
  ASSERT_EQ(P.launches.size(), 1u);
  // The empty argument is the window title. The start command takes a first quoted argument as the
  // title, so without it the quoted path would be used up as one and nothing would be launched.
  EXPECT_EQ(P.launches[0].args, (std::vector<std::string>{"/c", "start", "", dir + "\\start.bat"}));
  EXPECT_EQ(P.launches[0].cwd, dir);
  // The quotes keep the space and the & inside one argument; bare, cmd.exe would end the command
  // at the &.
  EXPECT_EQ(commandLine(P.launches[0].exe, P.launches[0].args),
            "cmd.exe /c start \"\" \"D:\\Tom&Jerry hall\\Livarta-zeved\\start.bat\"");
}

// The blockers stop the run at three depths: creating the folder, copying the payload, and writing
// the generated start.bat after the payload. Nothing is rolled back, so the files written before
// the stop remain.
TEST_F(Driver, FatalFailures) {
  struct Case {
    std::string blocker;  // a file or folder that is in the way
    bool asDir;
    std::string message;  // start of the message after "ОШИБКА: "
    // What the install folder holds afterwards, the blocker included. Compared just for the rows
    // with a folder in the way; in the first row the install path is itself a file.
    std::vector<std::string> left;
    // The payload's start.bat would hit the blocker during copying and give the second row's
    // message. Dropping it lets the run get as far as the generated one.
    bool portableLauncher = true;  // whether the payload carries start.bat
  } cases[] = {
      {kDefaultDir, false, "Не удалось создать папку " + kDefaultDir + ": mkdir ", {}},
      {kDefaultDir + "\\index.html", true,
       "Не удалось записать файлы программы: open " + kDefaultDir + "\\index.html: ",
       {"LICENZIYA.txt", "README.txt", "arhiv", "index.html"}},
      {kDefaultDir + "\\start.bat", true, "Не удалось записать start.bat: open " + kDefaultDir,
       {"LICENZIYA.txt", "README.txt", "app.ico", "arhiv", "index.html",
        "razreshit-v-brandmauere.bat", "server.py", "shablon-zayavki.xlsx", "start.bat",
        "start.command"},
       false},
  };
  for (const auto& c : cases) {
    Sim s;
    s.python(kPy);
    if (c.asDir)
      s.dir(c.blocker);
    else
      s.file(c.blocker, "in the way");
    Payload payload = testPayload();
    if (!c.portableLauncher)
      std::erase_if(payload.files, [](const PayloadFile& f) { return f.name == "start.bat"; });
    // The third reply closes the error box, which takes the place of the firewall question.
    ASSERT_EQ(s.install(payload, {"ok", "yes", "ok"}), 1) << c.message;
    auto& P = s.P();
    auto out = lines(P.console);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 2], "");
    // rfind with position 0 tests for a prefix. The rest of the line is the system's own error
    // text, which may differ between hosts.
    EXPECT_EQ(out.back().rfind("ОШИБКА: " + c.message, 0), 0u) << out.back();
    ASSERT_EQ(P.dialogs.size(), 3u);
    EXPECT_EQ(P.dialogs[2].style, 0x10u | 0x10000u);
    EXPECT_EQ(P.dialogs[2].text, out.back().substr(std::string("ОШИБКА: ").size()) +
                                     "\n\nУстановка не завершена.");
    EXPECT_TRUE(P.scripts.empty()) << "nothing after the failure";
    if (c.asDir) {
      EXPECT_EQ(s.list(kDefaultDir), c.left);
    }
  }
}

TEST_F(Driver, ScriptThatCannotBeWrittenIsNotRun) {
  // Without the temp folder no script file can be created. Both PowerShell steps then report a
  // failure and the run still ends with 0.
  std::filesystem::remove_all(sim.host(kTemp));
  ASSERT_EQ(sim.install(testPayload(), {"ok", "yes", "yes", "no"}), 0);
  auto out = lines(sim.P().console);
  EXPECT_EQ(out[9].rfind("  Ярлыки создать не удалось: open " + kTemp + "\\liv-setup-", 0), 0u) << out[9];
  // The firewall step prints the same line for an unwritable script as for refused rights. It
  // stands at 11, one lower than usual, because of the shortcut error at 9.
  EXPECT_EQ(out[11],
            "  Брандмауэр не настроен (отказ в правах администратора). Позже запустите "
            "razreshit-v-brandmauere.bat из папки программы.");
  EXPECT_TRUE(sim.P().scripts.empty());
}
