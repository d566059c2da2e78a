#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need.
# Non-interactive and idempotent: when everything is present it only checks.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  libwxgtk3.2-dev nlohmann-json3-dev libasio-dev libspdlog-dev libfmt-dev
  libserialport-dev libxlsxwriter-dev libzip-dev libpugixml-dev libssl-dev
  libcli11-dev libgtest-dev libgmock-dev
  xvfb xauth x11-utils imagemagick socat srecord tshark ola ola-python xlsx2csv faketime libreoffice-calc-nogui
  iproute2 procps lpc21isp
  help2man lintian desktop-file-utils g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer no without a prompt.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
