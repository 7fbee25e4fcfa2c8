#!/usr/bin/env bash
# Runs the game-window script tests in headless Chromium.
# They use the playwright-core that tests/page/package-lock.json pins.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pages="$(cd "$here/.." && pwd)"
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"

if [ ! -x "$CHROMIUM" ]; then
  echo "game-script tests: no Chromium at $CHROMIUM (apt-get install -y chromium)" >&2
  exit 1
fi

# npm ci when node_modules is missing or was installed from another lock file
# (the same stamp as tests/page/run.sh, so the two never install twice).
ensure_packages() {
  local dir="$1" stamp="$1/node_modules/.installed-lock.sha256" want
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

ensure_packages "$pages"

cd "$here"
exec node --test --test-timeout=600000 ./*.test.js
