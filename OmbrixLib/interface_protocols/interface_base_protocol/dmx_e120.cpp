#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx_e120.hpp"

#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

RETURNVAL DMX_E120::eraseApp(ByteView uid) {
  // Flag, then firmware group, ID, major and minor version, all 0: erase
  // whatever application is there.
  const uint8_t data[5] = {ERASE_FLAG, 0, 0, 0, 0};
  return _sendMfrFrame(uid, PidLoader::BOOT_SC_MODE::PROG, ByteView(data, 5), false);
}

RETURNVAL DMX_E120::holdAppToBoot(ByteView uid) {
  return _sendMfrFrame(uid, PidLoader::BOOT_SC_MODE::HOLD, {}, true);
}

}  // namespace ombrix
