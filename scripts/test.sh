#!/usr/bin/env bash
# Builds, then runs the whole test suite on both engines: once on SQLite, then once on a throwaway
# PostgreSQL cluster that this script starts and always stops. Non-zero exit on any failure.
# With AGENCY_TEST_POSTGRESQL set (postgresql://user@host:port/postgres, a role that may create
# databases), the second run uses that server instead of a cluster of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
root=$PWD

cluster=""
cleanup() { if [ -n "$cluster" ]; then bash "$root/scripts/pg-cluster.sh" stop "$cluster"; fi; }
trap cleanup EXIT

cd build
echo "== SQLite"
AGENCY_TEST_POSTGRESQL= ctest --output-on-failure -j"$(nproc)"

if [ -z "${AGENCY_TEST_POSTGRESQL:-}" ]; then
  cluster=$(mktemp -d /tmp/agency-pg.XXXXXX)
  AGENCY_TEST_POSTGRESQL=$(bash "$root/scripts/pg-cluster.sh" start "$cluster")
  export AGENCY_TEST_POSTGRESQL
fi
echo "== PostgreSQL: ${AGENCY_TEST_POSTGRESQL%%\?*}"
ctest --output-on-failure -j"$(nproc)"
