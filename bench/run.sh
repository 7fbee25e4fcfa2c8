#!/usr/bin/env bash
# Builds the launcher and the benchmarks (Release) and prints every figure.
# Usage: bench/run.sh [build-dir]   (default: <repo>/../build-bench)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/../build-bench}"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" glimra dispatch_bench bare_window bare_roundtrip
# The flood runs a game window on a stand-in game page: a build with the loopback settings.
loopback="$build-loopback"
cmake -S "$repo" -B "$loopback" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGLIMRA_SETTINGS_FILE="$repo/context/settings/loopback.json" >/dev/null
ninja -C "$loopback" glimra

echo "machine: $(nproc) CPUs, $(uname -srm), load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1)"
echo

echo "== launcher page redraws (headless Chromium) =="
(cd "$repo/tests/page" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
CHROMIUM="${CHROMIUM:-/usr/bin/chromium}" node "$repo/bench/page/page_bench.js"
echo

echo "== in-process dispatch (Google Benchmark) =="
"$build/bench/dispatch/dispatch_bench" --benchmark_min_time=0.5
echo

export GLIMRA_BINARY="$build/src/main/glimra"
export BARE_WINDOW="$build/bench/startup/bare_window"
export BARE_ROUNDTRIP="$build/bench/bridge_roundtrip/bare_roundtrip"
export GLIMRA_LOOPBACK_BINARY="$loopback/src/main/glimra"
export WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a bash -c '
  set -e
  echo "== start-up =="
  node --experimental-websocket --no-warnings "'"$repo"'/bench/startup/startup_bench.js"
  echo
  echo "== bridge round trip =="
  node --experimental-websocket --no-warnings "'"$repo"'/bench/bridge_roundtrip/roundtrip_bench.js"
  echo
  echo "== host memory =="
  node --no-warnings "'"$repo"'/bench/memory/memory_bench.js"
  echo
  echo "== flood from a game page =="
  GLIMRA_BINARY="$GLIMRA_LOOPBACK_BINARY" node --experimental-websocket --no-warnings "'"$repo"'/bench/flood/flood_bench.js"
'
