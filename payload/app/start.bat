@echo off
chcp 65001 >nul
cd /d "%~dp0"
title Ливарта соревнований по самбо - сервер зала
where py >nul 2>nul
if errorlevel 1 goto nopy
py server.py
pause
exit /b
:nopy
where python >nul 2>nul
if errorlevel 1 goto none
python server.py
pause
exit /b
:none
echo Python не найден. Установите его с сайта python.org и при установке отметьте Add Python to PATH.
pause
