#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (or the folder given as $1)
# and runs each for LV_FUZZ_SECONDS (default 30) seconds, two at a time, starting from its seed
# folder. An input that takes longer than LV_FUZZ_INPUT_SECONDS (default 10) counts as a hang.
# Further arguments name the targets to run (default: all). Exits non-zero when a target found a
# crash, a hang or a leak; the input is left in build-fuzz/fuzz-work/<target>/ and should become
# a seed and a regular test case. Without clang nothing is done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
shift || true
seconds=${LV_FUZZ_SECONDS:-30}
per_input=${LV_FUZZ_INPUT_SECONDS:-10}

clangxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clangxx" ]; then
  echo "fuzz: clang++ not found, fuzz targets not run"
  exit 0
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLV_FUZZ=ON -DLV_GUI=OFF -DLV_TESTS=OFF -DLV_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

run_one() {
  local name=$1 work=$build/fuzz-work/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/found"
  local args=(-max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$work/found/")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  # New inputs go to the work corpus; the seed folder in the repository is only read.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/fuzz/lsan.supp":print_suppressions=0 \
    "$build/bin/fuzz_$name" "${args[@]}" "$work/corpus" "$root/fuzz/seeds/$name" >"$work/log" 2>&1; then
    echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo '?') inputs)"
  else
    echo "fuzz $name: FAILED, input kept in $work/found/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|ALARM|.*Test unit written)' "$work/log" | head -n 20 || true
    return 1
  fi
}

# Two targets at a time: CI machines have two cores.
status=0
pids=()
for name in "${targets[@]}"; do
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  run_one "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
