// Steps 3 and 4: shortcuts, the uninstall entry and the firewall rule.
#include "installer.h"

namespace liv {

// Only builds the script text; shortcuts() runs it. Paths and titles go through q(), so a folder
// C:\O'Neil is written as 'C:\O''Neil' and cannot end the string early.
std::string shortcutsScript(const std::string& dir) {
  const std::string t(kTitle);
  const std::string net = q(t + " — сеть зала.lnk");
  const std::string one = q(t + " — один компьютер.lnk");
  const std::string qdir = q(dir);
  const std::string ico = q(join(dir, "app.ico"));
  const std::string key = q(kUninstallKey);
  const std::string uninstall = q(std::string(1, '"').append(join(dir, "udalit.bat")).append(1, '"'));
  // $dirs[0] is the desktop and $dirs[1] the Start menu folder, which must exist before a shortcut
  // is saved into it. The two launch shortcuts go to both, the other three only to the Start menu.
  // kPublisher is placed between quotes without q(), so it must not hold an apostrophe. The last
  // loop picks the registry type by value: the integer 1 of NoModify becomes a DWord, texts become
  // a String.
  return "$w=New-Object -ComObject WScript.Shell\n"
         "$dirs=@([Environment]::GetFolderPath('Desktop'), (Join-Path "
         "([Environment]::GetFolderPath('Programs')) " + q(t) + "))\n"
         "New-Item -ItemType Directory -Force -Path $dirs[1] | Out-Null\n"
         "foreach($d in $dirs){\n"
         " $l=$w.CreateShortcut((Join-Path $d " + net + ")); $l.TargetPath=" +
         q(join(dir, "start.bat")) + "; $l.WorkingDirectory=" + qdir +
         "; $l.IconLocation=" + ico +
         "; $l.Description='Сервер зала: пульты, табло и записи по Wi-Fi'; $l.Save()\n"
         " $l=$w.CreateShortcut((Join-Path $d " + one + ")); $l.TargetPath=" +
         q(join(dir, "index.html")) + "; $l.WorkingDirectory=" + qdir +
         "; $l.IconLocation=" + ico +
         "; $l.Description='Программа в браузере на этом компьютере'; $l.Save()\n"
         "}\n"
         "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Папка программы и данных.lnk')); "
         "$l.TargetPath=" + qdir + "; $l.Save()\n"
         "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Удалить программу.lnk')); "
         "$l.TargetPath=" + q(join(dir, "udalit.bat")) + "; $l.WorkingDirectory=" +
         qdir + "; $l.Save()\n"
         "$l=$w.CreateShortcut((Join-Path $dirs[1] 'Инструкция.lnk')); "
         "$l.TargetPath=" + q(join(dir, "README.txt")) + "; $l.Save()\n"
         "New-Item -Path " + key + " -Force | Out-Null\n"
         "$p=@{DisplayName=" + q(t) + ";DisplayVersion=" + q(kVersion) +
         ";Publisher='" + std::string(kPublisher) + "';InstallLocation=" + qdir +
         ";DisplayIcon=" + ico + ";UninstallString=" +
         uninstall + ";NoModify=1;NoRepair=1}\n"
         "foreach($k in $p.Keys){ $t = if($p[$k] -is [int]){'DWord'}else{'String'}; "
         "New-ItemProperty -Path " + key +
         " -Name $k -Value $p[$k] -PropertyType $t -Force | Out-Null }";
}

// RunAs makes Windows ask for administrator rights, and -Wait holds PowerShell until the elevated
// cmd.exe ends. For the folder C:\A (1), cmd.exe is left with the script's path in a single pair
// of quotes.
std::string firewallPs(const std::string& dir) {
  // cmd.exe /s /c strips exactly the outer pair of quotes, so the inner
  // quoted path survives even when it holds '(' ')' '&' or '^', which make a
  // plain /c "..." drop its quotes and split the path.
  return "Start-Process -FilePath 'cmd.exe' -ArgumentList ('/s /c \"\"' + " +
         q(join(dir, kFirewallScript)) + " + '\"\"') -Verb RunAs -Wait";
}

// A failure is printed and the function returns normally, since the program can be started from
// its folder without shortcuts.
void shortcuts(Platform& P, const std::string& dir) {
  PsResult r = ps(P, shortcutsScript(dir));
  if (!r.err.empty())
    P.write("  Ярлыки создать не удалось: " + r.err + " " + r.output + "\n");
}

// A refusal does not stop the installation; the user is told which script to run later.
void firewall(Platform& P, const std::string& dir) {
  PsResult r = ps(P, firewallPs(dir));
  if (!r.err.empty())
    P.write(
        "  Брандмауэр не настроен (отказ в правах администратора). Позже "
        "запустите " + std::string(kFirewallScript) + " из папки программы.\n");
  else
    P.write("  Правило брандмауэра добавлено.\n");
}

}  // namespace liv
