#!/usr/bin/env python3
"""The real setup.exe under Wine, with its message boxes answered by keystrokes.

setup.exe here is a test build whose carried "Python installer" is the
stand-in of standin_python.cpp. Runs on a private Wine prefix under --work and
a private Xvfb display; every wait is for a condition (a window, a console
line, a file), with generous limits for a first start that creates the prefix.

    test_wine.py --setup setup-test.exe --work DIR --wine wine64
"""
import argparse
import getpass
import os
import shutil
import subprocess
import sys
import time
import traceback

CAPTION = "Установка — Ливарта соревнований по самбо"
RULE = "=" * 62
BANNER = [RULE, "  Установка: Ливарта соревнований по самбо", RULE, ""]
APP_FILES = ["LICENZIYA.txt", "README.txt", "app.ico", "arhiv", "index.html",
             "razreshit-v-brandmauere.bat", "server.py", "shablon-zayavki.xlsx",
             "start.bat", "start.command", "udalit.bat", "udalit.ps1"]
PS_HEAD = ("\ufeff$ErrorActionPreference='Stop'\n"
           "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n").encode("utf-8")


def wait_for(what, check, timeout):
    """Polls check() until it returns something true; fails after timeout s."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %ds waiting for %s" % (timeout, what))
        time.sleep(0.2)


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class Wine:
    def __init__(self, loader, work, display):
        self.loader = loader
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ,
                        WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=display,
                        # no prompts to download Mono or Gecko
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WAYLAND_DISPLAY", None)
        here = os.path.dirname(os.path.realpath(loader))
        found = [p for p in (os.path.join(here, "wineserver64"), os.path.join(here, "wineserver"))
                 if os.path.exists(p)]
        self.server = found[0] if found else (shutil.which("wineserver") or "wineserver")

    def boot(self):
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            print("creating the Wine prefix (the first time takes a while)", flush=True)
        subprocess.run([self.loader, "wineboot", "-i"], env=self.env, timeout=600,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        self.drive = os.path.join(self.prefix, "drive_c")
        users = os.path.join(self.drive, "users")
        user = getpass.getuser()
        if not os.path.isdir(os.path.join(users, user)):
            user = [u for u in os.listdir(users) if u != "Public"][0]
        self.user = user
        self.profile_win = "C:\\users\\" + user
        self.profile = os.path.join(users, user)

    def host(self, win):
        assert win[:3].upper() == "C:\\", win
        return os.path.join(self.drive, *win[3:].split("\\"))

    def xdotool(self, *args):
        try:
            r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                               timeout=20)
        except subprocess.TimeoutExpired:
            return []
        return r.stdout.split()

    def dialogs(self):
        return self.xdotool("search", "--onlyvisible", "--name", CAPTION)

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env, timeout=60)
        subprocess.run([self.server, "-w"], env=self.env, timeout=120)


class SetupRun:
    """One run of setup.exe, its console output collected in a file."""

    def __init__(self, wine, setup, name):
        self.wine = wine
        self.out_path = os.path.join(os.path.dirname(wine.prefix), name + ".out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([wine.loader, setup], env=wine.env, stdout=self.out,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def console(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def answer(self, key, after_line=None, timeout=180):
        """Waits for the next message box (and for a console line before it),
        presses key in it, and waits until the box is gone."""
        if after_line:
            wait_for("console line %r" % after_line,
                     lambda: after_line + "\n" in self.console(), timeout)
        window = wait_for("a message box", lambda: (self.wine.dialogs() or [None])[0], timeout)
        # A box that has just been mapped may not take the key yet: press
        # again while the same box is still there.
        for attempt in range(6):
            self.wine.xdotool("windowfocus", "--sync", window)
            self.wine.xdotool("key", key)
            try:
                wait_for("the message box to close", lambda: window not in self.wine.dialogs(), 10)
                return
            except AssertionError:
                if self.proc.poll() is not None:
                    raise
        raise AssertionError("the message box did not take the key %r" % key)

    def finish(self, timeout=180):
        try:
            code = self.proc.wait(timeout=timeout)
        finally:
            self.out.close()
        return code, self.console().split("\n")


def check_lines(got, want):
    assert got == want, "console lines differ:\n got: %r\nwant: %r" % (got, want)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Suite:
    def __init__(self, args):
        self.args = args
        self.app = os.path.join(args.work, "app")
        self.icon = os.path.join(args.work, "build", "app.ico")

    def fresh_machine(self, wine, powershell, keep_install=False):
        """Removes what earlier runs left (but the install folder and its Python
        with keep_install), and puts PowerShell in place or not."""
        paths = [os.path.join(wine.drive, "standin-log")]
        if not keep_install:
            paths += [os.path.join(wine.profile, "Livarta-zeved"),
                      os.path.join(wine.profile, "AppData", "Local", "Programs", "Python")]
        for path in paths:
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(os.path.join(wine.drive, "standin-log"))
        ps = os.path.join(wine.drive, "windows", "system32", "WindowsPowerShell", "v1.0",
                          "powershell.exe")
        if os.path.exists(ps):
            os.remove(ps)
        if powershell:
            shutil.copyfile(self.args.standin, ps)

    def temp_files(self, wine):
        temp = os.path.join(wine.profile, "Temp")
        names = os.listdir(temp) if os.path.isdir(temp) else []
        return [n for n in names if n.startswith("liv-setup-") or n.startswith("python-3.15.2")]

    def test_cancel(self, wine):
        self.fresh_machine(wine, powershell=False)
        run = SetupRun(wine, self.args.setup, "cancel")
        run.answer("Escape", after_line=BANNER[1])
        code, lines = run.finish()
        assert code == 0, "exit code %d" % code
        check_lines(lines, BANNER + [""])
        assert not os.path.exists(os.path.join(wine.profile, "Livarta-zeved"))
        assert os.listdir(os.path.join(wine.drive, "standin-log")) == [], "Python installer ran"

    def test_fatal_error(self, wine):
        # The carried Python installer cannot be run and no Python turns up:
        # the run ends through the error message box with exit code 1.
        self.fresh_machine(wine, powershell=False)
        fatal = ("ОШИБКА: Python не найден после установки. Установите его вручную с python.org "
                 "(отметьте «Add Python to PATH») и запустите установку ещё раз.")
        run = SetupRun(wine, self.args.broken, "fatal")
        run.answer("Return", after_line=BANNER[1])
        run.answer("Return")
        run.answer("Return", after_line=fatal)         # the error box
        code, lines = run.finish()
        assert code == 1, "exit code %d" % code
        installer = wine.profile_win + "\\Temp\\python-3.15.2-amd64.exe"
        check_lines(lines[:6], BANNER + [
            "1. Python",
            "Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…"])
        # the rest of that line is the system's own error text
        assert lines[6].startswith("  Установщик Python завершился с сообщением: fork/exec "
                                   + installer + ": "), lines[6]
        check_lines(lines[7:], ["", fatal, ""])
        assert not os.path.exists(os.path.join(wine.profile, "Livarta-zeved"))

    def test_full_run_then_update(self, wine):
        d = wine.profile_win + "\\Livarta-zeved"
        py = wine.profile_win + "\\AppData\\Local\\Programs\\Python\\Python315\\python.exe"
        log = os.path.join(wine.drive, "standin-log")

        # A computer without Python and without PowerShell.
        self.fresh_machine(wine, powershell=False)
        run = SetupRun(wine, self.args.setup, "full")
        run.answer("Return", after_line=BANNER[1])      # OK
        run.answer("Return")                           # Yes: the default folder
        run.answer("n", after_line="4. Брандмауэр Windows")
        run.answer("n", after_line="Готово.")          # start nothing
        code, lines = run.finish()
        assert code == 0, "exit code %d" % code
        check_lines(lines, BANNER + [
            "1. Python",
            "Устанавливаю Python 3.15.2 (несколько минут, окно установки Python закроется само)…",
            "  Python установлен: " + py,
            "2. Программа и сеть зала → " + d,
            "  Файлы записаны.",
            "3. Ярлыки на рабочем столе и в меню «Пуск»",
            '  Ярлыки создать не удалось: программа powershell.exe не найдена (PATH) ',
            "4. Брандмауэр Windows",
            "  Пропущено. Позже можно запустить razreshit-v-brandmauere.bat из папки программы.",
            "", "Готово.", ""])

        home = wine.host(d)
        assert sorted(os.listdir(home)) == APP_FILES, sorted(os.listdir(home))
        assert os.listdir(os.path.join(home, "arhiv")) == []
        for name in os.listdir(self.app):
            if name != "start.bat":
                assert read(os.path.join(home, name)) == read(os.path.join(self.app, name)), name
        assert read(os.path.join(home, "app.ico")) == read(self.icon)
        start = read(os.path.join(home, "start.bat")).decode("utf-8")
        assert start.count("\r\n") == 17 and "\n" not in start.replace("\r\n", ""), start
        assert ('set "PY=%s"\r\n' % py) in start, start
        assert read(os.path.join(home, "udalit.ps1")).startswith(b"\xef\xbb\xbf$d=")
        assert read(os.path.join(home, "udalit.bat")).endswith(b'del "%~f0"\r\n')
        assert read(os.path.join(log, "installer-args.txt")).decode().split() == [
            "/passive", "InstallAllUsers=0", "PrependPath=1", "Include_launcher=1",
            "InstallLauncherAllUsers=0", "Include_test=0", "Include_doc=0", "Shortcuts=0"]
        assert self.temp_files(wine) == [], self.temp_files(wine)

        # Again over the same folder, now with the competition data in it and
        # with a PowerShell that does what it is told; this time the
        # firewall is accepted and the hall server is started at the end.
        with open(os.path.join(home, "turnir-data.json"), "wb") as f:
            f.write(b'{"rev": 7}')
        with open(os.path.join(home, "arhiv", "t1.json"), "wb") as f:
            f.write(b"{}")
        self.fresh_machine(wine, powershell=True, keep_install=True)
        run = SetupRun(wine, self.args.setup, "update")
        run.answer("Return", after_line=BANNER[1])
        run.answer("Return")
        run.answer("Return", after_line="4. Брандмауэр Windows")   # Yes
        run.answer("Return", after_line="Готово.")                 # Yes: start the hall network
        code, lines = run.finish()
        assert code == 0, "exit code %d" % code
        check_lines(lines, BANNER + [
            "1. Python",
            "  Уже установлен: " + py,
            "2. Программа и сеть зала → " + d,
            "  Программа обновлена. Данные соревнований сохранены.",
            "3. Ярлыки на рабочем столе и в меню «Пуск»",
            "4. Брандмауэр Windows",
            "  Правило брандмауэра добавлено.",
            "", "Готово.", ""])
        assert read(os.path.join(home, "turnir-data.json")) == b'{"rev": 7}'
        assert read(os.path.join(home, "arhiv", "t1.json")) == b"{}"

        shortcuts = read(os.path.join(log, "ps-1.ps1"))
        assert shortcuts.startswith(PS_HEAD + b"$w=New-Object -ComObject WScript.Shell\n"), shortcuts[:200]
        assert ("$l.TargetPath='%s\\start.bat'" % d).encode() in shortcuts
        assert ("UninstallString='\"%s\\udalit.bat\"'" % d).encode() in shortcuts
        firewall = read(os.path.join(log, "ps-2.ps1"))
        assert firewall == PS_HEAD + (
            "Start-Process -FilePath 'cmd.exe' -ArgumentList ('/s /c \"\"' + "
            "'%s\\razreshit-v-brandmauere.bat' + '\"\"') -Verb RunAs -Wait" % d).encode(), firewall
        assert self.temp_files(wine) == [], self.temp_files(wine)
        # The probes ran with PYTHONIOENCODING set on top of the installer's
        # own environment (its PATH is still there).
        probe = read(os.path.join(log, "probe-env.txt")).decode("utf-8").split("\r\n")
        assert probe[0] == "PYTHONIOENCODING=utf-8", probe
        assert "\\windows\\system32" in probe[1].lower(), probe

        # The launcher that setup.exe started runs the stored Python with
        # server.py in the install folder.
        started = wait_for("the launcher to start the stand-in Python",
                           lambda: os.path.exists(os.path.join(log, "server-started.txt")), 120)
        assert started
        assert read(os.path.join(log, "server-started.txt")).decode().strip() == d

        # In a folder whose name holds cmd.exe's operators, the uninstaller's
        # opening lines (up to its question) name the folder whole.
        odd = os.path.join(wine.profile, "Tom & Jerry ^1 (2026)")
        shutil.rmtree(odd, ignore_errors=True)
        os.makedirs(odd)
        opening = read(os.path.join(home, "udalit.bat")).split(b"\r\n")[:5]
        with open(os.path.join(odd, "udalit.bat"), "wb") as f:
            f.write(b"\r\n".join(opening) + b"\r\n")
        r = subprocess.run([wine.loader, "cmd", "/c", "udalit.bat"], cwd=odd, env=wine.env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        shown = r.stdout.decode("utf-8", "replace").split("\r\n")
        assert (wine.profile_win + "\\Tom & Jerry ^1 (2026)\\") in shown, shown

        # The uninstaller, answered "1": it runs udalit.ps1 and removes the
        # program files and itself; the competition data and the folder stay.
        # The hall server window is closed first, as the manual asks.
        wine.stop()
        udalit_ps1 = read(os.path.join(home, "udalit.ps1"))
        subprocess.run([wine.loader, "cmd", "/c", d + "\\udalit.bat"], env=wine.env,
                       input=b"1\r\n", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120, check=True)
        assert sorted(os.listdir(home)) == ["arhiv", "start.command", "turnir-data.json"], \
            sorted(os.listdir(home))
        assert read(os.path.join(home, "arhiv", "t1.json")) == b"{}"
        assert read(os.path.join(log, "ps-3.ps1")) == udalit_ps1


    def test_firewall_script(self, wine):
        # The firewall script run elevated (the marker skips the rights check)
        # with a stand-in netsh: it says «Готово» only when the rule was added,
        # and otherwise says why in Russian and ends with a non-zero code.
        self.fresh_machine(wine, powershell=False)
        log = os.path.join(wine.drive, "standin-log")
        here = os.path.join(wine.profile, "brandmauer")
        shutil.rmtree(here, ignore_errors=True)
        os.makedirs(here)
        shutil.copyfile(os.path.join(self.app, "razreshit-v-brandmauere.bat"),
                        os.path.join(here, "razreshit-v-brandmauere.bat"))
        shutil.copyfile(self.args.standin, os.path.join(here, "netsh.exe"))
        for exit_code in (0, 1):
            for name in ("netsh.txt", "netsh-exit.txt"):
                if os.path.exists(os.path.join(log, name)):
                    os.remove(os.path.join(log, name))
            with open(os.path.join(log, "netsh-exit.txt"), "w") as f:
                f.write(str(exit_code))
            r = subprocess.run([wine.loader, "cmd", "/c", "razreshit-v-brandmauere.bat", "/povtor"],
                               cwd=here, env=wine.env, input=b"\r\n\r\n", stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=120)
            # Wine's cmd reads the script's Cyrillic in another code page (the
            # texts themselves are checked byte for byte in test_texts.cpp), so
            # the outcome is told by the Latin parts of the two messages.
            out = r.stdout.decode("utf-8", "replace")
            calls = read(os.path.join(log, "netsh.txt")).decode("utf-8").split("\r\n")
            assert len(calls) == 4 and calls[2].startswith("advfirewall firewall add rule name=") \
                and calls[2].endswith(" dir=in action=allow protocol=TCP localport=8081,8444 profile=any"), calls
            if exit_code == 0:
                assert r.returncode == 0, (r.returncode, out)
                assert "Wi-Fi" in out and "(netsh" not in out, out
            else:
                assert r.returncode == 1, (r.returncode, out)
                assert "Wi-Fi" not in out and "(netsh" in out and " 1). " in out, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--setup", required=True)
    ap.add_argument("--broken", required=True)
    ap.add_argument("--standin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--wine", required=True)
    ap.add_argument("--only", action="append", help="run this test alone (repeatable)")
    args = ap.parse_args()

    xvfb = Xvfb()
    wine = Wine(args.wine, args.work, xvfb.display)
    suite = Suite(args)
    passed = failed = 0
    try:
        wine.boot()
        names = ["test_cancel", "test_fatal_error", "test_full_run_then_update",
                 "test_firewall_script"]
        for name in args.only or names:
            t0 = time.monotonic()
            try:
                getattr(suite, name)(wine)
                passed += 1
                print("ok   %s (%.1fs)" % (name, time.monotonic() - t0), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s" % name, flush=True)
                traceback.print_exc()
            finally:
                wine.stop()  # also ends the launcher's window, which waits for a key
    finally:
        xvfb.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
