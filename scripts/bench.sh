#!/usr/bin/env bash
# Runs every benchmark in bench/ and prints its table. Figures, never assertions.
set -uo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
rc=0
for f in bench/*.py bench/*.mjs bench/*.sh; do
  echo; echo "=== bench $(basename "$f")"
  case "$f" in
    *.py) python3 "$f" || rc=1 ;;
    *.mjs) node "$f" || rc=1 ;;
    *.sh) bash "$f" || rc=1 ;;
  esac
done
exit $rc
