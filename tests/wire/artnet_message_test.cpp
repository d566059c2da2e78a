#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message_req_generator.hpp"
#include "artnet_samples.hpp"

using namespace ombrix;
using ombrix::test::artnet_header;

namespace {
Bytes header(uint8_t op_hi) { return {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, 0x00, op_hi, 0x00, 0x0E}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

// The request examples, byte for byte: OpCode little-endian, ProtVer
// big-endian, only the given TOD addresses.
TEST(ArtNetRequests, GoldenPackets) {
  ArtPollRequest poll;
  EXPECT_EQ(list_hex(*poll.generate()), list_hex(cat(header(0x20), {0x06, 0x00, 0x00, 0x00})));

  ArtTodRequest tod;
  tod.set_cmd(0, 0, {3});
  auto t = *tod.generate();
  EXPECT_EQ(t.size(), 25u);
  EXPECT_EQ(list_hex(t), list_hex(cat(cat(header(0x80), Bytes(9, 0)), {0x00, 0x00, 0x01, 0x03})));

  ArtTodControlRequest ctl;
  ctl.set_cmd(0, 3);
  auto c = *ctl.generate();
  EXPECT_EQ(c.size(), 24u);
  EXPECT_EQ(list_hex(c), list_hex(cat(cat(header(0x82), Bytes(9, 0)), {0x00, 0x01, 0x03})));

  ArtDmxRequest dmx;
  dmx.set_data(1, 0, 3, 0, {10, 20, 30, 40});
  EXPECT_EQ(list_hex(*dmx.generate()),
            list_hex(cat(header(0x50), {0x01, 0x00, 0x03, 0x00, 0x00, 0x04, 0x0A, 0x14, 0x1E, 0x28})));
}

// ArtIpProg is always an enquiry, whatever set_cmd recorded.
TEST(ArtNetRequests, IpProgIsAlwaysAnEnquiry) {
  ArtIpProgRequest req;
  req.set_cmd(true, true, true, true, true, true);
  EXPECT_EQ(req.cmd(), 0xCF);
  auto p = *req.generate();
  ASSERT_EQ(p.size(), 34u);
  EXPECT_EQ(p[8], 0x00);
  EXPECT_EQ(p[9], 0xF8);
  EXPECT_EQ(Bytes(p.begin() + 12, p.end()), Bytes(22, 0));
}

// ArtRdm carries the frame from the sub-start code on; the length of ArtDmx
// follows the data and a builder can be refilled.
TEST(ArtNetRequests, RdmAndDmxLayouts) {
  RdmMessageReqGenerator gen(1, 0, Uid{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE});
  auto frame = *gen.generate(Uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78}, 0x20, 0x60);
  ArtRdmRequest rdm;
  rdm.set_data(1, 2, 0, 0x13, Bytes(frame.begin() + 1, frame.end()));
  auto r = *rdm.generate();
  ASSERT_EQ(r.size(), 24u + 25u);
  EXPECT_EQ(r[12], 1);
  EXPECT_EQ(r[21], 2);
  EXPECT_EQ(r[22], 0);
  EXPECT_EQ(r[23], 0x13);
  EXPECT_EQ(r[24], 0x01);

  ArtDmxRequest dmx;
  dmx.set_data(0, 0, 0, 0, Bytes(512, 0xFF));
  auto big = *dmx.generate();
  EXPECT_EQ(big.size(), 530u);
  EXPECT_EQ(big[16], 0x02);
  EXPECT_EQ(big[17], 0x00);
  dmx.set_data(2, 0, 1, 0, {});
  auto empty = *dmx.generate();
  EXPECT_EQ(empty.size(), 18u);
  EXPECT_EQ(empty[12], 2);
}

// Every builder puts a whole Port-Address as its Net byte and low byte, at
// the offsets of its packet.
TEST(ArtNetRequests, PortAddressSplitsIntoNetAndLowByte) {
  struct Case {
    const char* what;
    std::function<std::optional<Bytes>(int)> build;
    std::size_t net_at, low_at;
  } cases[] = {
      {"ArtTodRequest", [](int pa) { ArtTodRequest r; r.set_port_addresses({pa}); return r.generate(); }, 21, 24},
      {"ArtTodControl", [](int pa) { ArtTodControlRequest r; r.set_port_address(pa); return r.generate(); }, 21, 23},
      {"ArtDmx", [](int pa) { ArtDmxRequest r; r.set_port_data(pa, 1, {0, 0}); return r.generate(); }, 15, 14},
      {"ArtDmx, address set last",
       [](int pa) { ArtDmxRequest r; r.set_data(1, 0, 0x55, 0x55, {0, 0}); r.set_port_address(pa); return r.generate(); },
       15, 14},
      {"ArtRdm", [](int pa) { ArtRdmRequest r; r.set_port_data(pa, {0x01, 0x18}); return r.generate(); }, 21, 23},
  };
  for (const auto& c : cases) {
    for (int pa : {0x0000, 0x0121, 0x0F0F, 0x7FFF}) {
      auto p = c.build(pa);
      ASSERT_TRUE(p) << c.what << " " << pa;
      EXPECT_EQ((*p)[c.net_at], pa >> 8) << c.what << " " << port_address_text(pa);
      EXPECT_EQ((*p)[c.low_at], pa & 0xFF) << c.what << " " << port_address_text(pa);
    }
  }
  ArtRdmRequest rdm;
  rdm.set_port_data(0x0121, {0x01});
  EXPECT_EQ(rdm.net(), 1);
  EXPECT_EQ(rdm.address(), 0x21);
  EXPECT_EQ(rdm.port_address(), 0x0121);
  ArtDmxRequest dmx;
  dmx.set_port_address(0x7F12);
  EXPECT_EQ(dmx.port_address(), 0x7F12);
  ArtTodControlRequest ctl;
  ctl.set_port_address(0x0305, ArtTodControlRequest::ATC_END);
  EXPECT_EQ(ctl.port_address(), 0x0305);
  EXPECT_EQ((*ctl.generate())[22], ArtTodControlRequest::ATC_END);
}

// A TOD request names its Net once and each universe by its Address:
// Net 1 with 1:0:3 and 1:1:3 is Net 01, AdCount 02, Addresses 03 13.
TEST(ArtNetRequests, TodRequestListsEachUniverse) {
  ArtTodRequest req;
  req.set_port_addresses({0x0103, 0x0113});
  EXPECT_EQ(list_hex(*req.generate()), list_hex(cat(cat(header(0x80), Bytes(9, 0)), {0x01, 0x00, 0x02, 0x03, 0x13})));
  EXPECT_EQ(req.net(), 1);
  EXPECT_EQ(req.addresses(), (std::vector<int>{0x03, 0x13}));

  // A whole Sub-Net is its 16 universes, never AdCount 0.
  req.set_sub_net(1, 2);
  auto all = *req.generate();
  ASSERT_EQ(all.size(), 24u + 16u);
  EXPECT_EQ(all[21], 1);
  EXPECT_EQ(all[22], ArtTodRequest::TOD_FULL);
  EXPECT_EQ(all[23], 16);
  for (int u = 0; u < 16; ++u) EXPECT_EQ(all[24 + static_cast<std::size_t>(u)], 0x20 + u) << u;

  std::vector<int> most(32);
  for (int i = 0; i < 32; ++i) most[static_cast<std::size_t>(i)] = 0x0500 + i;
  req.set_port_addresses(most);
  auto full = *req.generate();
  EXPECT_EQ(full.size(), 24u + 32u);
  EXPECT_EQ(full[23], 32);
}

// Fields that do not fit give no packet and a debug line: the packet is
// never sent for another universe than the one asked for.
TEST(ArtNetRequests, OutOfRangeFieldsFail) {
  std::vector<int> too_many(33, 0x0001);
  struct Case {
    const char* what;
    std::function<std::optional<Bytes>()> build;
  } cases[] = {
      {"DMX sequence 256", [] { ArtDmxRequest r; r.set_data(256, 0, 0, 0, {1}); return r.generate(); }},
      {"513 DMX slots", [] { ArtDmxRequest r; r.set_data(0, 0, 0, 0, Bytes(513, 0)); return r.generate(); }},
      {"DMX Net 128", [] { ArtDmxRequest r; r.set_data(0, 0, 0, 128, {1}); return r.generate(); }},
      {"DMX Port-Address 0x8000", [] { ArtDmxRequest r; r.set_port_data(0x8000, 0, {1}); return r.generate(); }},
      {"DMX Port-Address -1", [] { ArtDmxRequest r; r.set_port_data(-1, 0, {1}); return r.generate(); }},
      {"TOD address -1", [] { ArtTodRequest r; r.set_cmd(0, 0, {3, -1}); return r.generate(); }},
      {"TOD 33 low bytes", [&] { ArtTodRequest r; r.set_cmd(0, 0, too_many); return r.generate(); }},
      {"TOD 33 Port-Addresses", [&] { ArtTodRequest r; r.set_port_addresses(too_many); return r.generate(); }},
      {"TOD two Nets", [] { ArtTodRequest r; r.set_port_addresses({0x0103, 0x0203}); return r.generate(); }},
      {"TOD no Port-Address", [] { ArtTodRequest r; r.set_port_addresses({}); return r.generate(); }},
      {"TOD Port-Address 0x8000", [] { ArtTodRequest r; r.set_port_addresses({0x8000}); return r.generate(); }},
      {"TOD Sub-Net 16", [] { ArtTodRequest r; r.set_sub_net(0, 16); return r.generate(); }},
      {"TOD Net 128", [] { ArtTodRequest r; r.set_sub_net(128, 0); return r.generate(); }},
      {"TodControl Net 256", [] { ArtTodControlRequest r; r.set_cmd(256, 0); return r.generate(); }},
      {"TodControl Port-Address 0x8000",
       [] { ArtTodControlRequest r; r.set_port_address(0x8000); return r.generate(); }},
      {"RDM Address 300", [] { ArtRdmRequest r; r.set_data(1, 0, 0, 300, {}); return r.generate(); }},
      {"RDM Port-Address 0x10000", [] { ArtRdmRequest r; r.set_port_data(0x10000, {}); return r.generate(); }},
  };
  for (const auto& c : cases) {
    log::ScopedCapture cap;
    EXPECT_FALSE(c.build()) << c.what;
    EXPECT_TRUE(cap.contains("Error generating message: ")) << c.what;
  }
  // A refilled builder forgets the fault.
  ArtTodRequest r;
  r.set_port_addresses({});
  EXPECT_FALSE(r.generate());
  r.set_port_addresses({0x0001});
  EXPECT_TRUE(r.generate());
}

// A node's ArtPollReply: names, identity, status and ports.
TEST(ArtNetResponses, PollReplyFields) {
  test::PollReplySample s;
  s.status1 = 0xD2;
  s.style = 0x01;
  s.good_output = {0x80, 0x82, 0x00, 0x80};
  s.mac = {0x02, 0xAB, 0x00, 0xCD, 0x10, 0xEF};
  s.bind_ip = {10, 0, 0, 7};
  s.esta = 0x7A70;
  s.oem = 0x2B01;
  auto bytes = s.bytes();
  ASSERT_EQ(bytes.size(), 239u);
  auto parsed = MessageFactory::parse_packet(bytes);
  ASSERT_TRUE(parsed);
  auto* r = std::get_if<ArtPollResponse>(&*parsed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_opcode(), 0x2100);
  EXPECT_EQ(r->get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(r->get_ip_text(), "127.0.0.2");
  EXPECT_EQ(r->get_fw_version(), 0x0104);
  EXPECT_EQ(r->get_oem(), 0x2B01);
  EXPECT_EQ(r->get_esta_code(), 0x7A70);
  EXPECT_EQ(r->get_short_name(), "Node A");
  EXPECT_EQ(r->get_long_name(), "Loopback node A");
  EXPECT_EQ(r->get_node_report(), "#0001 [0000] ok");
  EXPECT_EQ(r->get_num_ports(), 4);
  EXPECT_EQ(r->get_port_types(), 0xC0C08080u);
  EXPECT_EQ(r->get_port_type_list(), (Bytes{0xC0, 0xC0, 0x80, 0x80}));
  EXPECT_EQ(r->get_good_input(), (Bytes{0x80, 0x80, 0x80, 0x80}));
  EXPECT_EQ(r->get_good_output(), (Bytes{0x80, 0x82, 0x00, 0x80}));
  EXPECT_EQ(r->get_net_switch(), 1);
  EXPECT_EQ(r->get_sub_switch(), 1);
  EXPECT_EQ(r->get_sw_out(), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(r->get_sw_in_list(), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(r->get_mac(), (Bytes{0x02, 0xAB, 0x00, 0xCD, 0x10, 0xEF}));
  EXPECT_EQ(r->get_mac_text(), "02:ab:00:cd:10:ef");
  EXPECT_EQ(r->get_mac_address(), 0xAB00CD10u);
  EXPECT_EQ(r->get_bind_ip(), 0x0A000007u);
  EXPECT_EQ(r->get_bind_ip_text(), "10.0.0.7");
  EXPECT_EQ(r->get_bind_index(), 1);
  EXPECT_TRUE(r->is_root_device());
  EXPECT_EQ(r->get_style(), 0x01);
  EXPECT_EQ(r->get_status1(), 0xD2);
  EXPECT_EQ(r->get_status2(), 0x08);
  EXPECT_TRUE(r->supports_rdm());
  EXPECT_TRUE(r->supports_15bit_port_address());
  EXPECT_EQ(r->get_output_port_addresses(), (std::vector<int>{0x110, 0x111, 0x112, 0x113}));
  EXPECT_EQ(r->get_input_port_address(0), 0x110);
  EXPECT_EQ(r->get_input_port_address(2), -1);
  // The low bytes only, as older callers read them.
  EXPECT_EQ(r->get_output_gateway_port_addr(0), 16);
  EXPECT_EQ(r->get_output_gateway_port_addr(3), 19);
  EXPECT_EQ(r->get_output_gateway_port_addr(4), -1);
  EXPECT_EQ(r->get_output_gateway_port_addr(-1), -1);
}

// Names end at their first zero byte and bytes that are not UTF-8 become
// U+FFFD; whatever a text field holds, the fields behind it still parse.
TEST(ArtNetResponses, PollReplyTextsNeverStopTheParse) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string raw;
    std::string text;
  } cases[] = {
      {"junk after the zero byte", "Node A\0stale\xFF\xFE name"s, "Node A"},
      {"0xFF inside", "Bad\xFFname", "Bad" + fffd + "name"},
      {"truncated 3-byte sequence before ASCII", "A\xE2\x82Z", "A" + fffd + "Z"},
      {"truncated sequence cut by the zero byte", "Caf\xC3\0\xA9"s, "Caf" + fffd},
      {"lone continuation bytes", "\x80\xBFok", fffd + fffd + "ok"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong 3-byte slash", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"valid UTF-8 kept", "B\xC3\xBChne \xF0\x9F\x8E\xAD", "B\xC3\xBChne \xF0\x9F\x8E\xAD"},
      {"empty", "", ""},
      {"starts with the zero byte", "\0hidden"s, ""},
  };
  // The short name fills all 18 bytes and is cut mid-character.
  std::string full(17, 'N');
  test::PollReplySample cut;
  cut.short_name = full + "\xC3";
  ArtPollResponse cut_reply(cut.bytes());
  EXPECT_EQ(cut_reply.get_short_name(), full + fffd);
  cut.short_name = std::string(18, 'N');
  EXPECT_EQ(ArtPollResponse(cut.bytes()).get_short_name(), std::string(18, 'N'));

  // Nor does the ID, which is not checked.
  auto foreign = test::PollReplySample().bytes();
  foreign[3] = 0x9D;
  ArtPollResponse foreign_reply(foreign);
  EXPECT_EQ(foreign_reply.get_short_name(), "Node A");
  EXPECT_EQ(foreign_reply.get_output_port_addresses(), (std::vector<int>{0x110, 0x111, 0x112, 0x113}));

  for (const auto& c : cases) {
    for (int field = 0; field < 3; ++field) {
      log::ScopedCapture cap;
      test::PollReplySample s;
      s.net = 1;
      s.sub = 2;
      s.sw_out = {0x01, 0x02, 0x03, 0x04};
      (field == 0 ? s.short_name : field == 1 ? s.long_name : s.node_report) = c.raw;
      ArtPollResponse r(s.bytes());
      auto got = field == 0 ? r.get_short_name() : field == 1 ? r.get_long_name() : r.get_node_report();
      EXPECT_EQ(got, c.text) << c.what << ", field " << field;
      EXPECT_EQ(r.get_num_ports(), 4) << c.what;
      EXPECT_EQ(r.get_output_port_address(0), 0x121) << c.what;
      EXPECT_EQ(r.get_mac_text(), "02:00:00:00:00:01") << c.what;
      EXPECT_EQ(r.get_status2(), 0x08) << c.what;
      if (field != 0) EXPECT_EQ(r.get_short_name(), "Node A") << c.what;
      if (field != 1) EXPECT_EQ(r.get_long_name(), "Loopback node A") << c.what;
      EXPECT_FALSE(cap.contains("Error parsing packet")) << c.what;
    }
  }
}

// Output ports give whole Port-Addresses: Net 1, Sub-Net 2, SwOut 1 is
// 0x121, "1:2:1". Ports that are not outputs, or beyond NumPorts, give -1.
TEST(ArtNetResponses, PollReplyOutputPortAddresses) {
  struct Case {
    const char* what;
    uint8_t net, sub;
    uint16_t ports;
    Bytes types, sw_out;
    std::vector<int> expected;  // ports 0..3
  } cases[] = {
      {"Net 1 Sub-Net 2", 1, 2, 4, {0x80, 0x80, 0x80, 0x80}, {1, 2, 3, 4}, {0x121, 0x122, 0x123, 0x124}},
      {"Net 0 Sub-Net 0", 0, 0, 2, {0xC0, 0xC0, 0, 0}, {0, 1, 0, 0}, {0x000, 0x001, -1, -1}},
      {"top of the range", 0x7F, 0x0F, 1, {0x80, 0, 0, 0}, {0x0F, 0, 0, 0}, {0x7FFF, -1, -1, -1}},
      {"input-only and unused ports", 3, 0, 4, {0x40, 0x80, 0x00, 0x85}, {5, 6, 7, 8}, {-1, 0x306, -1, 0x308}},
      {"PortTypes beyond NumPorts", 0, 1, 2, {0x80, 0x80, 0x80, 0x80}, {0, 1, 2, 3}, {0x010, 0x011, -1, -1}},
      {"NumPorts above 4", 0, 0, 7, {0x80, 0x80, 0x80, 0x80}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"bits beyond their field", 0x81, 0xF2, 4, {0x80, 0x80, 0x80, 0x80}, {0xF1, 0, 0, 0}, {0x121, 0x120, 0x120, 0x120}},
  };
  for (const auto& c : cases) {
    test::PollReplySample s;
    s.net = c.net;
    s.sub = c.sub;
    s.ports = c.ports;
    s.port_types = c.types;
    s.sw_out = c.sw_out;
    ArtPollResponse r(s.bytes());
    EXPECT_LE(r.get_num_ports(), 4) << c.what;
    std::vector<int> got, outputs;
    for (int p = 0; p < 4; ++p) got.push_back(r.get_output_port_address(p));
    for (int pa : c.expected) {
      if (pa >= 0) outputs.push_back(pa);
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(r.get_output_port_addresses(), outputs) << c.what;
    EXPECT_EQ(r.get_output_port_address(-1), -1) << c.what;
    EXPECT_EQ(r.get_output_port_address(4), -1) << c.what;
  }
  test::PollReplySample s;
  s.net = 1;
  s.sub = 2;
  s.sw_out = {1, 1, 1, 1};
  ArtPollResponse r(s.bytes());
  EXPECT_EQ(port_address_text(r.get_output_port_address(0)), "1:2:1");
}

// Bind index 0 (nodes before Art-Net 3) and 1 both mean the root device;
// Status1 bit 1 is RDM support, Status2 bit 3 the 15-bit Port-Address.
TEST(ArtNetResponses, PollReplyBindIndexAndStatus) {
  struct Case {
    uint8_t bind_index, status1, status2;
    int read_index;
    bool root, rdm, pa15;
  } cases[] = {
      {0, 0x00, 0x00, 1, true, false, false},
      {1, 0x02, 0x08, 1, true, true, true},
      {2, 0xD2, 0x0E, 2, false, true, true},
      {4, 0xFD, 0xF7, 4, false, false, false},
  };
  for (const auto& c : cases) {
    test::PollReplySample s;
    s.bind_index = c.bind_index;
    s.status1 = c.status1;
    s.status2 = c.status2;
    ArtPollResponse r(s.bytes());
    EXPECT_EQ(r.get_bind_index(), c.read_index) << int(c.bind_index);
    EXPECT_EQ(r.is_root_device(), c.root) << int(c.bind_index);
    EXPECT_EQ(r.supports_rdm(), c.rdm) << int(c.status1);
    EXPECT_EQ(r.supports_15bit_port_address(), c.pa15) << int(c.status2);
  }
}

// A short reply is zero-filled: fields read as zeros, not errors. One that
// ends before BindIp is a root device without 15-bit support, all else
// intact.
TEST(ArtNetResponses, ShortReplyReadsZeros) {
  auto bytes = test::PollReplySample().bytes();
  bytes.resize(20);
  ArtPollResponse r(bytes);
  EXPECT_EQ(r.get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(r.get_num_ports(), 0);
  EXPECT_EQ(r.get_sw_out(), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(r.get_short_name(), "");
  EXPECT_EQ(r.get_output_port_address(0), -1);

  bytes = test::PollReplySample().bytes();
  bytes.resize(test::PollReplySample::BEFORE_BIND_IP);
  ArtPollResponse old(bytes);
  EXPECT_EQ(old.get_short_name(), "Node A");
  EXPECT_EQ(old.get_mac_text(), "02:00:00:00:00:01");
  EXPECT_EQ(old.get_output_port_addresses(), (std::vector<int>{0x110, 0x111, 0x112, 0x113}));
  EXPECT_EQ(old.get_bind_ip(), 0u);
  EXPECT_EQ(old.get_bind_index(), 1);
  EXPECT_EQ(old.get_status2(), 0);
  EXPECT_FALSE(old.supports_15bit_port_address());
}

// TOD: UidCount UIDs, fewer when the packet holds fewer (a trailing part of
// a UID dropped), never the bytes behind them; Net and Address give the
// whole Port-Address.
TEST(ArtNetResponses, TodDataFields) {
  std::vector<Uid> uids;
  for (uint8_t i = 1; i <= 5; ++i) uids.push_back({0x7A, 0x70, 0, 0, 0, i});
  auto with = [&](std::size_t n) { return std::vector<Uid>(uids.begin(), uids.begin() + static_cast<long>(n)); };
  struct Case {
    const char* what;
    Bytes packet;
    std::vector<Uid> tod;
  } cases[] = {
      {"as many as UidCount", test::tod_data_bytes(0, 3, with(2), 2), with(2)},
      {"UidCount below the UIDs sent",
       [&] { auto b = test::tod_data_bytes(0, 3, with(5), 5); b[27] = 3; return b; }(), with(3)},
      {"UidCount above the UIDs sent, part of one more",
       [&] { auto b = test::tod_data_bytes(0, 3, with(2), 2); b[27] = 4; b.push_back(0x7A); return b; }(), with(2)},
      {"UidCount 0", [&] { auto b = test::tod_data_bytes(0, 3, with(2), 2); b[27] = 0; return b; }(), {}},
      {"header only", test::artnet_header(0x8100), {}},
  };
  for (const auto& c : cases) {
    auto parsed = MessageFactory::parse_packet(c.packet);
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(std::get<ArtTodData>(*parsed).get_tod(), c.tod) << c.what;
  }

  // The second block of a TOD of Net 1, universe 1:1:3.
  std::vector<Uid> many(200, Uid{1, 2, 3, 4, 5, 6});
  ArtTodData t(test::tod_data_bytes(1, 0x13, many, 0x0123, 2, ArtTodData::TOD_FULL));
  EXPECT_EQ(t.get_rdm_version(), 1);
  EXPECT_EQ(t.get_physical_port(), 1);
  EXPECT_EQ(t.get_bind_index(), 1);
  EXPECT_EQ(t.get_net(), 1);
  EXPECT_EQ(t.get_port_addr(), 0x13);
  EXPECT_EQ(t.get_port_address(), 0x0113);
  EXPECT_EQ(port_address_text(t.get_port_address()), "1:1:3");
  EXPECT_EQ(t.get_cmd_response(), ArtTodData::TOD_FULL);
  EXPECT_EQ(t.get_uid_total(), 0x0123);
  EXPECT_EQ(t.get_block_count(), 2);
  EXPECT_EQ(t.get_uid_count(), 200);
  EXPECT_EQ(t.get_tod().size(), 200u);

  ArtTodData nak(test::tod_data_bytes(0x7F, 0xFF, {}, 0, 0, ArtTodData::TOD_NAK));
  EXPECT_EQ(nak.get_cmd_response(), 0xFF);
  EXPECT_EQ(nak.get_port_address(), 0x7FFF);
}

// An ArtRdm reply gives back the frame with its start code, ready for the
// RDM parser, and the Port-Address it came from.
TEST(ArtNetResponses, RdmReplyRestoresStartCode) {
  RdmMessageReqGenerator gen(0, 0, Uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78});
  auto frame = *gen.generate(Uid{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE}, 0x21, 0x60, Bytes{1, 2, 3});
  auto parsed = MessageFactory::parse_packet(test::art_rdm_bytes(1, 0x25, frame));
  ASSERT_TRUE(parsed);
  auto& r = std::get<ArtRdmResponse>(*parsed);
  EXPECT_EQ(r.get_rdm_version(), 1);
  EXPECT_EQ(r.get_command(), 0);
  EXPECT_EQ(r.get_net(), 1);
  EXPECT_EQ(r.get_port_addr(), 0x25);
  EXPECT_EQ(r.get_port_address(), 0x125);
  EXPECT_EQ(r.get_rdm_packet(), frame);
  RdmMessage m(r.get_rdm_packet());
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.data(), (Bytes{1, 2, 3}));
  EXPECT_EQ(m.uid_str(), "7a7012345678");
}

TEST(ArtNetResponses, IpProgReplyFields) {
  auto parsed = MessageFactory::parse_packet(test::ip_prog_reply_bytes({127, 0, 0, 9}, {255, 0, 0, 0}, 6454));
  ASSERT_TRUE(parsed);
  auto& r = std::get<ArtIPProgResponse>(*parsed);
  EXPECT_EQ(r.get_ip_addr(), 0x7F000009u);
  EXPECT_EQ(r.get_subnet_mask(), 0xFF000000u);
  EXPECT_EQ(r.get_port_addr_hi(), 0x19);
  EXPECT_EQ(r.get_port_addr_low(), 0x36);
}

// Only the four reply codes make an object; ArtDmx from another controller,
// our own ArtPoll and runts give nothing. The ID is not checked.
TEST(ArtNetResponses, FactoryIgnoresOtherCodes) {
  EXPECT_FALSE(MessageFactory::parse_packet(cat(header(0x50), {1, 0, 0, 0, 0, 2, 1, 2})));
  EXPECT_FALSE(MessageFactory::parse_packet(*ArtPollRequest().generate()));
  EXPECT_FALSE(MessageFactory::parse_packet(Bytes{}));
  EXPECT_FALSE(MessageFactory::parse_packet(Bytes(9, 0)));
  Bytes foreign_id{'X', 'X', 'X', 'X', 'X', 'X', 'X', 0, 0x00, 0x81};
  auto parsed = MessageFactory::parse_packet(foreign_id);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(std::get<ArtTodData>(*parsed).get_tod().empty());
}

// The stored sample replies (also the fuzzers' seeds) each give a reply
// object, and the stored RDM samples pass their checksum.
TEST(ArtNetResponses, StoredSamplesParse) {
  auto read_all = [](const std::filesystem::path& dir) {
    std::vector<Bytes> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::ifstream f(e.path(), std::ios::binary);
      out.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return out;
  };
  auto base = std::filesystem::path(OMBRIX_TEST_DATA) / "wire" / "fuzz_seeds";
  auto artnet = read_all(base / "fuzz_artnet_factory");
  EXPECT_GE(artnet.size(), 4u);
  for (const auto& b : artnet) EXPECT_TRUE(MessageFactory::parse_packet(b)) << list_hex(b);
  auto rdm = read_all(base / "fuzz_rdm_message");
  EXPECT_GE(rdm.size(), 2u);
  for (const auto& b : rdm) EXPECT_TRUE(RdmMessage(b).parse()) << list_hex(b);
}
