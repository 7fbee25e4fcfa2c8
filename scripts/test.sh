#!/usr/bin/env bash
# Installs what the launcher and the tests need (scripts/packages.txt and packages-test.txt),
# builds everything twice (release settings, and loopback settings for the end-to-end tests)
# and runs every test: unit, Windows forms under Wine, end-to-end and page tests.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh" packages.txt packages-test.txt || exit 1

# The test servers listen on fixed loopback ports (47800-48999). Where this run may, it keeps
# the system from giving those ports to outgoing connections as their local ports, which made a
# listen fail now and then.
reserved=/proc/sys/net/ipv4/ip_local_reserved_ports
if [ -w "$reserved" ] && ! grep -q '47800-48999' "$reserved"; then
  current="$(cat "$reserved")"
  echo "${current:+$current,}47800-48999" > "$reserved" || echo "could not reserve the test ports" >&2
fi

# The two builds differ in a few files only: a compiler cache of this tree's own (in build/)
# compiles the rest once, where a machine has few cores to build with.
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$root/build/ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

"$root/scripts/build.sh" "$root/build/release" || exit 1
# Built whole, so that its plain ctest (unit tests with the loopback settings too) passes as well.
"$root/scripts/build.sh" "$root/build/loopback" "$root/context/settings/loopback.json" || exit 1

logs="$root/build/test-logs"
mkdir -p "$logs"
rm -f "$logs"/*.log  # the summary counts this run's suites only
status=0
run() {  # run <log-name> <command...>: runs a suite, keeping its output for the summary
  local name="$1"
  shift
  "$@" 2>&1 | tee "$logs/$name.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
}

run unit ctest --test-dir "$root/build/release" --output-on-failure -E '^e2e' -j "$(nproc)"
run unit-loopback ctest --test-dir "$root/build/loopback" --output-on-failure -E '^e2e' -j "$(nproc)"
# The Windows forms of the platform layer, cross-built and run under Wine.
run windows "$root/scripts/test-windows.sh" "$root/build/windows"
# A build that registered no end-to-end test, or a checkout without the page runner, fails:
# neither suite may pass by not running.
run e2e ctest --test-dir "$root/build/loopback" --output-on-failure -R '^e2e' --no-tests=error
if [ -x "$root/tests/page/run.sh" ]; then
  run page "$root/tests/page/run.sh"
else
  echo "tests/page/run.sh is missing: the page tests cannot run" | tee "$logs/page.log" >&2
  status=1
fi

# One closing line over every suite.
"$root/scripts/test-summary.sh" "$logs" "$status"
exit $status
