#!/usr/bin/env bash
# Runs one test suite by name. A suite whose folder is absent is reported as
# skipped; a suite that exists but finds no tests fails, loudly: an empty suite
# must never pass (or fail) unnoticed.
set -uo pipefail
cd "$(dirname "$0")/.."
name=${1:?suite name}
say() { printf '\n=== suite %s: %s\n' "$name" "$*"; }

# $1 = folder to search for *.test.mjs, $2 = time limit in ms. A test that
# hangs (an open handle, a poll loop that never stops) becomes a named failure
# instead of a stuck run. With every file in a process of its own, node applies
# the limit to each file as a whole, so it is sized for the slowest file.
node_suite() {
  mapfile -t files < <(find "$1" -name node_modules -prune -o -name '*.test.mjs' -print | sort)
  if [ ${#files[@]} -eq 0 ]; then say "FAILED: no *.test.mjs files under $1"; exit 1; fi
  say "node --test, ${#files[@]} files"
  node --test --test-concurrency="${TEST_JOBS:-1}" --test-timeout="$2" "${files[@]}"
}

case "$name" in
  server)
    say "pytest server/tests"
    python3 -m pytest -q server/tests
    rc=$?
    if [ $rc -eq 5 ]; then say "FAILED: pytest collected no tests"; exit 1; fi
    exit $rc ;;
  vermin)
    say "vermin: the hall server must run on Python 3.8"
    python3 -c 'import sys, vermin; sys.exit(vermin.main())' --target=3.8- --violations --no-tips --eval-annotations server/server.py ;;
  page)
    node_suite page 120000 ;;
  e2e)
    app=${APP_DIR:-build/app}
    [ -f "$app/index.html" ] || { say "FAILED: $app/index.html missing (run make build)"; exit 1; }
    node_suite e2e 900000 ;;
  installer)
    if [ ! -f installer/CMakeLists.txt ]; then say "skipped: installer/CMakeLists.txt not present yet"; exit 0; fi
    # Host unit tests, then setup.exe cross-compiled and run under Wine
    # (a private prefix in build/installer-host/wine), then its PE resources.
    say "cmake + ctest (host tests, Wine, PE checks)"
    cmake -S installer -B build/installer-host -DCMAKE_BUILD_TYPE=Release -DLIV_WINE_REQUIRED=ON >/dev/null &&
    cmake --build build/installer-host -j"$(nproc)" &&
    ctest --test-dir build/installer-host --output-on-failure --no-tests=error ;;
  *)
    say "unknown suite"; exit 2 ;;
esac
