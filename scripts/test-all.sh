#!/usr/bin/env bash
# Runs every suite, even after a failure, and ends with one summary line per suite.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
for s in vermin server page e2e installer; do
  scripts/suite.sh "$s" || failed+=("$s")
done
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== make test: FAILED suites: ${failed[*]}"; exit 1
fi
echo "=== make test: all suites passed"
