#!/usr/bin/env bash
# Starts (or stops) a private PostgreSQL server for the tests on loopback, in a temporary folder,
# on a free port. "start" prints the export lines for the test environment:
#   eval "$(bash scripts/pg-test-server.sh start)"   ...   bash scripts/pg-test-server.sh stop "$LV_PG_DIR"
set -euo pipefail

pg_bin() {
  local d
  for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && { echo "$d"; return; }; done
  echo "pg-test-server: PostgreSQL server binaries not found" >&2; exit 1
}

as_owner() {
  # PostgreSQL refuses to run as root: run its tools as the postgres user.
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

case "${1:-}" in
start)
  bin=$(pg_bin)
  dir=$(mktemp -d /tmp/lv-pg.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
  password="lvtest-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "$password" > "$dir/pwfile"
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir/pwfile"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" --auth-host=scram-sha-256 \
    --auth-local=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
  port=$(free_port)
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200" start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "export LV_PG_DIR=$dir LV_PG_HOST=127.0.0.1 LV_PG_PORT=$port LV_PG_USER=postgres LV_PG_PASSWORD=$password"
  ;;
stop)
  dir=${2:-${LV_PG_DIR:-}}
  [ -n "$dir" ] && [ -d "$dir/data" ] || exit 0
  as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start | stop [dir]" >&2; exit 2 ;;
esac
