#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, where missing.
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins ccache libqt6sql6-sqlite libqt6sql6-psql
  qt6-webengine-dev qt6-charts-dev qt6-translations-l10n libsodium-dev libsqlite3-dev libxlsxwriter-dev libminizip-dev libxcb1-dev postgresql postgresql-client fonts-wqy-zenhei
  xvfb xauth python3 imagemagick clang-14 libclang-rt-14-dev
  qt6-svg-dev libwmf-bin emf2svg gsfonts pandoc libjs-mathjax fonts-mathjax lintian desktop-file-utils)
[ "${LV_WITH_OFFICE:-1}" = 1 ] && packages+=(libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
