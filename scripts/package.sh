#!/usr/bin/env bash
# Builds the Debian package from an existing build folder (default build/, nothing is compiled
# again), installs it into a scratch root and checks what a school's IT person would: lvsetup of the
# installed programs links the installed compare engine into a user's program directory, the
# desktop entry validates, and lintian (where installed) reports no error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/lv-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -f "$build"/lorvane_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/lorvane_*.deb)
echo "package: $deb"

status=0
dpkg-deb -x "$deb" "$work/root"
prog="$work/root$(dirname "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '/lvsetup$' | sed 's/^\.//')")"
for f in lorvane seekpane dupscan lvsetup; do
  if file -L "$prog/$f" | grep -q 'not stripped'; then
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
if [ "$(stat -c %a "$home/machine.key")" != 600 ] || [ "$(stat -c %a "$home/db/db.sqlite")" != 600 ] \
   || [ "$(stat -c %a "$home")" != 700 ]; then
  echo "the program directory is readable by others"; status=1
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || status=1
else
  echo "lintian is not installed: package not checked"
fi
exit $status
