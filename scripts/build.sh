#!/usr/bin/env bash
# build.sh <build-dir> [settings-file] [targets...]: configures and builds the launcher
# (everything, or only the named targets).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
settings="${2:-$root/context/settings/default.json}"
shift $(( $# < 2 ? $# : 2 ))
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_SETTINGS_FILE="$settings" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
