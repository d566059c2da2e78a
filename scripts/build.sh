#!/usr/bin/env bash
# Configures and builds into build/ (or $OMBRIX_BUILD_DIR). Extra arguments
# are ninja targets.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# ccache keys on relative paths below the checkout, so a fresh clone in
# another folder still finds earlier compilations.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
build="${OMBRIX_BUILD_DIR:-$here/build}"
jobs="${OMBRIX_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja ${OMBRIX_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$jobs" ${1:+--target "$@"}
