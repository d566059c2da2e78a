#!/usr/bin/env bash
# Sets up, builds and runs every test. Fails when a test fails or none ran.
# Each step's time is printed as it ends ("== took: STEP N s"), and the
# whole command's at the end, so that the cost of a change to the build or
# the tests shows in every run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# ccache keys on relative paths below the checkout, so a fresh clone in
# another folder still finds earlier compilations.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
took() { echo "== took: $1 $((SECONDS - step_start)) s"; step_start=$SECONDS; }
step_start=$SECONDS
bash "$here/scripts/setup.sh"
took setup
bash "$here/scripts/build.sh"
took build
build="${OMBRIX_BUILD_DIR:-$here/build}"
cd "$build"
# Tests must not touch the user's own configuration.
export XDG_CONFIG_HOME="$build/test-home/config"
export XDG_STATE_HOME="$build/test-home/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
# GUI tests need a display; everything runs under one Xvfb server.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --no-tests=error -j "${OMBRIX_TEST_JOBS:-2}" "$@"
took tests
for extra in "$here"/scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra")"
  bash "$extra"
  took "$(basename "$extra" .sh)"
done
echo "== took: all $SECONDS s"
