#!/usr/bin/env bash
# Builds every program and test suite into build/ (or the folder given as $1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
