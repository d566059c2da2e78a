#include "OmbrixLib/artnet_lib/artnet_resp.hpp"

#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {
std::size_t rest_after(const Bytes& packet, std::size_t header) {
  return packet.size() > header ? packet.size() - header : 0;
}
}  // namespace

ArtPollPacketFormat::ArtPollPacketFormat()
    : TablePacketFormat({
          {"ID", "8s"},
          {"OPCODE", "H"},
          {"IP_ADDR", "I"},
          {"PROTOCOL", "H"},
          {"VERSION_INFO_HIGH", "B"},
          {"VERSION_INFO_LOW", "B"},
          {"NET_SWITCH", "B"},
          {"SUB_SWITCH", "B"},
          {"OEM_HIGH", "B"},
          {"OEM_LOW", "B"},
          {"USER_BIOS_EXTENSION_AREA_VERSION", "B"},
          {"STATUS_1", "B"},
          {"ESTA_MANUFACTURER_CODE_LOW", "B"},
          {"ESTA_MANUFACTURER_CODE_HIGH", "B"},
          {"SHORT_NAME", "18s"},
          {"LONG_NAME", "64s"},
          {"NODE_REPORT", "64s"},
          {"NODE_PORTS_HIGH", "B"},
          {"NODE_PORT_LOW", "B"},
          {"PORT_TYPES", "I"},
          {"GOOD_INPUT", "I"},
          {"GOOD_OUTPUT", "I"},
          {"SW_IN", "I"},
          {"SW_OUT", "4B"},
          {"SW_VIDEO", "B"},
          {"SW_MACRO", "B"},
          {"SW_REMOTE", "B"},
          {"SPARE", "3B"},
          {"STYLE", "B"},
          {"MAC_HI", "B"},
          {"MAC_ADDRESS", "I"},
          {"MAC_LO", "B"},
          {"BIND_IP", "I"},
          {"BIND_INDEX", "B"},
          {"STATUS_2", "B"},
          {"FILLER", "26B"},
      }) {}

const ArtPollPacketFormat& ArtPollPacketFormat::instance() {
  static const ArtPollPacketFormat f;
  return f;
}

ArtIpProgPacketFormat::ArtIpProgPacketFormat()
    : TablePacketFormat({
          {"ID", "8s"},
          {"OPCODE", "H"},
          {"VERSION_INFO_HIGH", "B"},
          {"VERSION_INFO_LOW", "B"},
          {"FILLER", "4B"},
          {"IP_ADDR", "I"},
          {"SUBNET_MASK", "I"},
          {"NODE_PORTS_HIGH", "B"},
          {"NODE_PORT_LOW", "B"},
          {"STATUS_1", "B"},
          {"SPARE", "7B"},
      }) {}

const ArtIpProgPacketFormat& ArtIpProgPacketFormat::instance() {
  static const ArtIpProgPacketFormat f;
  return f;
}

ArtTodDataPacketFormat::ArtTodDataPacketFormat()
    : TablePacketFormat({
          {"ID", "8s"},
          {"OPCODE", "H"},
          {"PROTOCOL", "H"},
          {"RDM_VERSION", "B"},
          {"PHYSICAL_PORT", "B"},
          {"SPARE", "7B"},
          {"NET", "B"},
          {"CMD_RESPONSE", "B"},
          {"ADDRESS", "B"},
          {"UID_TOTAL_HI", "B"},
          {"UID_TOTAL_LO", "B"},
          {"BLOCK_COUNT", "B"},
          {"UID_COUNT", "B"},
          {"TOD", ""},
      }) {}

const ArtTodDataPacketFormat& ArtTodDataPacketFormat::instance() {
  static const ArtTodDataPacketFormat f;
  return f;
}

ArtRdmPacketFormat::ArtRdmPacketFormat()
    : TablePacketFormat({
          {"ID", "8s"},
          {"OPCODE", "H"},
          {"PROTOCOL", "H"},
          {"RDM_VERSION", "B"},
          {"FILLER", "B"},
          {"SPARE", "7B"},
          {"NET_SWITCH", "B"},
          {"CMD_RESPONSE", "B"},
          {"ADDRESS", "B"},
          {"RDM_PACKET", ""},
      }) {}

const ArtRdmPacketFormat& ArtRdmPacketFormat::instance() {
  static const ArtRdmPacketFormat f;
  return f;
}

uint16_t artnet_opcode(ByteView packet) {
  if (packet.size() < 10) return 0;
  return static_cast<uint16_t>(packet[8] | (packet[9] << 8));
}

// ---- ArtPollReply

ArtPollResponse::ArtPollResponse(Bytes packet)
    : ArtNetResponseBase(ArtPollPacketFormat::instance(), "ArtPollResponse", std::move(packet)) {
  parse();
}

