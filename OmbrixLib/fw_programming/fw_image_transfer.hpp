#pragma once
// Moves a firmware image into a fixture's boot loader once it waits there
// with its application erased: over RDM as FIRMWARE_UPGRADE SET commands
// (information, then 192-byte data packets, each acknowledged), or in the
// maker's DMX frames (497 data bytes each, CRC-16, paced, unacknowledged),
// to one fixture or to every fixture through the maker's broadcast UID.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class RdmDmxProtocolBase;

// Progress of one image: the UID text and the share handed over (0 to 1).
using FwProgressFn = std::function<void(const std::string& uid_text, double share)>;

class FwImageTransfer {
 public:
  static constexpr uint32_t IMAGE_BASE_ADDRESS = 0x2000;  // flash address of the image's first byte
  static constexpr std::size_t DATE_TEXT_SZ = 32;
  static constexpr int ACKS_PER_PAUSE = 4;                // RDM packets between short pauses
  static constexpr double ACK_PAUSE_SEC = 0.003;
  // The DMX information frame gives the image size in 16 bits.
  static constexpr std::size_t DMX_MAX_IMAGE_SZ = 0xFFFF;

  // `protocol` owns this object.
  explicit FwImageTransfer(RdmDmxProtocolBase& protocol);

  // RDM information packet (only the image's length is used); true when
  // acknowledged within `max_retries` tries.
  bool send_rdm_fw_image(ByteView uid, ByteView data, int max_retries = 3);
  // The whole image in RDM data packets of 192 bytes.
  void send_rdm_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function = {},
                        int max_retries = 3);
  // DMX information frame; success unless building or sending it failed. An
  // image larger than DMX_MAX_IMAGE_SZ is refused before anything is sent.
  RETURNVAL send_dmx_fw_image(ByteView uid, ByteView data);
  // The whole image in DMX frames of 497 bytes, then a stop request.
  void send_dmx_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function = {});
  // The loop behind both data paths.
  void send_fw_data(ByteView uid, ByteView fw_data, std::size_t packet_sz, const FwProgressFn& update_function = {},
                    int max_retries = 3, bool rdm_supported = true);
  // One DMX firmware frame; nothing when building or sending it failed.
  std::optional<RETURNVAL> sendAppData(ByteView uid, uint32_t address, uint16_t length, ByteView data);
  // One RDM data packet, retried; true when acknowledged.
  bool _do_send_rdm_fw_data(ByteView uid, ByteView addr, ByteView data, int max_retries);

  // The current UTC time as the 32-byte date text of the information packet.
  Bytes _get_date_time() const;
  // RFC 2822 date-time in UTC with the zone "-0000".
  static std::string date_text(std::chrono::system_clock::time_point t);
  // The text as ASCII bytes, cut or zero-padded to 32.
  static Bytes date_bytes(const std::string& text);

  // Tests fix the time of the date text.
  void set_now_for_test(std::function<std::chrono::system_clock::time_point()> now) { now_ = std::move(now); }

 private:
  RdmDmxProtocolBase& protocol_;
  int acked_packets_ = 0;  // of the current image
  std::function<std::chrono::system_clock::time_point()> now_;
  log::Logger logger_;
};

}  // namespace ombrix
