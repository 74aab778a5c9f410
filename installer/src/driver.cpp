// The installer's run: console, dialogs, the four numbered steps, the launch.
#include <string>

#include "installer.h"

namespace liv {

namespace {

const std::string kRule(62, '=');

std::string title() { return std::string(kTitle); }

std::string confirmText() {
  return "Будут установлены:\n\n• программа «" + title() +
         "»;\n• сеть зала (сервер для пультов, табло и видеозаписи по "
         "Wi-Fi);\n• Python " +
         std::string(kPythonVersion) +
         " — если на компьютере его ещё нет.\n\nПродолжить?";
}

std::string folderText(const std::string& def) {
  return "Программа будет установлена в папку:\n\n" + def +
         "\n\nТам же хранятся данные соревнований.\n\nДа — установить "
         "сюда.\nНет — выбрать другую папку.";
}

std::string firewallText() {
  return "Разрешить телефонам и планшетам подключаться к серверу зала по "
         "Wi-Fi?\n\nWindows попросит права администратора, чтобы открыть "
         "порты " +
         std::string(kPorts) +
         " в брандмауэре.\nЕсли сеть зала не нужна — нажмите «Нет».";
}

std::string finishText() {
  return "Установка завершена.\n\nНа рабочем столе:\n• «" + title() +
         " — сеть зала» — сервер для пультов и табло;\n• «" + title() +
         " — один компьютер» — программа в браузере.\n\nЗапустить сеть зала "
         "сейчас?";
}

// Prints the path only when the dialog closes with OK; a cancelled dialog leaves the output empty,
// which chooseDir() takes as "keep the default". The title goes into a single-quoted literal
// without q(), so it must not hold an apostrophe.
std::string folderBrowserScript() {
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "$f=New-Object System.Windows.Forms.FolderBrowserDialog\n"
         "$f.Description='Папка для программы «" +
         title() +
         "»'\n"
         "$f.ShowNewFolderButton=$true\n"
         "if($f.ShowDialog() -eq 'OK'){ Write-Output $f.SelectedPath }";
}

void say(Platform& P, const std::string& line) { P.write(line + "\n"); }

}  // namespace

// Only a high bit is added: kStyleQuestion 0x24 goes out as 0x10024, and the low bits that select
// the buttons stay as they were.
int msg(Platform& P, const std::string& text, unsigned style) {
  return P.messageBox(text, std::string(kCaption), style | kMbSetForeground);
}

// Writes to the console before the dialog blocks. The throw leaves whichever step called it, so
// callers need no error path of their own; files already written stay in place.
void fail(Platform& P, const std::string& message) {
  P.write("\nОШИБКА: " + message + "\n");
  msg(P, message + "\n\nУстановка не завершена.", kStyleError);
  throw Exit{1};
}

PsResult ps(Platform& P, const std::string& script) {
  std::string file =
      join(P.tempDir(), "liv-setup-" + std::to_string(P.nowNanos()) + ".ps1");
  // Windows PowerShell reads a script without a byte order mark in the ANSI code page, which would
  // garble the Cyrillic text. With 'Stop' a failing cmdlet ends the script and gives a non-zero
  // exit code instead of being passed over.
  std::string body =
      "\xEF\xBB\xBF$ErrorActionPreference='Stop'\n"
      "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n" +
      script;
  if (std::string err = P.writeFile(file, body, 0644); !err.empty())
    return {"", err};
  RunOptions o;
  o.capture = RunOptions::Capture::Combined;
  o.hidden = true;
  RunResult r = P.run("powershell.exe",
                      {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", file},
                      o);
  P.removeFile(file);
  std::string err = r.err;
  // A start error takes precedence; a script that ran but ended with code 1 yields "exit status
  // 1". The output is returned in both cases, so a caller can show what the script printed.
  if (err.empty() && r.exitCode != 0)
    err = "exit status " + std::to_string(r.exitCode);
  return {trim(r.output), err};
}

std::string chooseDir(Platform& P, const std::string& def) {
  if (msg(P, folderText(def), kStyleQuestion) == kIdYes) return def;
  PsResult r = ps(P, folderBrowserScript());
  // A failed script and a cancelled dialog both fall back to the default, so this step cannot stop
  // the run.
  if (!r.err.empty() || r.output.empty()) return def;
  // The program gets its own subfolder: picking D:\Sport gives D:\Sport\Livarta-zeved.
  return join(r.output, kFolderName);
}

int main(Platform& P, const Payload& payload) {
  try {
    P.init();
    P.setConsoleCodePage(65001);
    P.setConsoleTitle(std::string(kCaption));

    say(P, kRule);
    say(P, "  Установка: " + title());
    say(P, kRule);
    say(P, "");

    // Nothing has been written yet, so declining is a normal end with code 0.
    if (msg(P, confirmText(), kStyleConfirm) != kIdOk) return 0;

    std::string profileErr;
    std::string profile = P.profileDir(profileErr);
    if (!profileErr.empty()) profile.clear();
    const std::string dir = chooseDir(P, join(profile, kFolderName));
    // Tested before any step writes, so only an earlier installation counts.
    const bool update = P.stat(join(dir, "server.py")) != Kind::None;

    say(P, "1. Python");
    std::string python = findPython(P);
    if (!python.empty())
      say(P, "  Уже установлен: " + python);
    else
      python = installPython(P, payload.python);

    say(P, "2. Программа и сеть зала → " + dir);
    // Has to precede the other writes into dir, because it creates the folder.
    copyApp(P, dir, payload);
    P.writeFile(join(dir, "app.ico"), payload.icon, 0644);  // an icon is not worth stopping for
    writeBats(P, dir, python);
    say(P, update ? "  Программа обновлена. Данные соревнований сохранены."
                  : "  Файлы записаны.");

    say(P, "3. Ярлыки на рабочем столе и в меню «Пуск»");
    shortcuts(P, dir);

    say(P, "4. Брандмауэр Windows");
    if (msg(P, firewallText(), kStyleQuestion) == kIdYes)
      firewall(P, dir);
    else
      say(P,
          "  Пропущено. Позже можно запустить " + std::string(kFirewallScript) +
              " из папки программы.");

    say(P, "");
    say(P, "Готово.");

    if (msg(P, finishText(), kStyleFinish) == kIdYes) {
      RunOptions o;
      o.wait = false;
      o.cwd = dir;
      // start takes its first quoted argument as a window title; the empty one fills that place so
      // that the path is run as the command.
      P.run("cmd.exe", {"/c", "start", "", join(dir, "start.bat")}, o);
    }
    return 0;
  } catch (const Exit& e) {
    return e.code;
  }
}

}  // namespace liv
