#include <gtest/gtest.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message_req_generator.hpp"

using namespace ombrix;

namespace {
const Uid kFixture{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78};
const Uid kWidget{0x45, 0x4E, 0x00, 0x00, 0x00, 0x00};
const Bytes kGetDeviceInfo{0xCC, 0x01, 0x18, 0x7A, 0x70, 0x12, 0x34, 0x56, 0x78, 0x45, 0x4E, 0x00, 0x00,
                           0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x03, 0xF8};
const Bytes kDiscoveryAnswer{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xAA, 0xFA, 0x7F, 0xFA, 0x75,
                             0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAF, 0x57, 0xFA, 0xFD};

// A valid ordinary frame with the given data (a GET response from kFixture).
Bytes response_frame(Bytes data, uint8_t txn = 9) {
  RdmMessageReqGenerator gen(0, 0, kFixture);
  for (int i = 1; i < txn; ++i) gen.generate(kWidget, 0x21, 0x60);
  return *gen.generate(kWidget, PidLoader::E120_GET_COMMAND_RESPONSE, PidLoader::E120_DEVICE_INFO, data);
}
}  // namespace

// The GET DEVICE_INFO example frame, byte for byte.
TEST(RdmBuilder, GetDeviceInfoGoldenFrame) {
  RdmMessageReqGenerator gen(1, 0, kWidget);
  EXPECT_EQ(gen.transaction_number(), 0);
  auto frame = gen.generate(kFixture, PidLoader::E120_GET_COMMAND, PidLoader::E120_DEVICE_INFO);
  ASSERT_TRUE(frame);
  EXPECT_EQ(list_hex(*frame), list_hex(kGetDeviceInfo));
  EXPECT_EQ(gen.transaction_number(), 1);
}

// Lengths cover header and data; the checksum does not count itself.
TEST(RdmBuilder, LengthsAndChecksumWithData) {
  RdmMessageReqGenerator gen(1, 0x0102, kWidget);
  auto frame = gen.generate(kFixture, PidLoader::E120_SET_COMMAND, PidLoader::E120_DMX_START_ADDRESS,
                            Bytes{0x00, 0x01, 0x02});
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->size(), 29u);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_MESSAGE_LENGTH], 27);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_PARAM_DATA_LEN], 3);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_SUB_DEVICE], 0x01);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_SUB_DEVICE + 1], 0x02);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_PORT_ID], 1);
  EXPECT_EQ((*frame)[RdmMessageReqGenerator::INDEX_MSG_COUNT], 0);
  auto sum = get_checksum(ByteView(*frame).first(27));
  EXPECT_EQ((*frame)[27], sum >> 8);
  EXPECT_EQ((*frame)[28], sum & 0xFF);
}

// Transaction numbers run 1..255 and then start again at 1, never 0.
TEST(RdmBuilder, TransactionNumbersSkipZeroOnWrap) {
  RdmMessageReqGenerator gen(1, 0, kWidget);
  for (int i = 1; i <= 255; ++i) {
    auto f = gen.generate(kFixture, 0x20, 0x60);
    ASSERT_EQ((*f)[RdmMessageReqGenerator::INDEX_TRANSACTION_NUMBER], i);
  }
  auto f256 = gen.generate(kFixture, 0x20, 0x60);
  EXPECT_EQ((*f256)[RdmMessageReqGenerator::INDEX_TRANSACTION_NUMBER], 1);
  for (int i = 0; i < 600; ++i) {
    gen.generate(kFixture, 0x20, 0x60);
    ASSERT_NE(gen.transaction_number(), 0);
  }
}

// A bad UID or overlong data gives no frame and a debug line, and still
// uses up the transaction number.
TEST(RdmBuilder, BuildFailuresAreAbsent) {
  log::ScopedCapture cap;
  RdmMessageReqGenerator gen(1, 0, kWidget);
  EXPECT_FALSE(gen.generate(Bytes{1, 2, 3}, 0x20, 0x60));
  EXPECT_EQ(gen.transaction_number(), 1);
  EXPECT_TRUE(cap.contains("Error generating message: "));
  EXPECT_FALSE(gen.generate(kFixture, 0x30, 0x82, Bytes(232, 'x')));
  auto longest = gen.generate(kFixture, 0x30, 0x82, Bytes(231, 'x'));
  ASSERT_TRUE(longest);
  EXPECT_EQ((*longest)[2], 255);
  EXPECT_EQ(gen.transaction_number(), 3);
  RdmMessageReqGenerator bad_source(1, 0, Bytes{1, 2});
  EXPECT_FALSE(bad_source.generate(kFixture, 0x20, 0x60));
}

// An ordinary response parses into its fields; the source UID reads as hex.
TEST(RdmParser, OrdinaryResponseFields) {
  Bytes payload{0x01, 0x00, 0x12, 0x34};
  RdmMessage m(response_frame(payload, 7));
  EXPECT_FALSE(m.is_discovery_response());
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.data(), payload);
  EXPECT_EQ(m.data_length(), 4u);
  EXPECT_EQ(m.txn_id(), 7);
  EXPECT_EQ(m.response_type(), 0);
  EXPECT_EQ(m.cmd_class(), 0x21);
  EXPECT_EQ(m.pid(), 0x60);
  EXPECT_EQ(m.uid_str(), "7a7012345678");
  EXPECT_EQ(m.properties().bytes("DESTINATION_UID"), Bytes(kWidget.begin(), kWidget.end()));
  EXPECT_EQ(m.checksum(), get_checksum(ByteView(m.packet()).first(m.packet().size() - 2)));
}

