#!/usr/bin/env bash
# Installs what the test suites need on a fresh Debian machine: Debian packages
# (only those missing), pinned pip packages and the npm packages of the lock file.
# Safe to run again: every step checks first and does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}   # "build": only what building the page and running the server need; "test": everything

# Installs the Debian packages of the given "command-or-file:package" items
# whose command or file is missing.
apt_missing() {
  local missing=() item path pkg
  for item in "$@"; do
    path=${item%%:*}; pkg=${item#*:}
    if [ "${path#/}" != "$path" ]; then [ -e "$path" ] && continue
    else command -v "$path" >/dev/null 2>&1 && continue
    fi
    missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "deps: installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Building the page and running the hall server: Node.js with npm, Python 3.
# Debian's nodejs is enough to build (18 on Debian 12, 20 on Debian 13); a
# newer one already there is kept.
apt_missing "node:nodejs" "npm:npm" "python3:python3"

npm_deps() {
  # reinstall when node_modules is missing or older than the lock file
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "deps: installing npm packages from package-lock.json"
    npm ci --no-audit --no-fund --loglevel=error
  fi
}
if [ "$mode" = build ]; then npm_deps; exit 0; fi

# The browser tests drive Chromium with playwright-core, which needs Node.js 20.
if ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  echo "deps: the browser tests need Node.js 20 or newer (playwright-core); this one is $(node --version)." >&2
  echo "deps: Debian 13 has it as the package nodejs; on Debian 12 install a Node.js 20 first." >&2
  exit 1
fi

# command-or-file to check -> Debian package that provides it
need=(
  "/usr/bin/chromium:chromium"
  "/usr/bin/x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix"
  "/usr/bin/x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64"
  "/usr/lib/wine/wine64:wine64"
  "/usr/bin/zbarimg:zbar-tools"
  "/usr/bin/openssl:openssl"
  "/usr/bin/curl:curl"
  "/usr/bin/zipinfo:unzip"
  "/usr/bin/xvfb-run:xvfb"
  "/usr/bin/xauth:xauth"
  "/usr/bin/xdotool:xdotool"
  "/usr/bin/cmake:cmake"
  "/usr/include/gtest/gtest.h:libgtest-dev"
  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fonts-dejavu-core"
  "/usr/bin/ffprobe:ffmpeg"
  "/usr/bin/pdftotext:poppler-utils"
)
apt_missing "${need[@]}"

# pip: only when a pinned package is missing or at another version
if ! python3 - <<'PY'
import sys
from importlib import metadata
ok = True
for line in open("requirements.txt", encoding="utf-8"):
    line = line.split("#")[0].strip()
    if not line:
        continue
    name, ver = line.split("==")
    try:
        ok &= metadata.version(name) == ver
    except metadata.PackageNotFoundError:
        ok = False
sys.exit(0 if ok else 1)
PY
then
  echo "deps: installing pip packages from requirements.txt"
  python3 -m pip --version >/dev/null 2>&1 || apt_missing "/usr/lib/python3/dist-packages/pip:python3-pip"
  extra=()
  if python3 -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))'; then
    # Debian's own Python refuses pip beside its packages: the pinned test tools go into the user's site
    extra=(--user --break-system-packages)
  fi
  python3 -m pip install -q --disable-pip-version-check "${extra[@]}" -r requirements.txt
fi

npm_deps
