#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on loopback for the cloud backend's tests.
#
#   scripts/pg-cluster.sh start   starts it (or finds it running) and prints its
#                                 postgresql:// URL on standard output
#   scripts/pg-cluster.sh stop    stops it and removes its folder
#
# The cluster lives in $MENSARO_PG_DIR (default /tmp/mensaro-pg-<uid>), listens
# only on 127.0.0.1 on a free port, trusts loopback connections and holds one
# database, mensaro_test. PostgreSQL refuses to run as root, so under root the
# server runs as the `postgres` user.
set -euo pipefail

dir="${MENSARO_PG_DIR:-/tmp/mensaro-pg-$(id -u)}"
data="$dir/data"
database=mensaro_test

bindir=""
for candidate in /usr/lib/postgresql/*/bin; do
  [ -x "$candidate/initdb" ] && bindir="$candidate"
done
if [ -z "$bindir" ]; then
  bindir="$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")"
fi
if [ ! -x "$bindir/initdb" ]; then
  echo "pg-cluster: PostgreSQL server programs (initdb, pg_ctl) not found" >&2
  exit 1
fi

# Runs a server program as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  local port
  for port in $(seq 54320 54419); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

url() { echo "postgresql://postgres@127.0.0.1:$(cat "$dir/port")/$database"; }

running() { [ -f "$dir/port" ] && as_owner "$bindir/pg_ctl" status -D "$data" >/dev/null 2>&1; }

start() {
  if running; then
    url
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir/socket"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres: "$dir"; fi
  as_owner "$bindir/initdb" -D "$data" -A trust -U postgres -E UTF8 --locale=C --no-sync \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  local port
  port=$(free_port) || { echo "pg-cluster: no free port" >&2; exit 1; }
  as_owner "$bindir/pg_ctl" start -D "$data" -w -t 60 -l "$dir/server.log" \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c max_connections=200" \
    >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  as_owner "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
    -c "CREATE DATABASE $database" >/dev/null
  url
}

stop() {
  if [ -d "$data" ]; then
    as_owner "$bindir/pg_ctl" stop -D "$data" -m fast -w >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
