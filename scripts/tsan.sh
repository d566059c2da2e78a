#!/usr/bin/env bash
# Builds the suites whose code runs on several threads with ThreadSanitizer
# in build-tsan/ and runs them; fails on the first data race or lock-order
# inversion. Not part of the test command (the extra build does not fit its
# time budget): run it before ending work that touches threads.
#
# Suites are named by their CTest label (the tests/ folder name): by default
# the engine, the Enttec interface, the device model, the panels' line work
# (basic_func) and every GUI suite.
# OMBRIX_TSAN_SUITES names another list ("enttec" alone while iterating); a
# suite whose name starts with "gui" switches the GUI build on, builds the
# edition executables and runs under Xvfb. Races inside GTK's own libraries
# are suppressed in tsan.supp.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
build="${OMBRIX_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${OMBRIX_JOBS:-2}"
read -r -a suites <<< "${OMBRIX_TSAN_SUITES:-engine enttec device basic_func gui_panels gui_spine gui_main gui_fixtures gui_dmx gui_table}"

gui=OFF
for s in "${suites[@]}"; do
  [[ "$s" == gui* ]] && gui=ON
done
cmake -S "$here" -B "$build" -G Ninja -DOMBRIX_TSAN=ON -DOMBRIX_BUILD_GUI="$gui" -DOMBRIX_BUILD_TESTS=ON >/dev/null
# Some suites run the simulator and the CLI as child processes.
targets=(ombrix-sim ombrix-cli)
for s in "${suites[@]}"; do targets+=("test_$s"); done
# GUI suites also start the edition executables.
if [ "$gui" = ON ]; then targets+=(OmbrixTool OmbrixTool-manufacturing OmbrixTool-engineering); fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

labels="^($(IFS='|'; echo "${suites[*]}"))\$"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp}"
export XDG_CONFIG_HOME="$build/test-home/config"
export XDG_STATE_HOME="$build/test-home/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
cd "$build"
run=(ctest --output-on-failure --no-tests=error -j "${OMBRIX_TEST_JOBS:-2}" -L "$labels")
if [ "$gui" = ON ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
  "${run[@]}"
fi
