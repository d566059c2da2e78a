#pragma once
// The maker's boot-loader frames over DMX: erase and hold.

#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"

namespace ombrix {

class DMX_E120 : public DMX {
 public:
  // First data byte of the erase frame: the value the fixtures' boot
  // loader checks before it erases its application.
  static constexpr uint8_t ERASE_FLAG = 0xA5;

  using DMX::DMX;

  // Erase frame to `uid` (13 bytes, no stop request: the caller repeats it).
  RETURNVAL eraseApp(ByteView uid);
  // Keeps the fixture in its boot loader, then stops DMX.
  RETURNVAL holdAppToBoot(ByteView uid);
};

}  // namespace ombrix
