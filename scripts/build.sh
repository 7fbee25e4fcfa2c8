#!/usr/bin/env bash
# build.sh <build-dir> [settings-file] [targets...]: configures and builds the launcher
# (everything, or only the named targets). GLIMRA_BUILD_TESTS=OFF leaves the tests and benchmarks
# out of the configuration, so that it needs none of their packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
settings="${2:-$root/context/settings/default.json}"
shift $(( $# < 2 ? $# : 2 ))
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_SETTINGS_FILE="$settings" \
      -DBUILD_TESTING="${GLIMRA_BUILD_TESTS:-ON}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
