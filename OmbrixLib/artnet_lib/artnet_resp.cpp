/*
 * Parses the Art-Net replies the tool receives and reads their fields. Each reply type passes its
 * packet and a shared field table to ArtNetResponseBase, and its constructor calls parse(). The
 * getters then read named fields from properties_, either as numbers or as byte lists. Each table
 * is built once, on the first instance() call. Names become text through field_text(), values of
 * two bytes are rebuilt from high and low bytes, and Port-Addresses are rebuilt from a Net and a
 * low byte, as in the requests.
 */
#include "OmbrixLib/artnet_lib/artnet_resp.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {
// Gives the bytes after the header, or 0 when the packet is no longer than the header.
std::size_t rest_after(const Bytes& packet, std::size_t header) {
  return packet.size() > header ? packet.size() - header : 0;
}

// A fixed-size name field as text: up to its first zero byte (nodes leave
// stale bytes behind it), each ill-formed UTF-8 sequence (its longest
// well-started part, or one stray byte) replaced by U+FFFD. Names cut to
// the field's size mid-character end in U+FFFD too.
std::string field_text(const Bytes& raw) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  // end is the first zero byte, or the field's size when there is none.
  const auto end = static_cast<std::size_t>(std::find(raw.begin(), raw.end(), 0) - raw.begin());
  std::string out;
  std::size_t i = 0;
  while (i < end) {
    const uint8_t c = raw[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Lead byte: how many continuation bytes follow and which second bytes
    // keep it from being overlong, a surrogate or above U+10FFFF.
    std::size_t need = 0;
    // lo and hi bound only the second byte; the third and fourth must be 0x80..0xBF. Lead bytes
    // 0x80..0xC1 and 0xF5..0xFF leave need at 0 and each becomes one U+FFFD.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    // Stops at the first byte out of range or at end. For example, E2 82 41 accepts E2 82 as a
    // well-started part (k = 2 of 3), writes one U+FFFD and resumes at 41, which gives "A".
    while (need > 0 && k <= need && i + k < end) {
      const uint8_t b = raw[i + k];
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
      ++k;
    }
    // Only a complete sequence is copied. i advances by k, the bytes accepted, so the byte that
    // broke a sequence is read again as a start of its own.
    if (need > 0 && k == need + 1) {
      out.append(reinterpret_cast<const char*>(raw.data() + i), k);
    } else {
      out += REPLACEMENT;
    }
    i += k;
  }
  return out;
}

std::string ipv4_text(uint32_t ip) {
  // The number is read big-endian: 0x0A000001 gives 10.0.0.1.
  return fmt::format("{}.{}.{}.{}", ip >> 24, ip >> 16 & 0xFF, ip >> 8 & 0xFF, ip & 0xFF);
}

// A 4-byte field read as one big-endian number, back to its bytes.
Bytes four_bytes(uint64_t v) {
  // 0x01020304 gives 01 02 03 04; bits above 32 are dropped.
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

uint8_t byte_at(const Bytes& b, int i) {
  // Returns 0 for a negative or past-the-end index, which the port checks read as no flags set.
  return i >= 0 && static_cast<std::size_t>(i) < b.size() ? b[static_cast<std::size_t>(i)] : 0;
}
}  // namespace

