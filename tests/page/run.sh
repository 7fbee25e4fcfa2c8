#!/usr/bin/env bash
# Runs the launcher page's browser tests in headless Chromium.
#   tests/page/run.sh               all page tests
#   tests/page/run.sh --reference   rewrite the reference screenshot instead
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"

if [ ! -x "$CHROMIUM" ]; then
  echo "page tests: no Chromium at $CHROMIUM (apt-get install -y chromium)" >&2
  exit 1
fi

# npm ci when node_modules is missing or was installed from another lock file.
ensure_packages() {
  local dir="$1" stamp="$1/node_modules/.installed-lock.sha256" want
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

ensure_packages "$here"
# The picture generator is run by a test that checks the committed pictures.
ensure_packages "$repo/tools/gen_pictures"

cd "$here"
if [ "${1:-}" = "--reference" ]; then
  exec node make-reference.js
fi
# The launcher page, then the game windows' page scripts.
# Half the cores: each test file drives its own Chromium, and a crowded machine times out.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
exec node --test --test-concurrency="$jobs" --test-timeout=600000 ./*.test.js ./game-scripts/*.test.js
