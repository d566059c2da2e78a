/*
 * Builds one RDM request frame per call. It checks both UIDs and the data length, then appends the
 * header fields in wire order with zero placeholders for the two length bytes, patches those bytes
 * once the size is known, and appends a two-byte checksum. The transaction counter is per instance
 * and advances before validation, so a rejected call still uses up a number.
 */
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message_req_generator.hpp"

#include <fmt/format.h>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

RdmMessageReqGenerator::RdmMessageReqGenerator(uint8_t port_id, uint16_t sub_device, ByteView interface_uid)
    : port_id_(port_id), sub_device_(sub_device), interface_uid_(interface_uid.begin(), interface_uid.end()) {}

// The counter wraps from 255 to 1. For example, after 255 the next frame carries 1.
std::optional<Bytes> RdmMessageReqGenerator::generate(ByteView uid, uint8_t cmd_class, uint16_t pid, ByteView data) {
  // 1..255 and round again: a responder treats 0 as "no transaction yet".
  transaction_number_ = transaction_number_ == 255 ? 1 : static_cast<uint8_t>(transaction_number_ + 1);

  // Stays empty unless a check fails; only the first failing check is reported.
  std::string fault;
  if (uid.size() != SIZE_UID) {
    fault = fmt::format("destination UID has {} bytes, not {}", uid.size(), SIZE_UID);
  } else if (interface_uid_.size() != SIZE_UID) {
    fault = fmt::format("source UID has {} bytes, not {}", interface_uid_.size(), SIZE_UID);
  } else if (data.size() > rdm_wire::MAX_PARAM_DATA) {
    // A longer frame would wrap the one-byte message length.
    fault = fmt::format("{} bytes of parameter data, at most {} fit", data.size(), rdm_wire::MAX_PARAM_DATA);
  }
  if (!fault.empty()) {
    log::get("RdmMessageReqGenerator")->debug("Error generating message: {}", fault);
    return std::nullopt;
  }

  Bytes frame;
  // Room for the 24 header bytes, the parameter data and the two checksum bytes, so the frame is
  // not reallocated.
  frame.reserve(rdm_wire::HEADER_SIZE + data.size() + 2);
  frame.push_back(PidLoader::E120_SC_RDM);
  frame.push_back(PidLoader::E120_SC_SUB_MESSAGE);
  // Placeholder for the message length, patched once the data is in.
  frame.push_back(0);
  frame.insert(frame.end(), uid.begin(), uid.end());
  frame.insert(frame.end(), interface_uid_.begin(), interface_uid_.end());
  frame.push_back(transaction_number_);
  frame.push_back(port_id_);
  // The message count byte of a request is zero.
  frame.push_back(0);
  frame.push_back(static_cast<uint8_t>(sub_device_ >> 8));
  frame.push_back(static_cast<uint8_t>(sub_device_ & 0xFF));
  frame.push_back(cmd_class);
  frame.push_back(static_cast<uint8_t>(pid >> 8));
  frame.push_back(static_cast<uint8_t>(pid & 0xFF));
  // Placeholder for the parameter data length, patched below.
  frame.push_back(0);
  frame.insert(frame.end(), data.begin(), data.end());
  // Counts everything from the start code to the end of the data, not the checksum. For example, 4
  // data bytes give 28, and 231 bytes give exactly 255.
  frame[INDEX_MESSAGE_LENGTH] = static_cast<uint8_t>(frame.size());
  frame[INDEX_PARAM_DATA_LEN] = static_cast<uint8_t>(frame.size() - rdm_wire::HEADER_SIZE);
  // The checksum covers the patched lengths, so it must follow both patches.
  auto sum = add_u16(get_checksum(frame));
  frame.insert(frame.end(), sum.begin(), sum.end());
  return frame;
}

}  // namespace ombrix
