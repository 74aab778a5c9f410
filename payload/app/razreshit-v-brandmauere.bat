@echo off
chcp 65001 >nul
rem Разрешает телефонам и планшетам подключаться к серверу зала через брандмауэр Windows.
net session >nul 2>&1
if not errorlevel 1 goto admin
rem Запуск уже повторный, с правами: net session не работает и у администратора,
rem когда служба «Сервер» остановлена. Второй раз не спрашиваем, дальше решает netsh.
if "%~1"=="/povtor" goto admin
rem Нет прав администратора: запускаемся ещё раз с ними. Путь передаётся через
rem переменную среды, чтобы апостроф или скобка в имени папки ничего не ломали.
set "LIV_SELF=%~f0"
powershell -NoProfile -Command "Start-Process -FilePath $env:LIV_SELF -ArgumentList '/povtor' -Verb RunAs"
exit /b
:admin
netsh advfirewall firewall delete rule name="Домбара для борьбы" >nul 2>&1
netsh advfirewall firewall delete rule name="Ливарта соревнований по самбо" >nul 2>&1
netsh advfirewall firewall add rule name="Ливарта соревнований по самбо" dir=in action=allow protocol=TCP localport=8081,8444 profile=any
if errorlevel 1 goto oshibka
echo.
echo Готово: устройства в сети Wi-Fi теперь могут подключаться к серверу на портах 8081 и 8444 (защищённый адрес пультов ковров для видеозаписи).
pause
exit /b 0
:oshibka
rem Правило не добавлено: об этом надо сказать, а не писать «Готово», и вернуть код ошибки.
set "LIV_KOD=%errorlevel%"
echo.
echo Ошибка: брандмауэр Windows не принял правило (netsh вернул код %LIV_KOD%). Телефоны и планшеты пока не смогут подключиться к серверу зала.
echo Запустите этот файл ещё раз от имени администратора (правая кнопка мыши, «Запуск от имени администратора») или разрешите порты 8081 и 8444 в брандмауэре вручную.
pause
exit /b 1
