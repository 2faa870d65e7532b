#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on loopback for the cloud backend's tests.
#
#   scripts/pg-cluster.sh start   starts it (or finds it running) and prints the
#                                 owner's postgresql:// URL on standard output
#   scripts/pg-cluster.sh env     prints `export` lines for a shell to eval:
#                                 MENSARO_TEST_PG_URL, PGPASSFILE, MENSARO_TEST_PG_CA
#   scripts/pg-cluster.sh stop    stops it and removes its folder
#
# The cluster lives in $MENSARO_PG_DIR (default /tmp/mensaro-pg-<uid>), listens
# only on 127.0.0.1 on a free port and holds one database, mensaro_test. Every
# login needs its password (SCRAM-SHA-256), so a member role cannot simply
# connect as the owner. The owner's random password is in $dir/pgpass (mode
# 0600, libpq's password-file format); the printed URL names that file in its
# `passfile` parameter, so it works as it is (or export PGPASSFILE=$dir/pgpass).
# TLS is on, with a certificate for 127.0.0.1 and localhost signed by a CA made
# for this cluster ($dir/tls/ca.crt): `sslmode=verify-full&sslrootcert=…` works.
# PostgreSQL refuses to run as root, so under root the server runs as the
# `postgres` user.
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

url() { echo "postgresql://postgres@127.0.0.1:$(cat "$dir/port")/$database?passfile=$dir/pgpass"; }

# A CA of the cluster's own and a server certificate it signs; the CA's key is
# thrown away once used.
make_certificates() {
  local tls="$dir/tls"
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=mensaro test cluster CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" >/dev/null 2>&1
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 30 -extfile "$tls/server.ext" -out "$tls/server.crt" >/dev/null 2>&1
  rm -f "$tls/ca.key" "$tls/server.csr" "$tls/server.ext" "$tls/ca.srl"
  chmod 0600 "$tls/server.key"
  chmod 0644 "$tls/ca.crt" "$tls/server.crt"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres: "$tls"; fi
}

running() { [ -f "$dir/port" ] && as_owner "$bindir/pg_ctl" status -D "$data" >/dev/null 2>&1; }

start() {
  if running; then
    url
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir/socket"
  chmod 0700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres: "$dir"; fi
  local password
  password=$(openssl rand -hex 24)
  # initdb reads the owner's password from a file the server's user can read.
  (umask 077; printf '%s\n' "$password" >"$dir/initdb-password")
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir/initdb-password"; fi
  as_owner "$bindir/initdb" -D "$data" -A scram-sha-256 --pwfile="$dir/initdb-password" -U postgres \
    -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/initdb-password"
  make_certificates
  local port
  port=$(free_port) || { echo "pg-cluster: no free port" >&2; exit 1; }
  (umask 077; printf '*:%s:*:postgres:%s\n' "$port" "$password" >"$dir/pgpass")
  as_owner "$bindir/pg_ctl" start -D "$data" -w -t 60 -l "$dir/server.log" \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c max_connections=200 \
        -c ssl=on -c ssl_cert_file=$dir/tls/server.crt -c ssl_key_file=$dir/tls/server.key" \
    >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  PGPASSFILE="$dir/pgpass" "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
    -c "CREATE DATABASE $database" >/dev/null
  url
}

env_lines() {
  running || { echo "pg-cluster: not running" >&2; exit 1; }
  echo "export MENSARO_TEST_PG_URL='$(url)'"
  echo "export PGPASSFILE='$dir/pgpass'"
  echo "export MENSARO_TEST_PG_CA='$dir/tls/ca.crt'"
}

stop() {
  if [ -d "$data" ]; then
    as_owner "$bindir/pg_ctl" stop -D "$data" -m fast -w >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  env) env_lines ;;
  stop) stop ;;
  *) echo "usage: $0 start|env|stop" >&2; exit 2 ;;
esac
