#!/usr/bin/env bash
# A throwaway PostgreSQL server for the remote tests.
#
#   pg_server.sh start [--durable]
#                             starts a server in a fresh directory under /tmp and prints the
#                             shell lines that export DOVEK_PG_CONNINFO and DOVEK_PG_SERVER_DIR
#   pg_server.sh stop DIR     stops the server started in DIR and removes DIR
#   pg_server.sh halt DIR     stops the server started in DIR and keeps its data
#   pg_server.sh resume DIR   starts a halted server again, on the same socket
#
# The server listens on a Unix socket in its own directory only (no TCP port), so it never
# clashes with another server, not even one on the same port number. It trusts local
# connections, except for members of the role dovek_password_users, which must give their
# password (the tests make such roles to test logins with a password). Durability is off: the
# data is thrown away anyway. With --durable (for benchmarks) every commit reaches the disk, as a
# local file's does.
#
# Exit status of start: 0 started, 3 PostgreSQL is not installed, 1 it did not start (the
# server's log follows on the standard error stream). initdb and the server refuse to run as
# root, so under root they run as the user postgres that the package creates.
set -euo pipefail

port=55432
database=dovek_test

bin_directory() {
  local found
  found="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -n "$found" ] && [ -x "$found/initdb" ]; then
    echo "$found"
  elif command -v initdb >/dev/null 2>&1; then
    dirname "$(command -v initdb)"
  else
    return 1
  fi
}

# fail DIR MESSAGE: says what failed, shows the logs, removes what was made.
fail() {
  local dir="$1"
  echo "pg_server: $2" >&2
  for log in "$dir"/initdb.log "$dir"/server.log "$dir"/setup.log; do
    [ -f "$log" ] && tail -n 20 "$log" >&2
  done
  stop_server "$dir" >/dev/null 2>&1 || true
  exit 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# run_server BIN DIR [DURABILITY]: starts the server whose data is in DIR, waiting until it takes
# logins; DURABILITY holds its durability options (by default none: fsync off).
run_server() {
  as_owner "$1/pg_ctl" -D "$2/data" -l "$2/server.log" -w -t 30 \
    -o "-k $2 -p $port -c listen_addresses= ${3--c fsync=off -c full_page_writes=off} -c max_connections=300" \
    start >/dev/null 2>&1
}

check_directory() {
  # Only a directory this script made: never touch anything else.
  case "$1" in /tmp/dovek-pg.*) ;; *) echo "pg_server: not a server directory: $1" >&2; exit 2 ;; esac
}

start_server() {
  local bin dir durability="-c fsync=off -c full_page_writes=off"
  [ "${1:-}" = --durable ] && durability=""
  if ! bin="$(bin_directory)"; then
    echo "pg_server: PostgreSQL is not installed (no initdb found)" >&2
    exit 3
  fi
  # Short, and reachable by the user postgres: a socket path must stay under 107 bytes.
  dir="$(mktemp -d /tmp/dovek-pg.XXXXXX)"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || fail "$dir" "there is no user postgres to run the server as"
    chown postgres: "$dir"
  fi
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust --no-locale -E UTF8 --no-sync \
    >"$dir/initdb.log" 2>&1 || fail "$dir" "initdb failed"
  as_owner sh -c "printf '%s\n' 'local all +dovek_password_users scram-sha-256' \
    'local all all trust' >'$dir/data/pg_hba.conf'" || fail "$dir" "cannot write pg_hba.conf"
  run_server "$bin" "$dir" "$durability" || fail "$dir" "the server did not start"
  "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
    -c "CREATE DATABASE $database" -c "CREATE ROLE dovek_password_users NOLOGIN" \
    >"$dir/setup.log" 2>&1 || fail "$dir" "CREATE DATABASE failed"
  echo "export DOVEK_PG_CONNINFO='host=$dir port=$port dbname=$database user=postgres'"
  echo "export DOVEK_PG_SERVER_DIR='$dir'"
}

stop_server() {
  local dir="$1" bin
  check_directory "$dir"
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ] && bin="$(bin_directory)"; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

halt_server() {
  local dir="$1" bin
  check_directory "$dir"
  bin="$(bin_directory)" || exit 3
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1
}

resume_server() {
  local dir="$1" bin
  check_directory "$dir"
  bin="$(bin_directory)" || exit 3
  run_server "$bin" "$dir" || { tail -n 20 "$dir/server.log" >&2; exit 1; }
}

case "${1:-}" in
  start) start_server "${2:-}" ;;
  stop) stop_server "${2:?usage: pg_server.sh stop DIR}" ;;
  halt) halt_server "${2:?usage: pg_server.sh halt DIR}" ;;
  resume) resume_server "${2:?usage: pg_server.sh resume DIR}" ;;
  *)
    echo "usage: pg_server.sh start [--durable] | stop DIR | halt DIR | resume DIR" >&2
    exit 2
    ;;
esac
