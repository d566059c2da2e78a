#!/usr/bin/env bash
# The installed program: installs the build into a staging folder (DESTDIR),
# checks the installed layout, runs the installed ombrix-cli discover on a
# line served by the installed ombrix-sim, starts the installed customer
# edition under Xvfb on the same line and waits for its title, then builds
# the Debian package (cpack) and checks it with lintian.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${OMBRIX_BUILD_DIR:-$here/build}"
stage="$build/stage"
title="OmbrixTool - Limited-C Edition v1.4.4"

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$build/install.log"
bin="$stage/usr/bin"
share="$stage/usr/share"
for f in bin/OmbrixTool bin/OmbrixTool-manufacturing bin/OmbrixTool-engineering bin/ombrix-cli bin/ombrix-sim \
    share/ombrixtool/configs.json share/ombrixtool/fixture_keys.json share/ombrixtool/extras/blank.bin \
    share/applications/ombrixtool.desktop share/icons/hicolor/scalable/apps/ombrixtool.svg \
    share/man/man1/ombrix-cli.1.gz share/man/man1/ombrix-sim.1.gz \
    share/bash-completion/completions/ombrix-cli lib/udev/rules.d/60-ombrixtool.rules; do
  [ -e "$stage/usr/$f" ] || { echo "not installed: /usr/$f"; exit 1; }
done
desktop-file-validate "$share"/applications/*.desktop
# The completion answers from the installed program's own help.
subcommands="$(bash -c 'source "$1"; PATH="$2:$PATH"; COMP_WORDS=(ombrix-cli di); COMP_CWORD=1;
  _ombrix_cli; echo "${COMPREPLY[*]}"' sh "$share/bash-completion/completions/ombrix-cli" "$bin")"
[ "$subcommands" = "discover" ] || { echo "completion of 'ombrix-cli di' gave '$subcommands'"; exit 1; }
# Values of options are no subcommand; the table has subcommands of its own.
for case in "--node 10.88.1.1 --universe 0 di|discover" "--type artnet --bind 10.88.0.1 table ex|export"; do
  words="ombrix-cli ${case%|*}"
  got="$(bash -c 'source "$1"; PATH="$2:$PATH"; read -r -a COMP_WORDS <<< "$3"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1));
    _ombrix_cli; echo "${COMPREPLY[*]}"' sh "$share/bash-completion/completions/ombrix-cli" "$bin" "$words")"
  [ "$got" = "${case#*|}" ] || { echo "completion of '$words' gave '$got'"; exit 1; }
done

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of the user's own folders is touched; the log goes to the state
# folder because an installed tree keeps none beside its executables.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state"
mkdir -p "$HOME"
link="$work/widget"
"$bin/ombrix-sim" --widget mk2 --link "$link" > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 200); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || { echo "the installed simulator did not start"; cat "$work/sim.out"; exit 1; }
export OMBRIX_PORTS="DMX USB PRO MK2|SIM0001|$link"

echo "== installed ombrix-cli discover"
timeout 120 "$bin/ombrix-cli" --json discover | tee "$work/discover.json"
grep -q '"ok":true' "$work/discover.json" && grep -q '"count":8' "$work/discover.json" ||
  { echo "discovery on the simulated line did not find its 8 fixtures"; exit 1; }

echo "== installed OmbrixTool under Xvfb"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" > "$3/gui.out" 2>&1 &
  pid=$!
  shown=""
  for _ in $(seq 1 1200); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$2\""; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null; wait "$pid"
  status=$?
  [ -n "$shown" ] || { echo "no window titled \"$2\""; cat "$3/gui.out"; exit 1; }
  [ "$status" -eq 0 ] || { echo "the program ended with status $status"; cat "$3/gui.out"; exit 1; }
  echo "window \"$2\" shown"' sh "$bin/OmbrixTool" "$title" "$work"
log="$XDG_STATE_HOME/OmbrixTool/ombrix_gui_$(date +%F).log"
[ -f "$log" ] || { echo "no log file at $log"; ls -R "$XDG_STATE_HOME" || true; exit 1; }
head -n 1 "$log" | grep -qF "Log file: $log" || { echo "the first log line does not name the file:"; head -n 3 "$log"; exit 1; }
grep -qF "$title" "$log"

echo "== Debian package"
rm -f "$build"/ombrixtool_*.deb
(cd "$build" && cpack -G DEB > "$build/cpack.log") || { cat "$build/cpack.log"; exit 1; }
deb="$(ls "$build"/ombrixtool_*.deb)"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "install: staged tree, installed programs and $(basename "$deb") are fine"
