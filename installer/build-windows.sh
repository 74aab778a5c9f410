#!/usr/bin/env bash
# Builds the Windows installer with mingw-w64: a 64-bit console program that
# carries the application folder, the icon and, when given, the official
# Python installer.
#
#   APP_DIR           application folder to carry (build/app, made by make build)
#   PYTHON_INSTALLER  the Python installer to carry (optional); refused unless
#                     it is the official python-3.15.2-amd64.exe
#   PYTHON_INSTALLER_CHECK=0  carry it unchecked (the tests' stand-ins)
#   OUT               the program to write (build/setup.exe)
#   WORK              folder for intermediate files (build/installer-win)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
abs() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$root/$1" ;; esac; }

app=$(abs "${APP_DIR:-build/app}")
out=$(abs "${OUT:-build/setup.exe}")
work=$(abs "${WORK:-build/installer-win}")
python_installer=${PYTHON_INSTALLER:-}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
windres=${MINGW_WINDRES:-x86_64-w64-mingw32-windres}

if [ -z "$(ls -A "$app" 2>/dev/null)" ]; then
  echo "build-windows.sh: the application folder $app is missing or empty (run make build)" >&2
  exit 1
fi
embed_python=()
if [ -n "$python_installer" ]; then
  python_installer=$(abs "$python_installer")
  [ -f "$python_installer" ] || { echo "build-windows.sh: PYTHON_INSTALLER $python_installer not found" >&2; exit 1; }
  if [ "${PYTHON_INSTALLER_CHECK:-1}" != 0 ]; then
    python3 "$here/tools/check_python_installer.py" "$python_installer" || exit 1
  fi
  embed_python=(--python "$python_installer")
fi
for tool in "$cxx" "$windres"; do
  command -v "$tool" >/dev/null || { echo "build-windows.sh: $tool not found (scripts/deps.sh installs mingw-w64)" >&2; exit 1; }
done

mkdir -p "$work" "$(dirname "$out")"
python3 "$here/tools/draw_icon.py" "$work/app.ico"
python3 "$here/tools/embed.py" --format pe --app "$app" --icon "$work/app.ico" \
  "${embed_python[@]}" --out "$work/gen"
cp "$here/res/setup.rc" "$here/res/setup.manifest" "$work/"
(cd "$work" && "$windres" -O coff -i setup.rc -o resources.o)

sources=(util.cpp driver.cpp python.cpp deploy.cpp shell.cpp platform_win32.cpp)
"$cxx" -std=c++20 -O2 -Wall -Wextra -static -s \
  -I "$here/src" -I "$work/gen" \
  "${sources[@]/#/$here/src/}" \
  "$work/gen/payload.cpp" "$work/gen/payload.S" "$work/resources.o" \
  -o "$out.tmp" -Wl,--subsystem,console
mv "$out.tmp" "$out"
if [ -n "$python_installer" ]; then carried="with the Python installer"; else carried="without the Python installer"; fi
echo "build-windows.sh: $out ($(du -h "$out" | cut -f1), $carried, from $app)"
