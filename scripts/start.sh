#!/usr/bin/env bash
# Installs what the launcher needs (scripts/packages.txt), builds the program with its backend
# module and web-process extension (no tests) and starts it. Without a display it runs the
# launcher under a virtual one and saves a screenshot of the main window instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh" packages.txt
GLIMRA_BUILD_TESTS=OFF "$root/scripts/build.sh" "$root/build/release" "$root/context/settings/default.json" glimra
program="$root/build/release/src/main/glimra"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
shot="${GLIMRA_SCREENSHOT:-$root/build/glimra-main-window.png}"
echo "No display found: running GLIMRA under Xvfb and saving a screenshot of its main window to $shot"
"$root/scripts/headless-screenshot.sh" "$program" "$shot"
