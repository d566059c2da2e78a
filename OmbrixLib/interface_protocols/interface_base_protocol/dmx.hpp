#pragma once
// DMX output: one frame per call through the interface (full, partial or a
// repeated pattern after the null start code), the stop request, and the
// maker's frames after its alternate start code (test mode, boot loader).
// The layer keeps no frame buffer and no timer; repeating a frame on the
// line is the interface's business.

#include <cstddef>
#include <cstdint>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/pids/pid_utils.hpp"

namespace ombrix {

class RdmDmxNetworkBase;

// Range of one DMX level, as the level sliders use it.
inline constexpr PidParam DMX_PARAMS{0, 255, 1};
// Slots of a full frame.
inline constexpr std::size_t DMX_DATA_SZ = 512;
// Line time of one full frame: a controller's break (176 us), mark after
// break (12 us), then start code and 512 slots of 44 us each. No DMX512 line
// carries full frames more often than this.
inline constexpr double DMX_FRAME_TIME_S = (176 + 12 + 44 * (DMX_DATA_SZ + 1)) * 1e-6;

class DMX {
 public:
  static constexpr std::size_t DMX_PACKET_INC_SC_SZ = 513;  // start code and 512 slots
  static constexpr std::size_t FW_DATA_SZ = 497;            // image bytes per firmware frame
  static constexpr std::size_t FW_ADDRESS_LENGTH_SZ = 6;    // address (4) and length (2)
  static constexpr std::size_t FW_ADD_LEN_DATA_SZ = FW_DATA_SZ + FW_ADDRESS_LENGTH_SZ;
  static constexpr double FW_SEND_DATA_DELAY_SEC = 0.8;     // pause after a firmware data frame
  // Test frames: 512 slots less start code, manufacturer ID, destination
  // and sub start code.
  static constexpr std::size_t TEST_DATA_SZ = 505;

  // `nwk` is not owned and outlives the object; null means no interface.
  explicit DMX(RdmDmxNetworkBase* nwk);
  virtual ~DMX() = default;
  DMX(const DMX&) = delete;
  DMX& operator=(const DMX&) = delete;

  // Null start code then `data`, made exactly 512 slots long unless partial.
  virtual RETURNVAL send(ByteView data, bool partial = false);
  RETURNVAL dmxSend(ByteView data) { return send(data, false); }
  // The pattern repeated over all 512 slots from slot 1.
  RETURNVAL sendPattern(ByteView pattern);
  // The levels sendPattern sends: the pattern repeated until slot 512 is
  // reached; empty for an empty pattern.
  static Bytes pattern_levels(ByteView pattern);
  void stopDmx(bool on_change = true);
  // Maker test frames to every fixture: fixed levels, and leaving test mode.
  RETURNVAL sendTestFixedCmd(ByteView pattern);
  RETURNVAL sendTestExitCmd();

  // Pause after each firmware data frame: never below the interface's minimum.
  double send_data_delay_sec() const;
  // The firmware update settings replace the default pause per object.
  void set_fw_send_data_delay_sec(double seconds) { fw_send_data_delay_sec_ = seconds; }
  double fw_send_data_delay_sec() const { return fw_send_data_delay_sec_; }

  // One maker frame: 0x91, [manufacturer ID], `uid`, sub start code, data,
  // [CRC-16]. Always reports success.
  RETURNVAL _sendMfrFrame(ByteView uid, uint8_t sub_mfr_code, ByteView data = {}, bool single_cmd = true,
                          bool enable_crc = false, bool mfr_id = false, bool log_msg = false);

  RdmDmxNetworkBase* dmx_interface() const { return dmx_nwk_; }

 protected:
  virtual bool _do_send_data(ByteView data, bool log_msg = false);
  const log::Logger& dmx_logger() const { return dmx_logger_; }

 private:
  RETURNVAL send_test_frame(uint8_t sub_mfr_code, ByteView pattern);

  RdmDmxNetworkBase* dmx_nwk_;
  double fw_send_data_delay_sec_ = FW_SEND_DATA_DELAY_SEC;
  log::Logger dmx_logger_;
};

}  // namespace ombrix
