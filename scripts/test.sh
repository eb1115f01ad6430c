#!/usr/bin/env bash
# Builds, then runs the whole test suite; non-zero exit on any failure.
# With AGENCY_TEST_POSTGRESQL set (postgresql://user@host:port/postgres, a role that may create
# databases), the suite runs a second time against that PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
cd build
if [ -n "${AGENCY_TEST_POSTGRESQL:-}" ]; then
  AGENCY_TEST_POSTGRESQL= ctest --output-on-failure -j"$(nproc)"
  echo "== again on PostgreSQL: ${AGENCY_TEST_POSTGRESQL%%\?*}"
  ctest --output-on-failure -j"$(nproc)"
else
  ctest --output-on-failure -j"$(nproc)"
fi
