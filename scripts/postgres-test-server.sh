#!/bin/sh
# A throw-away PostgreSQL server for the tests: Debian's initdb and pg_ctl,
# reachable only through a Unix socket at DIR/socket.
#   postgres-test-server.sh start DIR   prints nothing; fails when the server does not start
#   postgres-test-server.sh stop DIR    stops it and removes DIR
# PostgreSQL refuses to run as root: as root the server runs as nobody, and
# its cluster lives in a folder of its own under the temporary folder, since
# the build folder may sit where nobody cannot enter (a checkout in /root).
# DIR/server links to that folder and DIR/socket to its socket folder; a
# start removes whatever an earlier run that was cut short left there.
set -eu
action=${1:?start or stop}
dir=${2:?folder}
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}

as_server() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

# Stops the server of an earlier start in DIR, if any, and removes its folders.
clear_dir() {
  server=$(readlink "$dir/server" 2>/dev/null || true)
  if [ -n "$server" ] && [ -f "$server/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$server/data" -m "$1" -w -t 60 stop >/dev/null 2>&1 || true
  fi
  case $server in
    "${TMPDIR:-/tmp}"/zubcal-postgres.*) rm -rf "$server" ;;
  esac
  rm -rf "$dir"
}

case $action in
  start)
    [ -x "$bin/initdb" ] || { echo "postgres-test-server: no $bin/initdb (Debian: postgresql)" >&2; exit 1; }
    clear_dir immediate
    mkdir -p "$dir"
    server=$(mktemp -d "${TMPDIR:-/tmp}/zubcal-postgres.XXXXXX")
    ln -s "$server" "$dir/server"
    ln -s "$server/socket" "$dir/socket"
    mkdir "$server/socket"
    [ "$(id -u)" = 0 ] && chown -R nobody "$server"
    as_server "$bin/initdb" -D "$server/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    as_server "$bin/pg_ctl" -D "$server/data" -l "$server/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $server/socket -c fsync=off -c max_connections=40" start >/dev/null ||
      { cat "$server/server.log" >&2; exit 1; }
    ;;
  stop)
    clear_dir fast
    ;;
  *)
    echo "usage: postgres-test-server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
