#!/usr/bin/env bash
# test-summary.sh <logs-dir> [status]: one closing line over the suites' logs in that folder,
# "tests: <passed> passed, <failed> failed", each test counted once. A run whose status is
# not 0 but that counted no failing test (a suite that could not start) shows 1 failed.
# A suite that ctest ran is counted from ctest's own closing line alone: ctest shows the
# output of a failing test, and an end-to-end test's output carries its program's TAP
# totals, which are that one ctest test's. A suite without ctest (the page tests, node's
# runner) is counted from its TAP totals; a cancelled test counts as failed.
set -uo pipefail
logs="$1"
status="${2:-0}"
passed=0
failed=0
last_total() {  # last_total <log> <TAP key>: the last "# <key> N" of the log, else 0
  grep -E "^# $2 [0-9]+\$" "$1" | tail -n 1 | awk '{print $3}' | grep . || echo 0
}
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif grep -qE '^# pass [0-9]+$' "$log"; then
    passed=$((passed + $(last_total "$log" pass)))
    failed=$((failed + $(last_total "$log" fail) + $(last_total "$log" cancelled)))
  fi
done
[ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "tests: $passed passed, $failed failed"
