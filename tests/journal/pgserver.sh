#!/usr/bin/env bash
# A throw-away PostgreSQL 15 server for tests, in a folder of the caller's choosing.
#   pgserver.sh start DIR     makes the cluster, starts it on a free port of 127.0.0.1, creates the
#                             database korvanelith, the teacher's role kv_teacher (its owner) and
#                             the pupils' role kv_pupil; prints the port
#   pgserver.sh stop DIR      stops it (the cluster stays)
#   pgserver.sh restart DIR   starts it again on the same port
#   pgserver.sh psql DIR SQL  runs SQL as the superuser in korvanelith
#   pgserver.sh remove DIR    stops it and removes DIR
# Passwords: kv_teacher / teacher-secret, kv_pupil / pupil-secret. Room for a hundred pupils at
# once and the teacher (max_connections=150). The server refuses to run as
# root, so under root it runs as the postgres account the Debian package creates.
# With KV_PG_OWNER set to a process id at start, the server and its folder are removed once that
# process has ended, so a test that crashes leaves no server behind.
set -euo pipefail

BIN=/usr/lib/postgresql/15/bin
cmd=${1:?command}
dir=${2:?folder}
pg="$dir/pg"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

superuser_psql() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$pg/sock" -p "$(cat "$pg/port")" -U postgres "$@"
}

start_server() {
  as_owner "$BIN/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 \
    -o "-p $(cat "$pg/port") -k $pg/sock -c listen_addresses=127.0.0.1 -c max_connections=150" start >/dev/null || {
    echo "pgserver: the server did not start:" >&2
    tail -n 20 "$pg/server.log" >&2 || true
    exit 1
  }
}

case "$cmd" in
start)
  [ -x "$BIN/initdb" ] || { echo "pgserver: $BIN/initdb is missing (package postgresql-15)" >&2; exit 1; }
  mkdir -p "$pg/sock"
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "pgserver: no postgres account to run the server as" >&2; exit 1; }
    chown -R postgres "$pg"
    runuser -u postgres -- test -w "$pg" || {
      echo "pgserver: the postgres account cannot reach $pg: its parent folders need o+x" >&2
      exit 1
    }
  fi
  as_owner "$BIN/initdb" -D "$pg/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 || {
    echo "pgserver: initdb failed:" >&2
    tail -n 20 "$dir/initdb.log" >&2
    exit 1
  }
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
    >"$pg/port"
  start_server
  superuser_psql -d postgres -c "CREATE ROLE kv_teacher LOGIN PASSWORD 'teacher-secret'" \
    -c "CREATE ROLE kv_pupil LOGIN PASSWORD 'pupil-secret'" \
    -c "CREATE DATABASE korvanelith OWNER kv_teacher" \
    -c "REVOKE ALL ON DATABASE korvanelith FROM PUBLIC" \
    -c "GRANT CONNECT ON DATABASE korvanelith TO kv_teacher, kv_pupil"
  if [ -n "${KV_PG_OWNER:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 2; done; exec bash "$2" remove "$3"' \
      _ "$KV_PG_OWNER" "$(realpath "$0")" "$dir" </dev/null >/dev/null 2>&1 &
  fi
  cat "$pg/port"
  ;;
stop)
  as_owner "$BIN/pg_ctl" -D "$pg/data" -w -t 60 -m fast stop >/dev/null
  ;;
restart)
  start_server
  ;;
psql)
  superuser_psql -d korvanelith -At -c "${3:?SQL}"
  ;;
remove)
  if [ -f "$pg/data/postmaster.pid" ]; then
    as_owner "$BIN/pg_ctl" -D "$pg/data" -w -t 60 -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "pgserver: unknown command $cmd" >&2
  exit 1
  ;;
esac