uint32_t ArtPollResponse::get_ip_addr() const { return static_cast<uint32_t>(properties_.number("IP_ADDR")); }
uint16_t ArtPollResponse::get_fw_version() const {
  return static_cast<uint16_t>(properties_.number("VERSION_INFO_HIGH") * 256 + properties_.number("VERSION_INFO_LOW"));
}
std::string ArtPollResponse::get_short_name() const { return properties_.text("SHORT_NAME"); }
std::string ArtPollResponse::get_long_name() const { return properties_.text("LONG_NAME"); }
uint8_t ArtPollResponse::get_bind_index() const { return static_cast<uint8_t>(properties_.number("BIND_INDEX")); }
uint32_t ArtPollResponse::get_mac_address() const { return static_cast<uint32_t>(properties_.number("MAC_ADDRESS")); }
uint32_t ArtPollResponse::get_port_types() const { return static_cast<uint32_t>(properties_.number("PORT_TYPES")); }
uint8_t ArtPollResponse::get_net_switch() const { return static_cast<uint8_t>(properties_.number("NET_SWITCH")); }
uint8_t ArtPollResponse::get_sub_switch() const { return static_cast<uint8_t>(properties_.number("SUB_SWITCH")); }
uint32_t ArtPollResponse::get_sw_in() const { return static_cast<uint32_t>(properties_.number("SW_IN")); }
uint16_t ArtPollResponse::get_num_ports() const {
  return static_cast<uint16_t>(properties_.number("NODE_PORTS_HIGH") * 256 + properties_.number("NODE_PORT_LOW"));
}
Bytes ArtPollResponse::get_sw_out() const { return properties_.bytes("SW_OUT"); }

int ArtPollResponse::get_output_gateway_port_addr(int port_num) const {
  if (port_num < 0 || port_num > 3) return -1;
  auto sw_out = get_sw_out();
  // SW_OUT is missing only when a name before it stopped the parse.
  int low = static_cast<std::size_t>(port_num) < sw_out.size() ? sw_out[static_cast<std::size_t>(port_num)] : 0;
  return (get_sub_switch() << 4) | low;
}

// ---- ArtIpProgReply

ArtIPProgResponse::ArtIPProgResponse(Bytes packet)
    : ArtNetResponseBase(ArtIpProgPacketFormat::instance(), "ArtIPProgResponse", std::move(packet)) {
  parse();
}

uint32_t ArtIPProgResponse::get_ip_addr() const { return static_cast<uint32_t>(properties_.number("IP_ADDR")); }
uint32_t ArtIPProgResponse::get_subnet_mask() const {
  return static_cast<uint32_t>(properties_.number("SUBNET_MASK"));
}
uint8_t ArtIPProgResponse::get_port_addr_hi() const {
  return static_cast<uint8_t>(properties_.number("NODE_PORTS_HIGH"));
}
uint8_t ArtIPProgResponse::get_port_addr_low() const {
  return static_cast<uint8_t>(properties_.number("NODE_PORT_LOW"));
}

// ---- ArtTodData

ArtTodData::ArtTodData(Bytes packet)
    : ArtNetResponseBase(ArtTodDataPacketFormat::instance(), "ArtTodData", std::move(packet)) {
  parse();
}

std::size_t ArtTodData::data_length() const { return rest_after(packet_, ArtTodDataPacketFormat::HEADER_SIZE); }

uint8_t ArtTodData::get_port_addr() const { return static_cast<uint8_t>(properties_.number("ADDRESS")); }
uint8_t ArtTodData::get_cmd_response() const {
  return static_cast<uint8_t>(properties_.number("CMD_RESPONSE", 0xFF));
}
uint16_t ArtTodData::get_uid_total() const {
  return static_cast<uint16_t>(properties_.number("UID_TOTAL_HI") * 256 + properties_.number("UID_TOTAL_LO"));
}
uint8_t ArtTodData::get_block_count() const { return static_cast<uint8_t>(properties_.number("BLOCK_COUNT")); }
uint8_t ArtTodData::get_uid_count() const { return static_cast<uint8_t>(properties_.number("UID_COUNT")); }

std::vector<Uid> ArtTodData::get_tod() const {
  auto tod = properties_.bytes("TOD");
  std::vector<Uid> out;
  ByteView rest(tod);
  while (rest.size() >= SIZE_UID) {
    auto [uid, after] = get_uid(rest);
    out.push_back(uid);
    rest = after;
  }
  return out;
}

// ---- ArtRdm

ArtRdmResponse::ArtRdmResponse(Bytes packet)
    : ArtNetResponseBase(ArtRdmPacketFormat::instance(), "ArtRdmResponse", std::move(packet)) {
  parse();
}

std::size_t ArtRdmResponse::data_length() const { return rest_after(packet_, ArtRdmPacketFormat::HEADER_SIZE); }

uint8_t ArtRdmResponse::get_port_addr() const { return static_cast<uint8_t>(properties_.number("ADDRESS")); }

Bytes ArtRdmResponse::get_rdm_packet() const {
  Bytes out{PidLoader::E120_SC_RDM};
  auto frame = properties_.bytes("RDM_PACKET");
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace ombrix
