#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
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

// Fields that do not fit their byte give no packet and a debug line.
TEST(ArtNetRequests, OutOfRangeFieldsFail) {
  log::ScopedCapture cap;
  ArtDmxRequest dmx;
  dmx.set_data(256, 0, 0, 0, {1});
  EXPECT_FALSE(dmx.generate());
  EXPECT_TRUE(cap.contains("Error generating message: "));
  dmx.set_data(0, 0, 0, 0, Bytes(513, 0));
  EXPECT_FALSE(dmx.generate());
  ArtTodRequest tod;
  tod.set_cmd(0, 0, {3, -1});
  EXPECT_FALSE(tod.generate());
  tod.set_cmd(0, 0, std::vector<int>(256, 1));
  EXPECT_FALSE(tod.generate());
  ArtTodControlRequest ctl;
  ctl.set_cmd(128 * 2, 0);
  EXPECT_FALSE(ctl.generate());
  ArtRdmRequest rdm;
  rdm.set_data(1, 0, 0, 300, {});
  EXPECT_FALSE(rdm.generate());
}

// A node's ArtPollReply: names, version, ports and output port addresses.
TEST(ArtNetResponses, PollReplyFields) {
  test::PollReplySample s;
  auto bytes = s.bytes();
  ASSERT_EQ(bytes.size(), 239u);
  auto parsed = MessageFactory::parse_packet(bytes);
  ASSERT_TRUE(parsed);
  auto* r = std::get_if<ArtPollResponse>(&*parsed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_opcode(), 0x2100);
  EXPECT_EQ(r->get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(r->get_fw_version(), 0x0104);
  EXPECT_EQ(r->get_short_name(), std::string("Node A") + std::string(12, '\0'));
  EXPECT_EQ(r->get_long_name().substr(0, 15), "Loopback node A");
  EXPECT_EQ(r->get_long_name().size(), 64u);
  EXPECT_EQ(r->get_num_ports(), 4);
  EXPECT_EQ(r->get_port_types(), 0xC0C08080u);
  EXPECT_EQ(r->get_net_switch(), 1);
  EXPECT_EQ(r->get_sub_switch(), 1);
  EXPECT_EQ(r->get_sw_out(), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(r->get_mac_address(), 0x00000000u);
  EXPECT_EQ(r->get_bind_index(), 1);
  EXPECT_EQ(r->get_output_gateway_port_addr(0), 16);
  EXPECT_EQ(r->get_output_gateway_port_addr(1), 17);
  EXPECT_EQ(r->get_output_gateway_port_addr(2), 18);
  EXPECT_EQ(r->get_output_gateway_port_addr(3), 19);
  EXPECT_EQ(r->get_output_gateway_port_addr(4), -1);
  EXPECT_EQ(r->get_output_gateway_port_addr(-1), -1);
}

// A name that is not UTF-8 stops the parse there: later fields read as
// their defaults (0 ports), the reply is still produced.
TEST(ArtNetResponses, BadNameStopsParse) {
  log::ScopedCapture cap;
  test::PollReplySample s;
  auto bytes = s.bytes();
  bytes[44] = 0xFF;  // first byte of the long name
  ArtPollResponse r(bytes);
  EXPECT_EQ(r.get_short_name().substr(0, 6), "Node A");
  EXPECT_EQ(r.get_long_name(), "");
  EXPECT_EQ(r.get_num_ports(), 0);
  EXPECT_TRUE(r.get_sw_out().empty());
  EXPECT_EQ(r.get_output_gateway_port_addr(2), 0x10);
  EXPECT_TRUE(cap.contains("Error parsing packet: "));
}

// A short reply is zero-filled: fields read as zeros, not errors.
TEST(ArtNetResponses, ShortReplyReadsZeros) {
  auto bytes = test::PollReplySample().bytes();
  bytes.resize(20);
  ArtPollResponse r(bytes);
  EXPECT_EQ(r.get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(r.get_num_ports(), 0);
  EXPECT_EQ(r.get_sw_out(), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(r.get_short_name(), std::string(18, '\0'));
}

// TOD: every whole UID behind the header, a partial one dropped,
// UID_COUNT not used as a limit.
TEST(ArtNetResponses, TodDataUids) {
  std::vector<Uid> uids{{0x7A, 0x70, 0, 0, 0, 1}, {0x7A, 0x70, 0, 0, 0, 2}};
  auto bytes = test::tod_data_bytes(0, 3, uids, 2);
  bytes.push_back(0x7A);  // 28 + 13 bytes
  ASSERT_EQ(bytes.size(), 41u);
  bytes[27] = 1;  // UID_COUNT claims one
  auto parsed = MessageFactory::parse_packet(bytes);
  ASSERT_TRUE(parsed);
  auto& t = std::get<ArtTodData>(*parsed);
  EXPECT_EQ(t.get_tod(), uids);
  EXPECT_EQ(t.get_port_addr(), 3);
  EXPECT_EQ(t.get_uid_total(), 2);
  EXPECT_EQ(t.get_uid_count(), 1);
  EXPECT_EQ(t.get_cmd_response(), 0);

  auto big = test::tod_data_bytes(1, 0x12, std::vector<Uid>(200, Uid{1, 2, 3, 4, 5, 6}), 0x0123, 2, 0xFF);
  ArtTodData b(big);
  EXPECT_EQ(b.get_tod().size(), 200u);
  EXPECT_EQ(b.get_uid_total(), 0x0123);
  EXPECT_EQ(b.get_block_count(), 2);
  EXPECT_EQ(b.get_cmd_response(), 0xFF);

  ArtTodData empty(test::artnet_header(0x8100));
  EXPECT_TRUE(empty.get_tod().empty());
}

// An ArtRdm reply gives back the frame with its start code, ready for the
// RDM parser.
TEST(ArtNetResponses, RdmReplyRestoresStartCode) {
  RdmMessageReqGenerator gen(0, 0, Uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78});
  auto frame = *gen.generate(Uid{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE}, 0x21, 0x60, Bytes{1, 2, 3});
  auto parsed = MessageFactory::parse_packet(test::art_rdm_bytes(0, 5, frame));
  ASSERT_TRUE(parsed);
  auto& r = std::get<ArtRdmResponse>(*parsed);
  EXPECT_EQ(r.get_port_addr(), 5);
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
