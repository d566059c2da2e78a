#!/usr/bin/env bash
# Builds the headless library test suites with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs them. Suites are
# named by their CTest label (the tests/ folder name); add a suite to
# OMBRIX_SANITIZE_SUITES once it builds without the GUI.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${OMBRIX_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
jobs="${OMBRIX_JOBS:-2}"
read -r -a suites <<< "${OMBRIX_SANITIZE_SUITES:-core wire pids transport config enttec engine device sim backend e2e}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DOMBRIX_SANITIZE=ON -DOMBRIX_BUILD_GUI=OFF -DOMBRIX_BUILD_TESTS=ON
fi
# The simulator and the CLI run as child processes in some suites; they are
# sanitized too.
targets=(ombrix-sim ombrix-cli)
for s in "${suites[@]}"; do targets+=("test_$s"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

labels="^($(IFS='|'; echo "${suites[*]}"))\$"
# asio 1.22 frees some handler memory from aligned_alloc with operator
# delete when its translation units disagree about aligned allocation; glibc
# handles that fine, ASan would stop every coroutine test on it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:alloc_dealloc_mismatch=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --no-tests=error -j "${OMBRIX_TEST_JOBS:-2}" -L "$labels"
