#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

#include <algorithm>

namespace ombrix {

namespace {
using A = RDMPacketAttr;
constexpr uint8_t kPreamble[8] = {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xAA};
constexpr std::size_t kEncodedUidOffset = 8;
constexpr std::size_t kEncodedUidSize = 12;
}  // namespace

RdmPacketFormat::RdmPacketFormat()
    : TablePacketFormat({
          {std::string(A::START_CODE), "B"},
          {std::string(A::SUB_START_CODE), "B"},
          {std::string(A::MSG_LENGTH), "B"},
          {std::string(A::DESTINATION_UID), StructFormat::get_int8_bytes_format(SIZE_UID)},
          {std::string(A::SOURCE_UID), StructFormat::get_int8_bytes_format(SIZE_UID)},
          {std::string(A::TRANSACTION_NUMBER), "B"},
          {std::string(A::RESPONSE_TYPE), "B"},
          {std::string(A::MESSAGE_COUNT), "B"},
          {std::string(A::SUB_DEVICE), "H"},
          {std::string(A::CMD_CLASS), "B"},
          {std::string(A::PID), "H"},
          {std::string(A::DATA_LEN), "B"},
          {std::string(A::DATA), ""},
          {std::string(A::CHECKSUM), "H"},
      }) {}

const RdmPacketFormat& RdmPacketFormat::instance() {
  static const RdmPacketFormat f;
  return f;
}

RdmDiscoveryPacket::RdmDiscoveryPacket()
    : TablePacketFormat({
          {std::string(A::START_CODE), "B"},
          {std::string(A::SUB_START_CODE), "7B"},
          {std::string(A::DATA), StructFormat::get_int8_bytes_format(kEncodedUidSize)},
          {std::string(A::CHECKSUM), "4B"},
      }) {}

const RdmDiscoveryPacket& RdmDiscoveryPacket::instance() {
  static const RdmDiscoveryPacket f;
  return f;
}

bool RdmMessage::looks_like_discovery_response(ByteView packet) {
  return packet.size() == RdmDiscoveryPacket::SIZE && std::equal(std::begin(kPreamble), std::end(kPreamble), packet.begin());
}

RdmMessage::RdmMessage(Bytes packet)
    : MessageRespBase(RdmPacketFormat::instance(), "RdmMessage", std::move(packet)),
      discovery_(looks_like_discovery_response(packet_)) {
  if (discovery_) set_packet_fmt(RdmDiscoveryPacket::instance());
}

bool RdmMessage::_validate_checksum() const {
  const auto& p = packet_;
  if (discovery_) {
    auto c = get_checksum(ByteView(p).subspan(kEncodedUidOffset, kEncodedUidSize));
    uint8_t hi = c >> 8, lo = c & 0xFF;
    return p[20] == (hi | 0xAA) && p[21] == (hi | 0x55) && p[22] == (lo | 0xAA) && p[23] == (lo | 0x55);
  }
  // The packet's own last two bytes, not the ones behind DATA_LEN: trailing
  // bytes after a frame make it fail.
  if (p.size() < 2) return false;
  auto body = ByteView(p).first(p.size() - 2);
  auto [sum, rest] = get_u16(ByteView(p).last(2));
  return get_checksum(body) == sum;
}

std::size_t RdmMessage::data_length() const { return properties_.number(A::DATA_LEN); }

Bytes RdmMessage::data() const {
  auto d = properties_.bytes(A::DATA);
  if (!discovery_) return d;
  if (d.size() < kEncodedUidSize) return {};
  Bytes uid(SIZE_UID);
  for (std::size_t i = 0; i < SIZE_UID; ++i) uid[i] = d[2 * i] & d[2 * i + 1];
  return uid;
}

uint8_t RdmMessage::txn_id() const { return static_cast<uint8_t>(properties_.number(A::TRANSACTION_NUMBER)); }
uint8_t RdmMessage::response_type() const { return static_cast<uint8_t>(properties_.number(A::RESPONSE_TYPE)); }
uint8_t RdmMessage::cmd_class() const { return static_cast<uint8_t>(properties_.number(A::CMD_CLASS)); }
uint16_t RdmMessage::pid() const { return static_cast<uint16_t>(properties_.number(A::PID)); }

uint16_t RdmMessage::checksum() const {
  if (!discovery_) return static_cast<uint16_t>(properties_.number(A::CHECKSUM));
  // The encoded checksum decodes like the UID: pairs ANDed together.
  auto c = properties_.bytes(A::CHECKSUM);
  if (c.size() < 4) return 0;
  return static_cast<uint16_t>(((c[0] & c[1]) << 8) | (c[2] & c[3]));
}

std::string RdmMessage::uid_str() const {
  auto src = properties_.bytes(A::SOURCE_UID);
  return src.empty() ? std::string() : ombrix::uid_str(src);
}

Bytes encode_discovery_response(ByteView uid) {
  Bytes out(std::begin(kPreamble), std::end(kPreamble));
  for (uint8_t b : uid.first(std::min(uid.size(), SIZE_UID))) {
    out.push_back(b | 0xAA);
    out.push_back(b | 0x55);
  }
  auto c = get_checksum(ByteView(out).subspan(kEncodedUidOffset));
  uint8_t hi = c >> 8, lo = c & 0xFF;
  out.insert(out.end(), {static_cast<uint8_t>(hi | 0xAA), static_cast<uint8_t>(hi | 0x55),
                         static_cast<uint8_t>(lo | 0xAA), static_cast<uint8_t>(lo | 0x55)});
  return out;
}

}  // namespace ombrix
