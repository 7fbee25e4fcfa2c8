#!/usr/bin/env bash
# Builds the Windows forms of the platform layer with mingw-w64 and runs their tests under
# Wine, on a virtual display (Wine's window station needs one).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
"$root/scripts/install-packages.sh" packages.txt packages-test.txt || exit 1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1

# A prefix of the run's own, made once and kept by one wineserver for the whole run.
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb-run -a bash -c '
  set -u
  wineboot -i >/dev/null 2>&1
  wineserver -p 60
  ctest --test-dir "$0" --output-on-failure -j "$(nproc)"
  status=$?
  wineserver -k 2>/dev/null
  exit $status
' "$build"
