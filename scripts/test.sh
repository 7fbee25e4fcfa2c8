#!/usr/bin/env bash
# Installs what the tests need, builds the launcher twice (release settings, and loopback
# settings for the end-to-end tests) and runs every test: unit, end-to-end and page tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh"

"$root/scripts/build.sh" "$root/build/release"
"$root/scripts/build.sh" "$root/build/loopback" "$root/context/settings/loopback.json"

status=0
ctest --test-dir "$root/build/release" --output-on-failure -E '^e2e' -j "$(nproc)" || status=1
ctest --test-dir "$root/build/loopback" --output-on-failure -R '^e2e' || status=1
if [ -x "$root/tests/page/run.sh" ]; then
  "$root/tests/page/run.sh" || status=1
fi
exit $status
