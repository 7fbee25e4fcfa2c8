#!/usr/bin/env bash
# sanitize.sh [asan] [tsan]: builds the unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan) and with ThreadSanitizer (build/tsan), runs every
# unit test of each build and says, per build, whether the sanitizers found anything. The
# system libraries (GLib, GIO, GTK, WebKit, fontconfig, libsoup's TLS stack, libsecret) are
# suppressed (scripts/sanitizers/); the project's own code never is. Not part of CI or of
# scripts/test.sh: each build runs several times slower than a plain one.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
supp="$root/scripts/sanitizers"
kinds=("$@")
[ "${#kinds[@]}" -gt 0 ] || kinds=(asan tsan)

# Tests that measure what a sanitizer changes by design, skipped there by name:
# - the bounded-memory save limits the child's address space and bounds its peak memory,
#   where ASan reserves terabytes of shadow and keeps freed blocks in quarantine.
skipped='^LargeFiles\.ASaveOverAHugeOrEndlessFileAnswersWithinBoundedMemory$'

if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$root/build/ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

# What a sanitizer prints when it finds something.
findings='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|ThreadSanitizer: reported'
status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
    tsan) flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
    *) echo "sanitize.sh: no sanitizer build called $kind (asan, tsan)" >&2; exit 2 ;;
  esac
  dir="$root/build/$kind"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DGLIMRA_SETTINGS_FILE="$root/context/settings/default.json" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null || exit 1
  # The build runs its own generators; what they leave at exit is no test's finding.
  ASAN_OPTIONS=detect_leaks=0 cmake --build "$dir" --parallel "$(nproc)" || exit 1

  log="$dir/sanitizer-tests.log"
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  TSAN_OPTIONS="suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:report_signal_unsafe=0" \
    ctest --test-dir "$dir" --output-on-failure -E "^e2e|$skipped" -j "$(nproc)" >"$log" 2>&1
  ran=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  if [ "$ran" -eq 0 ] && ! grep -qE "$findings" "$log"; then
    echo "$kind: ${summary:-no ctest summary}; the sanitizers found nothing (log: $log)"
  else
    status=1
    echo "$kind: ${summary:-no ctest summary}; see $log" >&2
    grep -E "$findings" "$log" | sort | uniq -c | sort -rn | head -n 20 >&2
    grep -E '^\s+[0-9]+ - .*\((Failed|SEGFAULT|Subprocess aborted|Timeout|Exception|Child aborted)\)' "$log" >&2
  fi
done
exit $status
