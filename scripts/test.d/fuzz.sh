#!/usr/bin/env bash
# Builds the libFuzzer targets of the wire parsers, the workbook reader and
# (when asked for) the Art-Net interface's receiving side with clang in
# build-fuzz/ and runs each for a short while, starting from the seed inputs. Fails when a target
# crashes, leaks, times out or trips a sanitizer.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${OMBRIX_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${OMBRIX_FUZZ_SECONDS:-15}"
jobs="${OMBRIX_JOBS:-2}"
targets=(fuzz_rdm_message fuzz_enttec_resp fuzz_enttec_reply fuzz_artnet_factory fuzz_workbook)
# The Art-Net interface's target builds the whole device library with
# sanitizers (over half an hour on two cores): outside the test command's
# time budget, it runs when asked for (OMBRIX_FUZZ_INTERFACES=1).
if [ "${OMBRIX_FUZZ_INTERFACES:-0}" = 1 ]; then targets+=(fuzz_artnet_interface); fi
# Longest input per target: a packet fits in 1 KiB; a small workbook (a zip
# of a few XML parts) and a node's poll replies with a TOD of two blocks
# need a few.
max_len() { case "$1" in fuzz_workbook | fuzz_artnet_interface) echo 8192 ;; *) echo 1024 ;; esac; }

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzz targets not built"
  exit 0
fi
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja \
    -DOMBRIX_FUZZ=ON -DOMBRIX_BUILD_GUI=OFF -DOMBRIX_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# One target per processor at a time: each gets the same time and speed as
# alone, and the step takes half as long on two.
fuzz_one() {
  local t=$1
  local corpus="$build/fuzz_corpus/$t" artifacts="$build/fuzz_artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "$here/tests/data/wire/fuzz_seeds/$t" > "$build/fuzz_artifacts/$t.log" 2>&1
}
failed=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  batch=("${targets[@]:i:jobs}")
  pids=()
  for t in "${batch[@]}"; do
    echo "== fuzzing $t for ${seconds}s"
    fuzz_one "$t" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    t=${batch[$k]}
    if ! wait "${pids[$k]}"; then failed+=("$t"); fi
    echo "== $t"
    tail -n 25 "$build/fuzz_artifacts/$t.log"
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do echo "$t failed; the failing input is in $build/fuzz_artifacts/$t/"; done
  exit 1
fi
echo "fuzzing: all targets clean"
