#!/usr/bin/env bash
# Builds into build/ (or the folder given as $1); further arguments name the targets to build
# (default: every program, test suite and benchmark).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
