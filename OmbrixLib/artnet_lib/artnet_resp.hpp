#pragma once
// Art-Net packets the tool receives. They parse on construction: a short
// packet is zero-filled up to its fixed fields, so it reads as zeros rather
// than failing.

#include <cstdint>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pkt_lib/message_resp.hpp"

namespace ombrix {

class ArtPollPacketFormat : public TablePacketFormat {
 public:
  static constexpr std::size_t SIZE = 239;
  ArtPollPacketFormat();
  static const ArtPollPacketFormat& instance();
};

class ArtIpProgPacketFormat : public TablePacketFormat {
 public:
  static constexpr std::size_t SIZE = 34;
  ArtIpProgPacketFormat();
  static const ArtIpProgPacketFormat& instance();
};

class ArtTodDataPacketFormat : public TablePacketFormat {
 public:
  static constexpr std::size_t HEADER_SIZE = 28;
  ArtTodDataPacketFormat();
  static const ArtTodDataPacketFormat& instance();
};

class ArtRdmPacketFormat : public TablePacketFormat {
 public:
  static constexpr std::size_t HEADER_SIZE = 24;
  ArtRdmPacketFormat();
  static const ArtRdmPacketFormat& instance();
};

// Offsets 8 and 9, little-endian; 0 when the packet is shorter.
uint16_t artnet_opcode(ByteView packet);

class ArtNetResponseBase : public MessageRespBase {
 public:
  using MessageRespBase::MessageRespBase;
  uint16_t get_opcode() const { return artnet_opcode(packet_); }
};

class ArtPollResponse : public ArtNetResponseBase {
 public:
  explicit ArtPollResponse(Bytes packet);
  uint32_t get_ip_addr() const;
  uint16_t get_fw_version() const;
  std::string get_short_name() const;
  std::string get_long_name() const;
  uint8_t get_bind_index() const;
  uint32_t get_mac_address() const;
  uint32_t get_port_types() const;
  uint8_t get_net_switch() const;
  uint8_t get_sub_switch() const;
  uint32_t get_sw_in() const;
  uint16_t get_num_ports() const;
  Bytes get_sw_out() const;
  // (SUB_SWITCH << 4) | SW_OUT[port] for ports 0..3; -1 otherwise.
  int get_output_gateway_port_addr(int port_num) const;
};

class ArtIPProgResponse : public ArtNetResponseBase {
 public:
  explicit ArtIPProgResponse(Bytes packet);
  uint32_t get_ip_addr() const;
  uint32_t get_subnet_mask() const;
  uint8_t get_port_addr_hi() const;
  uint8_t get_port_addr_low() const;
};

class ArtTodData : public ArtNetResponseBase {
 public:
  explicit ArtTodData(Bytes packet);
  std::size_t data_length() const override;
  std::string_view data_property_name() const override { return "TOD"; }

  uint8_t get_port_addr() const;
  // 0xFF (TOD not available) when absent.
  uint8_t get_cmd_response() const;
  uint16_t get_uid_total() const;
  uint8_t get_block_count() const;
  uint8_t get_uid_count() const;
  // Every whole 6-byte UID behind the header; UID_COUNT does not limit it.
  std::vector<Uid> get_tod() const;
};

class ArtRdmResponse : public ArtNetResponseBase {
 public:
  explicit ArtRdmResponse(Bytes packet);
  std::size_t data_length() const override;
  std::string_view data_property_name() const override { return "RDM_PACKET"; }

  uint8_t get_port_addr() const;
  // CC followed by the carried frame: the RDM frame with its start code.
  Bytes get_rdm_packet() const;
};

}  // namespace ombrix
