#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds into build/:
# the targets named as arguments (scripts/run.sh: agency agencydb), or everything (the tests and the
# benchmarks too). Idempotent: quiet when everything is in place; when there is something to build it
# says so, and on a terminal shows the build's progress line.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libsodium-dev libxlsxwriter-dev libicu-dev
  fonts-noto-cjk fonts-hanazono fonts-babelstone-han qt6-translations-l10n
  sqlite3 libsqlite3-dev
  postgresql postgresql-client libpq-dev python3
  poppler-utils
  rime-data-luna-pinyin libopencc-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="${AGENCY_BUILD_DIR:-build}" # another build directory for scripts/bench.sh
targets=("$@")
what="${targets[*]:-the program, the admin command, the tests and the benchmarks}"
first=""
if [ ! -f "$build/build.ninja" ]; then
  first=1
  echo "Configuring the build in $build/ ..."
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
target_args=()
if ((${#targets[@]})); then target_args=(--target "${targets[@]}"); fi
# The steps ninja would run; none: nothing to say.
steps=$(cmake --build "$build" "${target_args[@]}" -- -n 2>/dev/null | grep -c '^\[' || true)
counted="$steps steps"
if [ "$steps" -eq 1 ]; then counted="1 step"; fi
if [ -n "$first" ] && ((${#targets[@]})); then
  echo "Building $what for the first time ($counted; about a minute on four cores, three on one) ..."
elif [ -n "$first" ]; then
  echo "Building $what for the first time ($counted; about two minutes on four cores, six on one) ..."
elif [ "$steps" -gt 0 ]; then
  echo "Building $what ($counted) ..."
fi
if [ "$steps" -gt 0 ] && [ -t 1 ]; then
  cmake --build "$build" "${target_args[@]}" # ninja keeps its progress on one line of the terminal
else
  cmake --build "$build" "${target_args[@]}" -- --quiet 2>&1 | grep -v '^ninja: no work to do' || true
  test "${PIPESTATUS[0]}" -eq 0
fi
