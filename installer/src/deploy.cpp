// Step 2: the application files, the launcher and the uninstaller.
#include <algorithm>

#include "installer.h"

namespace liv {

namespace {

// A batch file expands %NAME% even inside quotes; a literal percent sign in a
// path has to be written as %% to reach the variable unchanged.
std::string batchLiteral(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string startBat(const std::string& python) {
  std::string t = std::string(kTitle);
  return crlf(
      "@echo off\n"
      "chcp 65001 >nul\n"
      "cd /d \"%~dp0\"\n"
      "title " + t + " - сервер зала\n"
      "set \"PY=" + batchLiteral(python) + "\"\n"
      "if exist \"%PY%\" goto run\n"
      "set \"PY=\"\n"
      "for /f \"delims=\" %%i in ('where py 2^>nul') do if not defined PY set \"PY=%%i\"\n"
      "if defined PY goto run\n"
      "for /f \"delims=\" %%i in ('where python 2^>nul') do if not defined PY set \"PY=%%i\"\n"
      "if defined PY goto run\n"
      "echo Python не найден. Запустите установку программы ещё раз.\n"
      "pause\n"
      "exit /b\n"
      ":run\n"
      "\"%PY%\" server.py\n"
      "pause\n");
}

std::string udalitBat() {
  // The folder is echoed through a for variable: cmd.exe reads & | < > ^ in
  // an expanded %~dp0 as operators, but not in the value of %%i.
  return crlf(
      "@echo off\n"
      "chcp 65001 >nul\n"
      "echo Удаление программы «" + std::string(kTitle) + "».\n"
      "echo Данные соревнований (turnir-data.json, папка arhiv) останутся в папке:\n"
      "for %%i in (\"%~dp0\") do echo %%~i\n"
      "choice /c 10 /n /m \"Удалить программу? 1 - да, 0 - нет: \"\n"
      "if errorlevel 2 exit /b\n"
      "powershell -NoProfile -ExecutionPolicy Bypass -File \"%~dp0udalit.ps1\"\n"
      "del /q \"%~dp0index.html\" \"%~dp0server.py\" \"%~dp0start.bat\" "
      "\"%~dp0razreshit-v-brandmauere.bat\" \"%~dp0README.txt\" "
      "\"%~dp0LICENZIYA.txt\" \"%~dp0shablon-zayavki.xlsx\" \"%~dp0app.ico\" 2>nul\n"
      "echo Программа удалена.\n"
      "pause\n"
      "del \"%~dp0udalit.ps1\" 2>nul & del \"%~f0\"\n");
}

std::string udalitPs1() {
  std::string t = std::string(kTitle);
  return "\xEF\xBB\xBF"
         "$d=[Environment]::GetFolderPath('Desktop'); "
         "$s=Join-Path ([Environment]::GetFolderPath('Programs')) " + q(t) + "\n"
         "Remove-Item -LiteralPath (Join-Path $d " + q(t + " — сеть зала.lnk") +
         ") -ErrorAction SilentlyContinue\n"
         "Remove-Item -LiteralPath (Join-Path $d " + q(t + " — один компьютер.lnk") +
         ") -ErrorAction SilentlyContinue\n"
         "Remove-Item -LiteralPath $s -Recurse -ErrorAction SilentlyContinue\n"
         "Remove-Item -Path " + q(kUninstallKey) +
         " -Recurse -ErrorAction SilentlyContinue\n";
}

void copyApp(Platform& P, const std::string& dir, const Payload& payload) {
  if (std::string err = makeDirs(P, join(dir, "arhiv")); !err.empty())
    fail(P, "Не удалось создать папку " + dir + ": " + err);
  std::vector<const PayloadFile*> files;
  for (const auto& f : payload.files) files.push_back(&f);
  std::sort(files.begin(), files.end(),
            [](const PayloadFile* a, const PayloadFile* b) { return a->name < b->name; });
  for (const PayloadFile* f : files) {
    std::string err = P.writeFile(join(dir, baseName(f->name)), f->bytes, 0644);
    if (!err.empty()) fail(P, "Не удалось записать файлы программы: " + err);
  }
}

void writeBats(Platform& P, const std::string& dir, const std::string& python) {
  if (std::string err = P.writeFile(join(dir, "start.bat"), startBat(python), 0644);
      !err.empty())
    fail(P, "Не удалось записать start.bat: " + err);
  // The uninstaller is a convenience: the program works without it.
  P.writeFile(join(dir, "udalit.bat"), udalitBat(), 0644);
  P.writeFile(join(dir, "udalit.ps1"), udalitPs1(), 0644);
}

}  // namespace liv
