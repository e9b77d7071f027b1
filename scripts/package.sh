#!/usr/bin/env bash
# Builds the Debian package from an existing build folder (default build/; only the packed
# programs are brought up to date, nothing else is compiled), installs it into a scratch root and
# checks what a school's IT person would: stripped programs, lvsetup of the installed programs
# linking the installed compare engine into a user's program directory with owner-only files, a
# valid desktop entry, and no error from lintian (where it is installed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/lv-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target packaged_programs -j"$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
rm -f "$build"/lorvane_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/lorvane_*.deb)
echo "package: $deb ($(du -h "$deb" | cut -f1))"

status=0
dpkg-deb -x "$deb" "$work/root"
prog="$work/root/usr/lib/lorvane"
for f in lorvane seekpane lvmath dupscan lvsetup; do
  if [ ! -x "$prog/$f" ]; then
    echo "missing from the package: $f"; status=1
  elif file -L "$prog/$f" | grep -q 'not stripped'; then
    echo "not stripped: $f"; status=1
  fi
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/lorvane.desktop" || status=1
fi
home="$work/home/lorvane"
LORVANE_HOME="$home" QT_QPA_PLATFORM=offscreen "$prog/lvsetup" >/dev/null || status=1
for f in dupscan lexicon.txt skipwords.txt dbfix.sh; do
  if [ "$(readlink -f "$home/$f")" != "$(readlink -f "$prog/$f")" ]; then
    echo "the program directory does not reach the installed $f"; status=1
  fi
done
for f in "$home:700" "$home/db:700" "$home/machine.key:600" "$home/db/db.sqlite:600"; do
  if [ "$(stat -c %a "${f%:*}")" != "${f##*:}" ]; then
    echo "readable by others: ${f%:*} ($(stat -c %a "${f%:*}"))"; status=1
  fi
done
if command -v lintian >/dev/null; then
  lintian --pedantic --fail-on error "$deb" || status=1
else
  echo "lintian is not installed: package not checked"
fi
exit $status
