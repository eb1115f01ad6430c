#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the test suite: a temporary data directory, a free port on
# 127.0.0.1 and a socket directory of its own. Run as a non-root user when started as root, since
# the server refuses to run as root.
#   scripts/pg-cluster.sh start DIR   prints the URL of the administration database
#   scripts/pg-cluster.sh stop DIR
set -euo pipefail
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case $cmd in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
  # The cluster sorts text as a Chinese office's server would (by sound, through ICU), so that a
  # database that depended on the server's order, rather than code point order, shows it.
  as_owner "$bin/initdb" -D "$dir/data" -U agency --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
    --locale-provider=icu --icu-locale=zh >"$dir/initdb.log" 2>&1
  # One role must give a password, so that a refused login can be tested.
  { echo "host all agency_login 127.0.0.1/32 scram-sha-256"; cat "$dir/data/pg_hba.conf"; } >"$dir/hba"
  as_owner cp "$dir/hba" "$dir/data/pg_hba.conf"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null
  "$bin/psql" -X -q -h 127.0.0.1 -p "$port" -U agency -d postgres \
    -c "CREATE ROLE agency_login LOGIN PASSWORD 'agency-login-pw'" >/dev/null
  echo "postgresql://agency@127.0.0.1:$port/postgres"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
esac
