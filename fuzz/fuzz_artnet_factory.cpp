// Arbitrary datagrams on the Art-Net port: the factory and every reply
// accessor never read outside the buffer, and what they give stays within
// its field (texts UTF-8, Port-Addresses 15 bits). The same bytes, read as
// Port-Addresses, drive the request builders: one inside 15 bits is sent as
// its Net and low byte, any other is refused.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

namespace {
using namespace ombrix;

// Names the broken promise by its line before stopping.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  // The line comes from the default argument, which is evaluated where check is called, so the
  // message names the failing check rather than this function.
  std::fprintf(stderr, "check failed on line %d\n", line);
  std::abort();
}

// Strict UTF-8 without zero bytes: what the text accessors promise.
bool clean_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // n is the count of continuation bytes the lead byte announces: 0xC0–0xDF give 1, 0xE0–0xEF
    // give 2, 0xF0 and above give 3, and a stray continuation byte (0x80–0xBF) gives 0 and is
    // refused.
    std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Lead bytes above 0xF4 can only encode values past 0x10FFFF. The size test refuses a sequence
    // cut off at the end: with n = 2 and two bytes left, only the lead and one continuation byte
    // remain.
    if (n == 0 || c > 0xF4 || s.size() - i <= n) return false;
    // The mask keeps the lead byte's payload bits: 0x1F for n = 1, 0x0F for n = 2, 0x07 for n = 3.
    uint32_t cp = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      auto b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin refuses overlong forms; for example C0 80 decodes to 0, which is below 0x80. Surrogate
    // code points are refused too.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool is_port_address(int pa) { return pa >= 0 && pa <= PORT_ADDRESS_MAX; }

void touch(const ArtPollResponse& r) {
  (void)r.get_ip_addr();
  (void)r.get_fw_version();
  (void)r.get_oem();
  (void)r.get_esta_code();
  for (const auto& text : {r.get_short_name(), r.get_long_name(), r.get_node_report()}) check(clean_utf8(text));
  check(r.get_short_name().size() <= 18 * 3);
  // A dotted-quad address has at most 15 characters, as in 255.255.255.255.
  check(r.get_ip_text().size() <= 15 && r.get_bind_ip_text().size() <= 15);
  (void)r.get_bind_ip();
  check(r.get_bind_index() >= 1);
  check(r.is_root_device() == (r.get_bind_index() == 1));
  (void)r.get_mac_address();
  check(r.get_mac().size() == 6);
  check(r.get_mac_text().size() == 17);
  (void)r.get_style();
  check(r.supports_rdm() == ((r.get_status1() & 0x02) != 0));
  check(r.supports_15bit_port_address() == ((r.get_status2() & 0x08) != 0));
  (void)r.get_port_types();
  (void)r.get_sw_in();
  check(r.get_net_switch() <= 0x7F);
  check(r.get_sub_switch() <= 0x0F);
  check(r.get_num_ports() <= 4);
  check(r.get_port_type_list().size() == 4 && r.get_good_input().size() == 4 && r.get_good_output().size() == 4);
  check(r.get_sw_in_list().size() == 4 && r.get_sw_out().size() == 4);
  std::size_t outputs = 0;
  // The range -1..5 also probes the out-of-range ports -1, 4 and 5. For those, both addresses and
  // the gateway low byte must come back as -1.
  for (int p = -1; p <= 5; ++p) {
    bool in_range = p >= 0 && p <= 3;
    (void)r.get_port_type(p);
    int out = r.get_output_port_address(p);
    int in = r.get_input_port_address(p);
    check(out == -1 || is_port_address(out));
    check(in == -1 || is_port_address(in));
    check((out != -1) == r.is_output_port(p));
    check((in != -1) == r.is_input_port(p));
    check(in_range || (out == -1 && in == -1));
    if (out != -1) {
      ++outputs;
      // Each output's Port-Address must carry the node's Net and Sub-Net switches.
      check(port_net(out) == r.get_net_switch() && port_sub_net(out) == r.get_sub_switch());
    }
    int low = r.get_output_gateway_port_addr(p);
    check(in_range ? (low >= 0 && low <= 0xFF) : low == -1);
  }
  // Only ports 0..3 can yield an output, so the list must match that count and stay within
  // get_num_ports().
  check(r.get_output_port_addresses().size() == outputs);
  check(outputs <= r.get_num_ports());
}

void touch(const ArtIPProgResponse& r) {
  (void)r.get_ip_addr();
  (void)r.get_subnet_mask();
  (void)r.get_port_addr_hi();
  (void)r.get_port_addr_low();
}

