#!/usr/bin/env bash
# Installs what is missing, builds once, starts a private PostgreSQL server on loopback, runs
# every test suite, builds and checks the Debian package from that build, then runs the suites
# without windows again under AddressSanitizer and UndefinedBehaviorSanitizer, and finally each
# fuzz target of fuzz/ for a short fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON -DLV_GUI=OFF >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)"

eval "$(bash "$root/scripts/pg-test-server.sh" start)"
trap 'bash "$root/scripts/pg-test-server.sh" stop "$LV_PG_DIR"' EXIT

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$root/build" --output-on-failure -j2 || status=1
echo "== the Debian package: built from this build, installed into a scratch root, lintian =="
bash "$root/scripts/package.sh" "$root/build" || status=1
echo "== sanitizer build: suites without windows, leaks included =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j2 -L core || status=1
echo "== fuzz targets: readers of outside input =="
bash "$root/scripts/fuzz.sh" "$root/build-fuzz" || status=1
exit $status