// Checksum failures: a changed byte, a trailing byte, a too-short packet.
// Every accessor then gives its default.
TEST(RdmParser, ChecksumFailuresLeaveDefaults) {
  auto good = response_frame({0x05});
  auto cases = std::vector<Bytes>{good, good, Bytes{}, Bytes{0xCC}};
  cases[0][5] ^= 0x01;
  cases[1].push_back(0x00);  // a frame followed by one more byte fails
  for (const auto& c : cases) {
    RdmMessage m(c);
    EXPECT_FALSE(m.parse()) << list_hex(c);
    EXPECT_TRUE(m.data().empty());
    EXPECT_EQ(m.txn_id(), 0);
    EXPECT_EQ(m.checksum(), 0);
    EXPECT_EQ(m.uid_str(), "");
    EXPECT_TRUE(m.properties().empty());
  }
}

// A frame whose checksum passes while DATA_LEN points past the end: the
// data is cut, the checksum field is not read, parse() still succeeds.
TEST(RdmParser, DataLenPastEndIsCut) {
  log::ScopedCapture cap;
  auto f = response_frame({0x01, 0x02});
  f[23] = 40;  // DATA_LEN
  f.resize(f.size() - 2);
  auto sum = add_u16(get_checksum(f));
  f.insert(f.end(), sum.begin(), sum.end());
  RdmMessage m(f);
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.data().size(), 4u);  // two data bytes and the two checksum bytes
  EXPECT_FALSE(m.properties().contains("CHECKSUM"));
  EXPECT_EQ(m.checksum(), 0);
  EXPECT_TRUE(cap.contains("Error parsing packet: "));
}

// The discovery answer of 7A 70 12 34 56 78, and its decoding.
TEST(RdmParser, DiscoveryAnswerGoldenVector) {
  EXPECT_EQ(list_hex(encode_discovery_response(kFixture)), list_hex(kDiscoveryAnswer));
  RdmMessage m(kDiscoveryAnswer);
  EXPECT_TRUE(m.is_discovery_response());
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.data(), Bytes(kFixture.begin(), kFixture.end()));
  // No transaction number or response type: both read as 0 (ACK).
  EXPECT_EQ(m.txn_id(), 0);
  EXPECT_EQ(m.response_type(), 0);
  EXPECT_EQ(m.checksum(), get_checksum(ByteView(kDiscoveryAnswer).subspan(8, 12)));
}

// Only the exact 24-byte shape with seven FE and AA is a discovery answer.
TEST(RdmParser, DiscoveryShapeIsExact) {
  auto longer = kDiscoveryAnswer;
  longer.push_back(0);
  EXPECT_FALSE(RdmMessage(longer).is_discovery_response());
  EXPECT_FALSE(RdmMessage(longer).parse());

  // Six preamble bytes, as E1.20 allows: not recognised, fails as a frame.
  Bytes short_preamble(kDiscoveryAnswer.begin() + 1, kDiscoveryAnswer.end());
  RdmMessage sp(short_preamble);
  EXPECT_FALSE(sp.is_discovery_response());
  EXPECT_FALSE(sp.parse());
  EXPECT_TRUE(sp.data().empty());

  // 24 bytes with the preamble are taken as a discovery answer whatever
  // else they were meant to be.
  Bytes odd(24, 0);
  std::copy_n(kDiscoveryAnswer.begin(), 8, odd.begin());
  EXPECT_TRUE(RdmMessage(odd).is_discovery_response());
}

// Checksum bytes without their OR masks (the plain sum) fail; so does a
// collision of two answers.
TEST(RdmParser, DiscoveryChecksumNeedsMasks) {
  auto plain = kDiscoveryAnswer;
  auto c = get_checksum(ByteView(plain).subspan(8, 12));
  plain[20] = c >> 8;
  plain[21] = c >> 8;
  plain[22] = c & 0xFF;
  plain[23] = c & 0xFF;
  EXPECT_FALSE(RdmMessage(plain).parse());

  auto other = encode_discovery_response(Uid{0x7A, 0x70, 0x00, 0x00, 0x00, 0x01});
  Bytes collided(24);
  for (std::size_t i = 0; i < 24; ++i) collided[i] = kDiscoveryAnswer[i] & other[i];
  RdmMessage m(collided);
  EXPECT_TRUE(m.is_discovery_response());
  EXPECT_FALSE(m.parse());
  EXPECT_TRUE(m.data().empty());
}

// Every UID round-trips through the discovery encoding, including the
// extreme bit patterns.
TEST(RdmParser, DiscoveryEncodingRoundTrips) {
  for (uint64_t a : {0ull, 0xFFFFFFFFFFFFull, 0x555555555555ull, 0xAAAAAAAAAAAAull, 0x7A70FFFFFFFEull}) {
    auto uid = address_to_uid(a);
    RdmMessage m(encode_discovery_response(uid));
    ASSERT_TRUE(m.parse()) << a;
    EXPECT_EQ(m.data(), Bytes(uid.begin(), uid.end()));
  }
}
