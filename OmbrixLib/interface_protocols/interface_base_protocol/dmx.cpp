/*
 * Builds DMX frames byte by byte and hands each one to the interface under its line lock. Null
 * start code frames go through send, which sendPattern feeds with a repeated pattern; maker frames
 * go through _sendMfrFrame, which the test frames feed and which may end with a stop request and
 * hand boot data frames to the interface.
 */
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"

#include <algorithm>

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {
using P = PidLoader;

// The pattern repeated 512 / its length times (integer division).
Bytes repeat_pattern(ByteView pattern) {
  Bytes out;
  if (pattern.empty()) return out;
  // Example: a 3-byte pattern fits 170 times, 510 bytes; one longer than 512 gives nothing.
  std::size_t times = DMX_DATA_SZ / pattern.size();
  out.reserve(times * pattern.size());
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}
}  // namespace

DMX::DMX(RdmDmxNetworkBase* nwk) : dmx_nwk_(nwk), dmx_logger_(log::get("DMX")) {}

bool DMX::_do_send_data(ByteView data, bool log_msg) {
  if (!dmx_nwk_) {
    dmx_logger_->error("No interface found");
    return false;
  }
  // The guard lock_line returns is held for the whole send.
  auto line = dmx_nwk_->lock_line();
  return dmx_nwk_->send_dmx(data, log_msg);
}

RETURNVAL DMX::send(ByteView data, bool partial) {
  Bytes frame{P::E120_SC_DMX};
  if (partial) {
    // Partial data is neither cut nor padded.
    frame.insert(frame.end(), data.begin(), data.end());
  } else {
    auto n = std::min(data.size(), DMX_DATA_SZ);
    frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    // Cut to 512 slots and padded with zeros: 3 levels give the start code, those 3 levels and 509
    // zeros.
    frame.resize(DMX_PACKET_INC_SC_SZ, 0);
  }
  return RETURNVAL(_do_send_data(frame) ? EC_NO_ERROR : EC_ERROR);
}

RETURNVAL DMX::sendPattern(ByteView pattern) {
  if (pattern.empty()) {
    // Nothing to repeat; an empty frame would silently black out the line.
    dmx_logger_->error("DMX pattern is empty; nothing sent");
    return RETURNVAL(EC_ERROR);
  }
  return send(pattern_levels(pattern), false);
}

Bytes DMX::pattern_levels(ByteView pattern) {
  // One repetition more than fits, so that the pattern reaches slot 512.
  Bytes levels;
  if (pattern.empty()) return levels;
  // Example: a 3-byte pattern repeats 171 times, 513 levels, and send cuts the last one; a
  // 512-byte pattern repeats twice and the second copy is cut.
  std::size_t times = DMX_DATA_SZ / pattern.size() + 1;
  for (std::size_t i = 0; i < times; ++i) levels.insert(levels.end(), pattern.begin(), pattern.end());
  return levels;
}

void DMX::stopDmx(bool on_change) {
  if (!dmx_nwk_) return;
  auto line = dmx_nwk_->lock_line();
  dmx_nwk_->stop_dmx(on_change);
}

RETURNVAL DMX::send_test_frame(uint8_t sub_mfr_code, ByteView pattern) {
  Bytes data = repeat_pattern(pattern);
  // A 3-byte pattern gives 510 bytes here, cut to TEST_DATA_SZ, 505.
  if (data.size() > TEST_DATA_SZ) data.resize(TEST_DATA_SZ);
  static constexpr uint8_t kAllDevices[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Sent with the manufacturer ID, without CRC, and followed by a stop request since single_cmd is
  // true.
  return _sendMfrFrame(ByteView(kAllDevices, 4), sub_mfr_code, data, true, false, true);
}

RETURNVAL DMX::sendTestFixedCmd(ByteView pattern) { return send_test_frame(P::BOOT_SC_MODE::TEST_FIXED, pattern); }

RETURNVAL DMX::sendTestExitCmd() {
  static constexpr uint8_t kOff[1] = {0};
  return send_test_frame(P::BOOT_SC_MODE::TEST_EXIT, ByteView(kOff, 1));
}

double DMX::send_data_delay_sec() const {
  if (!dmx_nwk_) return fw_send_data_delay_sec_;
  return std::max(fw_send_data_delay_sec_, dmx_nwk_->MIN_DMX_SEND_DELAY());
}

RETURNVAL DMX::_sendMfrFrame(ByteView uid, uint8_t sub_mfr_code, ByteView data, bool single_cmd, bool enable_crc,
                             bool mfr_id, bool log_msg) {
  Bytes frame{P::E120_SC_MFR};
  if (mfr_id) {
    auto id = add_u16(MFR_OMBRIX_ID);
    frame.insert(frame.end(), id.begin(), id.end());
  }
  frame.insert(frame.end(), uid.begin(), uid.end());
  frame.push_back(sub_mfr_code);
  frame.insert(frame.end(), data.begin(), data.end());
  if (enable_crc) {
    // The CRC covers every byte before it, start code included.
    auto crc = add_u16(calculate_crc16(frame));
    frame.insert(frame.end(), crc.begin(), crc.end());
  }
  _do_send_data(frame, log_msg);
  // Boot data frames are also handed to the interface with the pause to keep after them.
  if (sub_mfr_code == P::BOOT_SC_MODE::DATA && dmx_nwk_)
    dmx_nwk_->handle_mfr_boot_data_frame(send_data_delay_sec(), frame);
  if (single_cmd) stopDmx(true);
  return RETURNVAL(EC_NO_ERROR);
}

}  // namespace ombrix
