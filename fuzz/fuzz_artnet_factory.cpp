// Arbitrary datagrams on the Art-Net port: the factory and every reply
// accessor never read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

namespace {
using namespace ombrix;

void touch(const ArtPollResponse& r) {
  (void)r.get_ip_addr();
  (void)r.get_fw_version();
  (void)r.get_short_name();
  (void)r.get_long_name();
  (void)r.get_bind_index();
  (void)r.get_mac_address();
  (void)r.get_port_types();
  (void)r.get_net_switch();
  (void)r.get_sub_switch();
  (void)r.get_sw_in();
  (void)r.get_num_ports();
  (void)r.get_sw_out();
  for (int p = -1; p <= 5; ++p) {
    int a = r.get_output_gateway_port_addr(p);
    if ((p < 0 || p > 3) != (a == -1)) std::abort();
  }
}

void touch(const ArtIPProgResponse& r) {
  (void)r.get_ip_addr();
  (void)r.get_subnet_mask();
  (void)r.get_port_addr_hi();
  (void)r.get_port_addr_low();
}

void touch(const ArtTodData& r) {
  (void)r.get_port_addr();
  (void)r.get_cmd_response();
  (void)r.get_uid_total();
  (void)r.get_block_count();
  (void)r.get_uid_count();
  auto tod = r.get_tod();
  auto body = r.packet().size() > 28 ? r.packet().size() - 28 : 0;
  if (tod.size() > body / SIZE_UID) std::abort();
}

void touch(const ArtRdmResponse& r) {
  (void)r.get_port_addr();
  auto frame = r.get_rdm_packet();
  if (frame.empty() || frame[0] != 0xCC) std::abort();
  RdmMessage m(frame);
  m.parse();
  (void)m.data();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = MessageFactory::parse_packet(ByteView(data, size));
  uint16_t op = size >= 10 ? static_cast<uint16_t>(data[8] | (data[9] << 8)) : 0;
  bool known = op == 0x2100 || op == 0xF900 || op == 0x8100 || op == 0x8300;
  if (parsed.has_value() != known) std::abort();
  if (parsed) {
    std::visit([](const auto& r) { touch(r); (void)r.to_string(); (void)r.get_opcode(); }, *parsed);
  }
  return 0;
}
