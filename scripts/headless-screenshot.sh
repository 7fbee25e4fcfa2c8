#!/usr/bin/env bash
# headless-screenshot.sh <program> <png>: runs the program under Xvfb on a session bus of its
# own, waits for its main window and for its page to be drawn, and saves a screenshot of the
# screen. Waits on what it sees, with limits for a slow, busy machine.
set -euo pipefail
program="$1"
shot="$2"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  program="$1"; shot="$2"
  openbox >/dev/null 2>&1 &
  home="$(mktemp -d)"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  # Software rendering: a virtual display has no GPU buffers to share. The web view draws
  # nothing without a session bus, and a private one keeps the run from any real keyring; no
  # accessibility bus, which would outlive the run. Nothing of the run writes to our output.
  dbus-run-session -- env WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$program" >"$home/log" 2>&1 &
  pid=$!
  # The program ends first; then its session ends its bus.
  stop() {
    pkill -TERM -P "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  fail() { echo "$1" >&2; tail -n 20 "$home/log" >&2; stop; exit 1; }

  give_up=$((SECONDS + 180))
  until xdotool search --name "^GLIMRA$" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || fail "GLIMRA ended before its window showed"
    [ "$SECONDS" -lt "$give_up" ] || fail "no GLIMRA window within 180 s"
    sleep 0.5
  done
  # An empty window is a few hundred colours; the drawn library, thousands.
  until import -window root "$shot" && [ "$(identify -format %k "$shot")" -gt 2000 ]; do
    kill -0 "$pid" 2>/dev/null || fail "GLIMRA ended before its page was drawn"
    [ "$SECONDS" -lt "$give_up" ] || fail "the page was not drawn within 180 s (the screenshot shows what was)"
    sleep 1
  done
  sleep 2  # the last pictures of the page arrive just after its first paint
  import -window root "$shot"
  stop
  echo "Screenshot saved: $shot"
' _ "$program" "$shot"