void touch(const ArtTodData& r) {
  (void)r.get_rdm_version();
  (void)r.get_physical_port();
  check(r.get_bind_index() >= 1);
  check(r.get_net() <= 0x7F);
  check(r.get_port_address() == port_address_of(r.get_net(), r.get_port_addr()));
  check(is_port_address(r.get_port_address()));
  (void)r.get_cmd_response();
  (void)r.get_uid_total();
  (void)r.get_block_count();
  auto tod = r.get_tod();
  // The guard keeps the subtraction from wrapping on a short packet. A packet of 28 + 2 * SIZE_UID
  // bytes allows at most two UIDs.
  auto body = r.packet().size() > 28 ? r.packet().size() - 28 : 0;
  check(tod.size() <= body / SIZE_UID);
  check(tod.size() <= r.get_uid_count());
}

void touch(const ArtRdmResponse& r) {
  (void)r.get_rdm_version();
  (void)r.get_command();
  check(r.get_net() <= 0x7F);
  check(r.get_port_address() == port_address_of(r.get_net(), r.get_port_addr()));
  auto frame = r.get_rdm_packet();
  // 0xCC is the RDM start code; RdmMessage then parses whatever follows.
  check(!frame.empty() && frame[0] == 0xCC);
  RdmMessage m(frame);
  m.parse();
  (void)m.data();
}

// One Port-Address from each byte pair, any 16-bit value, negative ones too.
void build_requests(const uint8_t* data, size_t size) {
  std::vector<int> addresses;
  for (size_t i = 0; i + 1 < size && addresses.size() < 40; i += 2) {
    // Each byte pair is read big-endian as a signed 16-bit value. 0x7F 0xFF gives 32767 and 0x80
    // 0x00 gives -32768, so out-of-range and negative addresses both occur. At most 40 addresses
    // are read.
    addresses.push_back(static_cast<int16_t>(data[i] << 8 | data[i + 1]));
  }
  for (int pa : addresses) {
    const bool valid = is_port_address(pa);
    ArtTodControlRequest ctl;
    ctl.set_port_address(pa);
    auto c = ctl.generate();
    check(c.has_value() == valid);
    // The control request is 24 bytes, with the Net at offset 21 and the low byte at offset 23.
    if (c) check(c->size() == 24 && (*c)[21] == port_net(pa) && (*c)[23] == port_low_byte(pa));

    ArtDmxRequest dmx;
    dmx.set_port_data(pa, 1, {0, 0});
    auto d = dmx.generate();
    check(d.has_value() == valid);
    // The DMX request stores the low byte before the Net, at offsets 14 and 15.
    if (d) check((*d)[15] == port_net(pa) && (*d)[14] == port_low_byte(pa) && dmx.port_address() == pa);

    ArtRdmRequest rdm;
    rdm.set_port_data(pa, {0x01});
    auto q = rdm.generate();
    check(q.has_value() == valid);
    if (q) check((*q)[21] == port_net(pa) && (*q)[23] == port_low_byte(pa) && rdm.port_address() == pa);
  }

  ArtTodRequest tod;
  tod.set_port_addresses(addresses);
  auto t = tod.generate();
  // The TOD request is accepted only for 1..MAX_ADDRESSES valid addresses that all share the first
  // one's Net.
  bool one_net = !addresses.empty() && addresses.size() <= ArtTodRequest::MAX_ADDRESSES;
  for (int pa : addresses) one_net = one_net && is_port_address(pa) && port_net(pa) == port_net(addresses.front());
  check(t.has_value() == one_net);
  if (t) {
    check(t->size() == 24 + addresses.size() && (*t)[23] == addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) check((*t)[24 + i] == port_low_byte(addresses[i]));
  }
  if (!addresses.empty()) {
    // The first address is split into a Net (high byte) and a Sub-Net (low byte). 0x0305 gives net
    // 3, sub 5, which is accepted; 0x0310 gives sub 16, which is refused; a negative address gives
    // a negative net.
    int net = addresses.front() >> 8, sub = addresses.front() & 0xFF;
    tod.set_sub_net(net, sub);
    auto s = tod.generate();
    check(s.has_value() == (net >= 0 && net <= 0x7F && sub <= 0x0F));
    // A Sub-Net request lists all 16 low bytes, so the packet is 24 + 16 bytes with 16 at offset
    // 23.
    if (s) check(s->size() == 24 + 16 && (*s)[21] == net && (*s)[23] == 16);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = MessageFactory::parse_packet(ByteView(data, size));
  // The opcode is read little-endian from bytes 8 and 9. Below 10 bytes it stays 0, which the
  // parse must then refuse.
  uint16_t op = size >= 10 ? static_cast<uint16_t>(data[8] | (data[9] << 8)) : 0;
  bool known = op == 0x2100 || op == 0xF900 || op == 0x8100 || op == 0x8300;
  // Parsing must succeed for exactly the four listed opcodes and fail for any other.
  check(parsed.has_value() == known);
  if (parsed) {
    // The visit calls the touch overload for whichever reply type the factory built.
    std::visit([](const auto& r) { touch(r); (void)r.to_string(); (void)r.get_opcode(); }, *parsed);
  }
  // The request builders run on every input, whether or not it parsed.
  build_requests(data, size);
  return 0;
}
