#!/usr/bin/env bash
# Keeps the Windows target compiling: every Windows-only source file
# (*_win.cpp) and every source file with a Windows branch (_WIN32) goes
# through the mingw-w64 cross-compiler. Only syntax and types are checked
# (-fsyntax-only): libserialport, wxWidgets and GoogleTest have no mingw
# build in Debian. The header-only libraries (asio, spdlog, fmt,
# nlohmann-json, CLI11) and the declarations of the workbook libraries
# (libzip, pugixml, libxlsxwriter: plain C/C++ headers whose Windows branches
# the compile then checks) are taken from the host through a folder that
# holds nothing else, so no host system header leaks into the Windows
# compile.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cxx="${OMBRIX_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
jobs="${OMBRIX_JOBS:-2}"

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "$cxx not found: install g++-mingw-w64-x86-64-posix (scripts/setup.sh)"
  exit 1
fi

shim="$(mktemp -d)"
trap 'rm -rf "$shim"' EXIT
for h in asio.hpp asio nlohmann spdlog fmt CLI zip.h zipconf.h pugixml.hpp pugiconfig.hpp xlsxwriter.h xlsxwriter; do
  [ -e "/usr/include/$h" ] && ln -s "/usr/include/$h" "$shim/$h"
done

cd "$here"
mapfile -t files < <({ git ls-files '*_win.cpp'; git grep -l -E '\b_WIN32\b' -- '*.cpp'; } |
  grep -v -E '^(tests|fuzz|bench)/' | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "no Windows source files found"
  exit 1
fi

flags=(-std=c++20 -fsyntax-only -Wall -Wno-unknown-pragmas -I"$here" -isystem "$shim"
  -DASIO_STANDALONE -DASIO_NO_DEPRECATED -DSPDLOG_FMT_EXTERNAL -DFMT_HEADER_ONLY
  -D_WIN32_WINNT=0x0A00 -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DMFR_OMBRIX_ID=0x7A70
  -DOMBRIX_DATA_RELDIR='"../share/ombrixtool"' -DOMBRIX_SOURCE_DIR='"."')
export cxx shim
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
  f="$1"; shift; log="$shim/$(echo "$f" | tr / _).log"
  if "$cxx" "$@" 2>"$log"; then echo "ok   $f"; else echo "FAIL $f"; cat "$log"; exit 255; fi' \
  sh {} "${flags[@]}" {}
echo "windows: ${#files[@]} files compile with $cxx"