// The fields are listed in the order of the reply's bytes. PORT_TYPES and SW_IN are 4-byte numbers
// that four_bytes() splits back into one byte per port, while GOOD_INPUT, GOOD_OUTPUT and SW_OUT
// stay byte lists.
ArtPollPacketFormat::ArtPollPacketFormat()
    : TablePacketFormat({
          // Not a text: the ID is not checked, and a foreign one must not end
          // the parse.
          {"ID", "8B"},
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
          // Byte lists, not texts: a name that is not UTF-8 must not end the
          // parse (the accessors make text of them).
          {"SHORT_NAME", "18B"},
          {"LONG_NAME", "64B"},
          {"NODE_REPORT", "64B"},
          {"NODE_PORTS_HIGH", "B"},
          {"NODE_PORT_LOW", "B"},
          {"PORT_TYPES", "I"},
          {"GOOD_INPUT", "4B"},
          {"GOOD_OUTPUT", "4B"},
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
  // Built on the first call; C++ initialises a function-local static only once, even when several
  // threads call it.
  static const ArtPollPacketFormat f;
  return f;
}

ArtIpProgPacketFormat::ArtIpProgPacketFormat()
    : TablePacketFormat({
          {"ID", "8B"},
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

// TOD, with an empty format code, holds the UIDs that get_tod() reads.
ArtTodDataPacketFormat::ArtTodDataPacketFormat()
    : TablePacketFormat({
          {"ID", "8B"},
          {"OPCODE", "H"},
          {"PROTOCOL", "H"},
          {"RDM_VERSION", "B"},
          {"PHYSICAL_PORT", "B"},
          {"SPARE", "6B"},
          {"BIND_INDEX", "B"},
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

// RDM_PACKET holds the frame without its start code; get_rdm_packet() puts the start code back in
// front.
ArtRdmPacketFormat::ArtRdmPacketFormat()
    : TablePacketFormat({
          {"ID", "8B"},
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
  // The opcode is bytes 8 and 9, low byte first: 00 21 gives 0x2100, which is OpPollReply. A
  // packet shorter than 10 bytes gives 0, which no OpCodes value uses.
  if (packet.size() < 10) return 0;
  return static_cast<uint16_t>(packet[8] | (packet[9] << 8));
}

// ---- ArtPollReply

ArtPollResponse::ArtPollResponse(Bytes packet)
    : ArtNetResponseBase(ArtPollPacketFormat::instance(), "ArtPollResponse", std::move(packet)) {
  parse();
}

uint32_t ArtPollResponse::get_ip_addr() const { return static_cast<uint32_t>(properties_.number("IP_ADDR")); }
std::string ArtPollResponse::get_ip_text() const { return ipv4_text(get_ip_addr()); }
uint16_t ArtPollResponse::get_fw_version() const {
  // The high byte times 256 plus the low byte: 0x01 and 0x02 give 258.
  return static_cast<uint16_t>(properties_.number("VERSION_INFO_HIGH") * 256 + properties_.number("VERSION_INFO_LOW"));
}
uint16_t ArtPollResponse::get_oem() const {
  return static_cast<uint16_t>(properties_.number("OEM_HIGH") * 256 + properties_.number("OEM_LOW"));
}
uint16_t ArtPollResponse::get_esta_code() const {
  return static_cast<uint16_t>(properties_.number("ESTA_MANUFACTURER_CODE_HIGH") * 256 +
                               properties_.number("ESTA_MANUFACTURER_CODE_LOW"));
}
std::string ArtPollResponse::get_short_name() const { return field_text(properties_.bytes("SHORT_NAME")); }
std::string ArtPollResponse::get_long_name() const { return field_text(properties_.bytes("LONG_NAME")); }
std::string ArtPollResponse::get_node_report() const { return field_text(properties_.bytes("NODE_REPORT")); }
uint8_t ArtPollResponse::get_bind_index() const {
  // A BIND_INDEX of 0 is read as 1; larger values are kept.
  return static_cast<uint8_t>(std::max<uint64_t>(properties_.number("BIND_INDEX"), 1));
}
uint32_t ArtPollResponse::get_bind_ip() const { return static_cast<uint32_t>(properties_.number("BIND_IP")); }
std::string ArtPollResponse::get_bind_ip_text() const { return ipv4_text(get_bind_ip()); }
uint32_t ArtPollResponse::get_mac_address() const { return static_cast<uint32_t>(properties_.number("MAC_ADDRESS")); }
Bytes ArtPollResponse::get_mac() const {
  // Six bytes: MAC_HI, the four bytes of MAC_ADDRESS high first, then MAC_LO. get_mac_text()
  // prints them as lowercase hex joined by colons.
  Bytes mac{static_cast<uint8_t>(properties_.number("MAC_HI"))};
  auto middle = four_bytes(properties_.number("MAC_ADDRESS"));
  mac.insert(mac.end(), middle.begin(), middle.end());
  mac.push_back(static_cast<uint8_t>(properties_.number("MAC_LO")));
  return mac;
}
std::string ArtPollResponse::get_mac_text() const {
  auto m = get_mac();
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", m[0], m[1], m[2], m[3], m[4], m[5]);
}
uint8_t ArtPollResponse::get_style() const { return static_cast<uint8_t>(properties_.number("STYLE")); }
uint8_t ArtPollResponse::get_status1() const { return static_cast<uint8_t>(properties_.number("STATUS_1")); }
uint8_t ArtPollResponse::get_status2() const { return static_cast<uint8_t>(properties_.number("STATUS_2")); }

uint32_t ArtPollResponse::get_port_types() const { return static_cast<uint32_t>(properties_.number("PORT_TYPES")); }
uint32_t ArtPollResponse::get_sw_in() const { return static_cast<uint32_t>(properties_.number("SW_IN")); }
uint8_t ArtPollResponse::get_net_switch() const {
  // Only the low 7 bits are read as the Net, and only the low 4 bits of SUB_SWITCH as the Sub-Net.
  return static_cast<uint8_t>(properties_.number("NET_SWITCH") & 0x7F);
}
uint8_t ArtPollResponse::get_sub_switch() const {
  return static_cast<uint8_t>(properties_.number("SUB_SWITCH") & 0x0F);
}
uint16_t ArtPollResponse::get_num_ports() const {
  auto n = properties_.number("NODE_PORTS_HIGH") * 256 + properties_.number("NODE_PORT_LOW");
  // The count from the two bytes is capped at PORTS, so a node that claims more ports still
  // reports PORTS.
  return static_cast<uint16_t>(std::min<uint64_t>(n, PORTS));
}
Bytes ArtPollResponse::get_port_type_list() const { return four_bytes(properties_.number("PORT_TYPES")); }
Bytes ArtPollResponse::get_good_input() const { return properties_.bytes("GOOD_INPUT"); }
Bytes ArtPollResponse::get_good_output() const { return properties_.bytes("GOOD_OUTPUT"); }
Bytes ArtPollResponse::get_sw_in_list() const { return four_bytes(properties_.number("SW_IN")); }
Bytes ArtPollResponse::get_sw_out() const { return properties_.bytes("SW_OUT"); }

uint8_t ArtPollResponse::get_port_type(int port) const { return byte_at(get_port_type_list(), port); }
bool ArtPollResponse::is_output_port(int port) const {
  // A port counts only when it is below the port count and its type byte has the output flag. A
  // negative index reads type 0, so it is never an output.
  return port < get_num_ports() && (get_port_type(port) & PORT_OUTPUT) != 0;
}
bool ArtPollResponse::is_input_port(int port) const {
  return port < get_num_ports() && (get_port_type(port) & PORT_INPUT) != 0;
}

int ArtPollResponse::get_output_port_address(int port) const {
  if (!is_output_port(port)) return -1;
  // -1 marks a port that is not an output. Otherwise the Port-Address joins the node's Net switch,
  // its Sub-Net switch and this port's SwOut byte.
  return port_address(get_net_switch(), get_sub_switch(), byte_at(get_sw_out(), port));
}

int ArtPollResponse::get_input_port_address(int port) const {
  if (!is_input_port(port)) return -1;
  return port_address(get_net_switch(), get_sub_switch(), byte_at(get_sw_in_list(), port));
}

std::vector<int> ArtPollResponse::get_output_port_addresses() const {
  std::vector<int> out;
  // Ports that are not outputs are left out, so an index in the result need not match the port
  // number.
  for (int p = 0; p < PORTS; ++p) {
    if (int pa = get_output_port_address(p); pa >= 0) out.push_back(pa);
  }
  return out;
}

int ArtPollResponse::get_output_gateway_port_addr(int port_num) const {
  if (port_num < 0 || port_num >= PORTS) return -1;
  // With Net 0 only the low byte is kept. The port is checked only for being within 0..PORTS-1,
  // not for being an output.
  return port_low_byte(port_address(0, get_sub_switch(), byte_at(get_sw_out(), port_num)));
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

// Gives the bytes behind the fixed fields, which are the TOD bytes, or 0 when the packet ends
// within the header.
std::size_t ArtTodData::data_length() const { return rest_after(packet_, ArtTodDataPacketFormat::HEADER_SIZE); }

uint8_t ArtTodData::get_rdm_version() const { return static_cast<uint8_t>(properties_.number("RDM_VERSION")); }
uint8_t ArtTodData::get_physical_port() const { return static_cast<uint8_t>(properties_.number("PHYSICAL_PORT")); }
uint8_t ArtTodData::get_bind_index() const {
  return static_cast<uint8_t>(std::max<uint64_t>(properties_.number("BIND_INDEX"), 1));
}
uint8_t ArtTodData::get_net() const { return static_cast<uint8_t>(properties_.number("NET") & 0x7F); }
uint8_t ArtTodData::get_port_addr() const { return static_cast<uint8_t>(properties_.number("ADDRESS")); }
int ArtTodData::get_port_address() const { return port_address_of(get_net(), get_port_addr()); }
uint8_t ArtTodData::get_cmd_response() const {
  // TOD_NAK is passed to number() as its fallback.
  return static_cast<uint8_t>(properties_.number("CMD_RESPONSE", TOD_NAK));
}
uint16_t ArtTodData::get_uid_total() const {
  // The total number of UIDs the port knows, across every block: 0x01 and 0x05 give 261.
  return static_cast<uint16_t>(properties_.number("UID_TOTAL_HI") * 256 + properties_.number("UID_TOTAL_LO"));
}
uint8_t ArtTodData::get_block_count() const { return static_cast<uint8_t>(properties_.number("BLOCK_COUNT")); }
uint8_t ArtTodData::get_uid_count() const { return static_cast<uint8_t>(properties_.number("UID_COUNT")); }

std::vector<Uid> ArtTodData::get_tod() const {
  auto tod = properties_.bytes("TOD");
  std::vector<Uid> out;
  ByteView rest(tod);
  // Stops at UID_COUNT or when less than one whole UID is left. UID_COUNT 3 with room for only two
  // gives two, and bytes past UID_COUNT UIDs are ignored.
  while (out.size() < get_uid_count() && rest.size() >= SIZE_UID) {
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

// Gives the length of the RDM frame as received, after the fixed fields.
std::size_t ArtRdmResponse::data_length() const { return rest_after(packet_, ArtRdmPacketFormat::HEADER_SIZE); }

uint8_t ArtRdmResponse::get_rdm_version() const { return static_cast<uint8_t>(properties_.number("RDM_VERSION")); }
uint8_t ArtRdmResponse::get_command() const { return static_cast<uint8_t>(properties_.number("CMD_RESPONSE")); }
uint8_t ArtRdmResponse::get_net() const { return static_cast<uint8_t>(properties_.number("NET_SWITCH") & 0x7F); }
uint8_t ArtRdmResponse::get_port_addr() const { return static_cast<uint8_t>(properties_.number("ADDRESS")); }
int ArtRdmResponse::get_port_address() const { return port_address_of(get_net(), get_port_addr()); }

Bytes ArtRdmResponse::get_rdm_packet() const {
  // The start code is put back in front, since the Art-Net frame begins at the sub-start code.
  Bytes out{PidLoader::E120_SC_RDM};
  auto frame = properties_.bytes("RDM_PACKET");
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace ombrix
