#!/usr/bin/env bash
# headless-screenshot.sh <program> <png>: runs the program under Xvfb, waits for its main
# window and saves a screenshot of the screen.
set -euo pipefail
program="$1"
shot="$2"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  program="$1"; shot="$2"
  openbox >/dev/null 2>&1 &
  home="$(mktemp -d)"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  # Software rendering: a virtual display has no GPU buffers to share.
  WEBKIT_DISABLE_DMABUF_RENDERER=1 XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$program" &
  pid=$!

  for _ in $(seq 1 100); do
    if xdotool search --name "^GLIMRA$" >/dev/null 2>&1; then break; fi
    sleep 0.2
  done
  sleep 4
  import -window root "$shot"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "Screenshot saved: $shot"
' _ "$program" "$shot"
