#!/usr/bin/env bash
# Sets up, builds and starts the program (customer edition unless
# OMBRIX_EDITION=manufacturing|engineering) on its embedded default.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${OMBRIX_BUILD_DIR:-$here/build}"
exe="$build/OmbrixTool"
case "${OMBRIX_EDITION:-customer}" in
  manufacturing) exe="$build/OmbrixTool-manufacturing" ;;
  engineering) exe="$build/OmbrixTool-engineering" ;;
esac
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -x "$build/ombrix-sim" ] && [ -z "${OMBRIX_PORTS:-}" ]; then
  # The embedded default: a simulated line behind a virtual Enttec Mk2 widget,
  # in real line time with the USB latency of a widget as shipped.
  link="${XDG_RUNTIME_DIR:-/tmp}/ombrix-sim-$$"
  "$build/ombrix-sim" --widget mk2 --timing real --link "$link" > "$link.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do [ -e "$link" ] && break; sleep 0.05; done
  export OMBRIX_PORTS="DMX USB PRO MK2|SIM0001|$link"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (xvfb-run)." >&2
  xvfb-run -a "$exe"
else
  "$exe"
fi
