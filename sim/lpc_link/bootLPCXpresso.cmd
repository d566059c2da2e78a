#!/bin/sh
# Stand-in for the LPCXpresso boot script: an LPC-Link probe needs its
# firmware loaded once after it is plugged in. The simulated probe is ready
# when a target is attached to it (OMBRIX_LPC_LINK_TARGET names the file
# that holds the target's flash).
if [ "$1" != "hid" ] && [ "$1" != "winusb" ]; then
  echo "usage: bootLPCXpresso.cmd hid|winusb"
  exit 2
fi
if [ -z "${OMBRIX_LPC_LINK_TARGET:-}" ]; then
  echo "LPC-Link not found on the $1 wire"
  exit 1
fi
echo "LPC-Link booted for the $1 wire"
