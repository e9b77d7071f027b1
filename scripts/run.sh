#!/usr/bin/env bash
# Installs what is missing, builds lorvane, its answer-search helper seekpane and lvsetup, lays out
# build/bin as a program directory with a fresh local bank (first run only) and starts lorvane there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
LV_WITH_OFFICE=0 bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build" lorvane lvsetup seekpane
bin=$root/build/bin
"$bin/lvsetup"
cd "$bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting lorvane on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$bin/lorvane"
fi
exec "$bin/lorvane"
