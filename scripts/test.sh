#!/usr/bin/env bash
# Builds, then runs the whole test suite once, every test on both engines as data rows of its own:
# SQLite, and a throwaway PostgreSQL cluster that this script starts and always stops. Non-zero
# exit on any failure.
# With AGENCY_TEST_POSTGRESQL set (postgresql://user@host:port/postgres, a role that may create
# databases), the server rows use that server instead of a cluster of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
root=$PWD

cluster=""
cleanup() { if [ -n "$cluster" ]; then bash "$root/scripts/pg-cluster.sh" stop "$cluster"; fi; }
trap cleanup EXIT

if [ -z "${AGENCY_TEST_POSTGRESQL:-}" ]; then
  cluster=$(mktemp -d /tmp/agency-pg.XXXXXX)
  AGENCY_TEST_POSTGRESQL=$(bash "$root/scripts/pg-cluster.sh" start "$cluster")
  export AGENCY_TEST_POSTGRESQL
fi
echo "== SQLite and PostgreSQL (${AGENCY_TEST_POSTGRESQL%%\?*})"
cd build
ctest --output-on-failure -j"$(nproc)"
