#!/usr/bin/env bash
# Builds the program and the admin command (not the tests and benchmarks), creates the database the
# alias AGENCYDB names on first use, then starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh agency agencydb

alias_text="${AGENCYDB:-}"
case "$alias_text" in
  postgresql://*|postgres://*)
    # A server database is created by its administrator; agencydb init creates the tables.
    if ! build/bin/agencydb check >/dev/null 2>&1; then
      build/bin/agencydb init
    fi
    ;;
  *)
    file="${alias_text#sqlite:}"
    if [ -z "$file" ]; then file="${XDG_DATA_HOME:-$HOME/.local/share}/agency/agencydb.sqlite3"; fi
    if [ ! -f "$file" ]; then
      echo "第一次使用：建立数据库 $file"
      build/bin/agencydb init
    fi
    ;;
esac

exec build/bin/agency "$@"
