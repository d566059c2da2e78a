#include <gtest/gtest.h>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/pkt_lib/message_resp.hpp"
#include "OmbrixLib/pkt_lib/packet_format.hpp"

using namespace ombrix;

namespace {

// 5 fixed bytes: a byte, a 16-bit number and two single bytes.
const TablePacketFormat kFixed5({{"KIND", "B"}, {"VALUE", "H"}, {"PAIR", "2B"}});

// Header, variable data sized by LEN, a trailer behind it.
const TablePacketFormat kWithData({{"LEN", "B"}, {"NAME", "3s"}, {"DATA", ""}, {"END", "B"}});

class Fixed5Msg : public MessageRespBase {
 public:
  explicit Fixed5Msg(Bytes p, bool valid = true) : MessageRespBase(kFixed5, "Fixed5Msg", std::move(p)), valid_(valid) {}
  bool is_valid() const override { return valid_; }

 private:
  bool valid_;
};

class DataMsg : public MessageRespBase {
 public:
  explicit DataMsg(Bytes p) : MessageRespBase(kWithData, "DataMsg", std::move(p)) {}
  std::size_t data_length() const override { return properties().number("LEN"); }
};

}  // namespace

// Format codes decode to their sizes; the misleading historical names are
// texts of the stated lengths.
TEST(PacketFramework, FormatCodesAndSizes) {
  EXPECT_EQ(StructFormat::get_int8_bytes_format(6), "6B");
  EXPECT_EQ(StructFormat::get_little_endian_bits_format(18), "18s");
  EXPECT_EQ(StructFormat::get_little_endian_bytes_format(2), "16s");
  EXPECT_EQ(format_size(StructFormat::INT8_LITTLE_ENDIAN), 8u);
  EXPECT_EQ(format_size(StructFormat::INT64_LITTLE_ENDIAN), 64u);
  EXPECT_EQ(format_size("Q"), 8u);
  EXPECT_EQ(format_size(""), 0u);
  EXPECT_FALSE(parse_format("x").has_value());
  EXPECT_FALSE(parse_format("s").has_value());
  EXPECT_FALSE(parse_format("4q").has_value());
  EXPECT_EQ(kWithData.get_formats(), (std::vector<std::string>{"B", "3s", "", "B"}));
  EXPECT_EQ(MessageRespBase::calculate_packet_sz(kWithData.get_formats()), 5u);
}

// A packet shorter than its fixed fields is zero-filled, never rejected.
TEST(PacketFramework, ShortPacketIsZeroFilled) {
  Fixed5Msg m({0x07, 0x12, 0x34});
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.properties().number("KIND"), 7u);
  EXPECT_EQ(m.properties().number("VALUE"), 0x1234u);
  EXPECT_EQ(m.properties().bytes("PAIR"), (Bytes{0, 0}));
  EXPECT_EQ(m.packet().size(), 3u);  // the received bytes stay as they came
}

// An invalid message parses nothing and says so.
TEST(PacketFramework, InvalidMessageLeavesMapEmpty) {
  Fixed5Msg m({1, 2, 3, 4, 5}, false);
  EXPECT_FALSE(m.parse());
  EXPECT_TRUE(m.properties().empty());
}

// The data field takes its announced length; fields behind it follow it.
TEST(PacketFramework, DataFieldTakesAnnouncedLength) {
  DataMsg m({2, 'a', 'b', 'c', 0xAA, 0xBB, 0xE7});
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(m.properties().text("NAME"), "abc");
  EXPECT_EQ(m.properties().bytes("DATA"), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(m.properties().number("END"), 0xE7u);
  std::vector<std::string> order;
  for (const auto& [k, v] : m.properties()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"LEN", "NAME", "DATA", "END"}));
}

// Data announced past the end is cut, the field behind it cannot be read:
// parsing stops with an error line, keeps what it had, and still succeeds.
TEST(PacketFramework, OverlongDataStopsEarly) {
  log::ScopedCapture cap;
  DataMsg m({9, 'a', 'b', 'c', 0xAA, 0xBB});
  EXPECT_TRUE(m.parse());
  EXPECT_EQ(m.properties().bytes("DATA"), (Bytes{0xAA, 0xBB}));
  EXPECT_FALSE(m.properties().contains("END"));
  EXPECT_TRUE(cap.contains("Error parsing packet: "));
}

// A text field that is not UTF-8 stops the parse at that field.
TEST(PacketFramework, BadTextStopsAtThatField) {
  log::ScopedCapture cap;
  DataMsg m({0, 0xC3, 0x28, 'x', 0xE7});
  EXPECT_TRUE(m.parse());
  EXPECT_EQ(m.properties().number("LEN"), 0u);
  EXPECT_FALSE(m.properties().contains("NAME"));
  EXPECT_FALSE(m.properties().contains("DATA"));
  EXPECT_TRUE(cap.contains("Error parsing packet: "));
  // Zero bytes are kept in texts.
  DataMsg z({0, 'a', 0, 0, 0xE7});
  z.parse();
  EXPECT_EQ(z.properties().text("NAME"), std::string("a\0\0", 3));
}

// Without a data length the data field is an empty list.
TEST(PacketFramework, ZeroDataLengthGivesEmptyList) {
  DataMsg m({0, 'a', 'b', 'c', 0xE7});
  ASSERT_TRUE(m.parse());
  ASSERT_TRUE(m.properties().contains("DATA"));
  EXPECT_TRUE(m.properties().bytes("DATA").empty());
  EXPECT_EQ(m.properties().number("END"), 0xE7u);
}

// The text form lists one property a line, numbers in lower-case hex.
TEST(PacketFramework, TextFormListsProperties) {
  DataMsg m({1, 'a', 'b', 'c', 0xAB, 0xE7});
  m.parse();
  EXPECT_EQ(m.to_string(), "LEN: 0x1\nNAME: abc\nDATA: [0xab]\nEND: 0xe7");
}
