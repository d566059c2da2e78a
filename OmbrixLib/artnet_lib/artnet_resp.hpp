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

// A node's ArtPollReply. Names and the node report are read up to their
// first zero byte with bytes that are not UTF-8 replaced by U+FFFD, so a
// node with a badly terminated or encoded name still gives every other
// field. Replies of Art-Net 3 nodes end before the Art-Net 4 fields; those
// read as 0.
class ArtPollResponse : public ArtNetResponseBase {
 public:
  static constexpr int PORTS = 4;
  // PortTypes bits: the port sends network data out on its line / puts its
  // line's data onto the network.
  static constexpr uint8_t PORT_OUTPUT = 0x80;
  static constexpr uint8_t PORT_INPUT = 0x40;
  static constexpr uint8_t STATUS1_RDM = 0x02;
  static constexpr uint8_t STATUS2_PORT_ADDRESS_15BIT = 0x08;

  explicit ArtPollResponse(Bytes packet);
  uint32_t get_ip_addr() const;
  std::string get_ip_text() const;
  // VersInfo.
  uint16_t get_fw_version() const;
  uint16_t get_oem() const;
  uint16_t get_esta_code() const;
  std::string get_short_name() const;
  std::string get_long_name() const;
  std::string get_node_report() const;
  // 1 for the root device; nodes before Art-Net 3 send 0, which means the
  // same and is read as 1.
  uint8_t get_bind_index() const;
  bool is_root_device() const { return get_bind_index() == 1; }
  uint32_t get_bind_ip() const;
  std::string get_bind_ip_text() const;
  // The middle four bytes of the MAC only (kept for older callers).
  uint32_t get_mac_address() const;
  Bytes get_mac() const;
  // "aa:bb:cc:dd:ee:ff".
  std::string get_mac_text() const;
  uint8_t get_style() const;
  uint8_t get_status1() const;
  uint8_t get_status2() const;
  // Status1 bit 1: the node can carry RDM on its ports.
  bool supports_rdm() const { return (get_status1() & STATUS1_RDM) != 0; }
  // Status2 bit 3: the node takes the whole 15-bit Port-Address; without it
  // (Art-Net II) only the low byte counts and NetSwitch is 0.
  bool supports_15bit_port_address() const { return (get_status2() & STATUS2_PORT_ADDRESS_15BIT) != 0; }

  // PortTypes and SwIn as 32-bit numbers, port 1 in the top byte.
  uint32_t get_port_types() const;
  uint32_t get_sw_in() const;
  // Bits 14..8 and 7..4 of the node's Port-Addresses.
  uint8_t get_net_switch() const;
  uint8_t get_sub_switch() const;
  // NumPorts, at most 4.
  uint16_t get_num_ports() const;
  // One byte per port, port 1 first.
  Bytes get_port_type_list() const;
  Bytes get_good_input() const;
  Bytes get_good_output() const;
  Bytes get_sw_in_list() const;
  Bytes get_sw_out() const;
  // PortTypes of port 0..3; 0 for any other.
  uint8_t get_port_type(int port) const;
  // Port 0..NumPorts-1 with PortTypes bit 7 / bit 6 set. A byte of
  // PortTypes beyond NumPorts is no port, whatever it holds. The protocol
  // bits are not looked at: the node says what its line carries, the tool
  // only asks whether it is driven.
  bool is_output_port(int port) const;
  bool is_input_port(int port) const;
  // The 15-bit Port-Address (NetSwitch, SubSwitch, SwOut) of an output
  // port; -1 for a port that does not exist or does not output.
  int get_output_port_address(int port) const;
  // The same for input ports, from SwIn.
  int get_input_port_address(int port) const;
  // Port-Addresses of all output ports, port 1 first.
  std::vector<int> get_output_port_addresses() const;
  // The low byte only: (SubSwitch << 4) | SwOut[port] for ports 0..3 of
  // any type; -1 otherwise.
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
  static constexpr uint8_t TOD_FULL = 0x00;
  static constexpr uint8_t TOD_NAK = 0xFF;

  explicit ArtTodData(Bytes packet);
  std::size_t data_length() const override;
  std::string_view data_property_name() const override { return "TOD"; }

  uint8_t get_rdm_version() const;
  // The node's physical port (1..4).
  uint8_t get_physical_port() const;
  // Read as 1 when 0, as in ArtPollReply.
  uint8_t get_bind_index() const;
  // Net (7 bits) and Address: together the 15-bit Port-Address.
  uint8_t get_net() const;
  uint8_t get_port_addr() const;
  int get_port_address() const;
  // 0xFF (TOD not available) when absent.
  uint8_t get_cmd_response() const;
  uint16_t get_uid_total() const;
  // 0 for the first packet of a TOD, counting up.
  uint8_t get_block_count() const;
  uint8_t get_uid_count() const;
  // The UIDs of this packet: UidCount of them, fewer when the packet ends
  // first (a trailing part of a UID is dropped).
  std::vector<Uid> get_tod() const;
};

class ArtRdmResponse : public ArtNetResponseBase {
 public:
  explicit ArtRdmResponse(Bytes packet);
  std::size_t data_length() const override;
  std::string_view data_property_name() const override { return "RDM_PACKET"; }

  uint8_t get_rdm_version() const;
  uint8_t get_command() const;
  // Net (7 bits) and Address: together the 15-bit Port-Address.
  uint8_t get_net() const;
  uint8_t get_port_addr() const;
  int get_port_address() const;
  // CC followed by the carried frame: the RDM frame with its start code.
  Bytes get_rdm_packet() const;
};

}  // namespace ombrix
