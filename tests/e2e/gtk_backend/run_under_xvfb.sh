#!/bin/sh
# Runs a program on a fresh virtual display with a window manager, as a desktop would.
# Usage: run_under_xvfb.sh PROGRAM [ARGS...]
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  for i in $(seq 1 50); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
  "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status
' run_under_xvfb "$@"
