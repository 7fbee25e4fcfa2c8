#!/usr/bin/env bash
# Redraws the committed screenshots of tests/e2e/reference/ from a loopback build, under a
# compositing window manager so the overlay's transparency shows the game behind it.
# Usage: tests/e2e/refresh-references.sh <loopback-build-dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 0.5
  xcompmgr >/dev/null 2>&1 &
  sleep 0.5
  cd "$1"
  GLIMRA_UPDATE_REFERENCES=1 GLIMRA_BINARY="$2/src/main/glimra" WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    node --experimental-websocket --test --test-concurrency=1 tests/e2e/program/game.test.js
' _ "$root" "$build"
