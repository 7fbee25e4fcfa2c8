#!/usr/bin/env bash
# The test command's closing line counts each test once, from logs shaped as its suites write them.
set -uo pipefail
summary="$(cd "$(dirname "$0")/../.." && pwd)/scripts/test-summary.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

ctest_log() {  # ctest_log <file> <total> <failed> [output of the failing test]
  {
    printf '    Start 1: first\n1/%s Test #1: first ....   Passed    0.10 sec\n' "$2"
    [ -z "${4:-}" ] || printf '%s\n' "$4"
    printf '\n%s%% tests passed, %s tests failed out of %s\n' "$(( ($2 - $3) * 100 / $2 ))" "$3" "$2"
  } > "$1"
}
tap_log() {  # tap_log <file> <pass> <fail> <cancelled>
  printf 'ok 1 - a file\n# tests %s\n# suites 0\n# pass %s\n# fail %s\n# cancelled %s\n# skipped 0\n# todo 0\n' \
    "$(($2 + $3 + $4))" "$2" "$3" "$4" > "$1"
}
# The TAP totals an end-to-end program prints, which ctest shows only when that test fails.
e2e_output=$'TAP version 13\nnot ok 7 - the overlay opens\n1..12\n# tests 12\n# pass 11\n# fail 1\n# cancelled 0'

check() {  # check <case> <status> <want>: the logs in $scratch/<case>
  local got
  got="$("$summary" "$scratch/$1" "$2")"
  if [ "$got" != "$3" ]; then
    echo "$1: got \"$got\", want \"$3\"" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$scratch"/{all-pass,one-e2e-fails,page-fails,page-cancelled,failed-before-counting,nothing}
ctest_log "$scratch/all-pass/unit.log" 404 0
ctest_log "$scratch/all-pass/e2e.log" 12 0
tap_log "$scratch/all-pass/page.log" 301 0 0
check all-pass 0 "tests: 717 passed, 0 failed"

ctest_log "$scratch/one-e2e-fails/unit.log" 404 0
ctest_log "$scratch/one-e2e-fails/e2e.log" 12 1 "$e2e_output"
tap_log "$scratch/one-e2e-fails/page.log" 301 0 0
check one-e2e-fails 1 "tests: 716 passed, 1 failed"

ctest_log "$scratch/page-fails/unit.log" 404 0
tap_log "$scratch/page-fails/page.log" 299 2 0
check page-fails 1 "tests: 703 passed, 2 failed"

tap_log "$scratch/page-cancelled/page.log" 300 0 1
check page-cancelled 1 "tests: 300 passed, 1 failed"

# A suite that could not start leaves no totals; the run still failed.
ctest_log "$scratch/failed-before-counting/unit.log" 404 0
echo "tests/page/run.sh is missing: the page tests cannot run" > "$scratch/failed-before-counting/page.log"
check failed-before-counting 1 "tests: 404 passed, 1 failed"
check nothing 0 "tests: 0 passed, 0 failed"

[ "$failures" -eq 0 ] && echo "test command summary: every case counted as it should"
exit $((failures > 0))
