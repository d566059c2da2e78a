#include <gtest/gtest.h>

#include "sim/lib/sim_codec.hpp"
#include "sim/lib/widget_framer.hpp"
#include "sim_test_support.hpp"

using namespace ombrix::sim;

// The encoded discovery answer matches the published example byte for byte.
TEST(SimCodec, DiscoveryAnswerEncodingMatchesKnownVector) {
  Uid uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(hex_bytes(encode_dub_response(uid)),
            "FE FE FE FE FE FE FE AA FA 7F FA 75 BA 57 BE 75 FE 57 FA 7D AF 57 FA FD");
  auto back = decode_dub_response(encode_dub_response(uid));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, uid);
}

// A GET frame built by the simulator's codec matches the published example and parses back.
TEST(SimCodec, RdmFrameBuildAndParse) {
  RdmFrame f;
  f.dest = {0x7A, 0x70, 0x12, 0x34, 0x56, 0x78};
  f.src = {0x45, 0x4E, 0, 0, 0, 0};
  f.tn = 1;
  f.port_or_type = 1;
  f.cc = 0x20;
  f.pid = 0x0060;
  auto b = build_rdm(f);
  EXPECT_EQ(hex_bytes(b), "CC 01 18 7A 70 12 34 56 78 45 4E 00 00 00 00 01 01 00 00 00 20 00 60 00 03 F8");
  auto p = parse_rdm(b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pid, 0x0060);
  b[5] ^= 1;
  ParseError e;
  EXPECT_FALSE(parse_rdm(b, &e));
  EXPECT_EQ(e, ParseError::BadChecksum);
}

// The CRCs follow the XMODEM and seeded CRC-32 definitions (check values of "123456789").
TEST(SimCodec, CrcCheckValues) {
  Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16_xmodem(digits), 0x31C3);
  EXPECT_EQ(crc32_seeded(0, digits), 0xCBF43926u);
  Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(crc16_xmodem(abc), 0x9DD6);
  EXPECT_EQ(crc32_seeded(0, abc), 0x352441C2u);
  EXPECT_NE(crc32_seeded(0x12345678, abc), crc32_seeded(0, abc));
}

// Messages split at every possible point, with garbage around them, come out whole and in order.
TEST(WidgetFramer, AnyChunkingAndResync) {
  Bytes stream{0x00, 0xE7, 0x55};  // noise before the first message
  auto m1 = build_widget_message(10);
  Bytes d2(600, 0x7E);  // data full of start bytes
  auto m2 = build_widget_message(6, d2);
  Bytes broken{0x7E, 0x03, 0x02, 0x00, 0x01, 0x02, 0x99};  // wrong end byte
  auto m3 = build_widget_message(3, Bytes{0, 0});
  for (auto* m : {&m1, &m2, &broken, &m3}) stream.insert(stream.end(), m->begin(), m->end());
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 5000u}) {
    WidgetFramer fr;
    std::vector<WidgetMessage> got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      auto part = std::span(stream).subspan(i, std::min(chunk, stream.size() - i));
      for (auto& m : fr.feed(part)) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
    EXPECT_EQ(got[0].label, 10);
    EXPECT_EQ(got[1].label, 6);
    EXPECT_EQ(got[1].data, d2);
    EXPECT_EQ(got[2].label, 3);
    EXPECT_EQ(fr.dropped_messages(), 1u);
  }
}

// A length above the widget's limit is rejected instead of swallowing the stream.
TEST(WidgetFramer, OversizeLengthResyncs) {
  WidgetFramer fr;
  Bytes s{0x7E, 0x06, 0xFF, 0xFF};
  auto ok = build_widget_message(10);
  s.insert(s.end(), ok.begin(), ok.end());
  auto got = fr.feed(s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, 10);
}
