#!/bin/sh
# A throw-away PostgreSQL server for the tests: Debian's initdb and pg_ctl,
# a cluster in DIR, reachable only through a Unix socket in DIR/socket.
#   postgres-test-server.sh start DIR   prints nothing; fails when the server does not start
#   postgres-test-server.sh stop DIR    stops it and removes DIR
# PostgreSQL refuses to run as root: as root the server runs as nobody.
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

case $action in
  start)
    [ -x "$bin/initdb" ] || { echo "postgres-test-server: no $bin/initdb (Debian: postgresql)" >&2; exit 1; }
    # A server left by an earlier run that was cut short.
    [ -f "$dir/data/postmaster.pid" ] && as_server "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    mkdir -p "$dir/socket"
    [ "$(id -u)" = 0 ] && chown -R nobody "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir/socket -c fsync=off -c max_connections=40" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: postgres-test-server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
