#pragma once
// A received RDM frame: either an ordinary frame (start code to checksum) or
// the encoded-UID answer to a discovery unique branch.

#include <cstdint>
#include <string>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pkt_lib/message_resp.hpp"

namespace ombrix {

// Property names of a parsed frame.
struct RDMPacketAttr {
  static constexpr std::string_view START_CODE = "START_CODE";
  static constexpr std::string_view SUB_START_CODE = "SUB_START_CODE";
  static constexpr std::string_view MSG_LENGTH = "MSG_LENGTH";
  static constexpr std::string_view DESTINATION_UID = "DESTINATION_UID";
  static constexpr std::string_view SOURCE_UID = "SOURCE_UID";
  static constexpr std::string_view TRANSACTION_NUMBER = "TRANSACTION_NUMBER";
  static constexpr std::string_view RESPONSE_TYPE = "RESPONSE_TYPE";
  static constexpr std::string_view MESSAGE_COUNT = "MESSAGE_COUNT";
  static constexpr std::string_view SUB_DEVICE = "SUB_DEVICE";
  static constexpr std::string_view CMD_CLASS = "CMD_CLASS";
  static constexpr std::string_view PID = "PID";
  static constexpr std::string_view DATA_LEN = "DATA_LEN";
  static constexpr std::string_view DATA = "DATA";
  static constexpr std::string_view CHECKSUM = "CHECKSUM";
};

// Ordinary frame: header, DATA_LEN bytes of data, 16-bit checksum.
class RdmPacketFormat : public TablePacketFormat {
 public:
  RdmPacketFormat();
  static const RdmPacketFormat& instance();
};

// Discovery answer: 7 x FE, AA, 12 encoded UID bytes, 4 encoded checksum bytes.
class RdmDiscoveryPacket : public TablePacketFormat {
 public:
  static constexpr std::size_t SIZE = 24;
  RdmDiscoveryPacket();
  static const RdmDiscoveryPacket& instance();
};

class RdmMessage : public MessageRespBase {
 public:
  explicit RdmMessage(Bytes packet);

  // parse(): true when the checksum test passes; the map stays empty otherwise.
  bool is_valid() const override { return _validate_checksum(); }
  std::size_t data_length() const override;

  // Parameter data of an ordinary frame, or the six decoded UID bytes of a
  // discovery answer; empty when absent.
  Bytes data() const;
  uint8_t txn_id() const;
  uint8_t response_type() const;
  uint16_t checksum() const;
  // SOURCE_UID as 12 lower-case hex digits; "" when absent.
  std::string uid_str() const;
  uint8_t cmd_class() const;
  uint16_t pid() const;

  // Decided at construction: exactly 24 bytes starting FE x7, AA.
  bool is_discovery_response() const { return discovery_; }
  bool _validate_checksum() const;

  // The shape test on its own, for callers that only hold bytes.
  static bool looks_like_discovery_response(ByteView packet);

 private:
  bool discovery_;
};

// The 24-byte discovery answer a responder with this UID sends (for
// simulated responders and tests).
Bytes encode_discovery_response(ByteView uid);

}  // namespace ombrix
