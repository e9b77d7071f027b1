#!/bin/sh
# Database driver repair for the compare engine: installs the Qt SQL drivers it needs (SQLite and
# PostgreSQL) where they are missing. Started by 运行驱动补丁 in the engine manager.
set -e
missing=""
for p in libqt6sql6-sqlite libqt6sql6-psql; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  echo "数据库驱动已安装，无需修复"
  exit 0
fi
echo "安装数据库驱动:$missing"
if [ "$(id -u)" = 0 ]; then
  apt-get install -y $missing
else
  pkexec apt-get install -y $missing
fi
