#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "OmbrixLib/helper.hpp"

using namespace ombrix;

namespace {
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

// Readers return the big-endian value and the rest, and leave a list that is
// too short untouched (callers detect this by its unchanged length).
TEST(Helper, ReadersTakeBigEndianAndLeaveShortListsAlone) {
  Bytes one{0x12};
  auto [v1, r1] = get_u16(one);
  EXPECT_EQ(v1, 0);
  EXPECT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1.data(), one.data());

  Bytes three{0x12, 0x34, 0x56};
  auto [v2, r2] = get_u16(three);
  EXPECT_EQ(v2, 0x1234);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(r2[0], 0x56);

  Bytes ff{0xFF, 0xFE};
  EXPECT_EQ(get_s16(ff).first, -2);
  EXPECT_EQ(get_u16(ff).first, 65534);

  Bytes four{0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(get_u32(four).first, 0x01020304u);
  EXPECT_EQ(get_u32(four).second.size(), 1u);
  EXPECT_EQ(get_u32(ByteView(four).first(3)).first, 0u);
  EXPECT_EQ(get_u32(ByteView(four).first(3)).second.size(), 3u);

  EXPECT_EQ(get_u8({}).first, 0);
  EXPECT_EQ(get_u8(four).first, 1);
  EXPECT_EQ(get_u8(four).second.size(), 4u);

  Bytes uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78, 0x99};
  auto [u, ur] = get_uid(uid);
  EXPECT_EQ(u, (Uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(ur.size(), 1u);
  auto [z, zr] = get_uid(ByteView(uid).first(5));
  EXPECT_EQ(z, Uid{});
  EXPECT_EQ(zr.size(), 5u);
}

// Writers keep only the low bits, most significant byte first.
TEST(Helper, WritersKeepLowBitsBigEndian) {
  EXPECT_EQ(add_u8(0x1FF), Bytes{0xFF});
  EXPECT_EQ(add_u16(0x12345), (Bytes{0x23, 0x45}));
  EXPECT_EQ(add_u32(1), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(add_u32(0x1AABBCCDDull), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(address_to_uid(0xFFFFFFFFFFFFull), (Uid{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(address_to_uid(0x7A7012345678ull), (Uid{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(uid_to_address(address_to_uid(0x7A7012345678ull)), 0x7A7012345678ull);
  EXPECT_EQ(get_number_from_list(Bytes{0x01, 0x00, 0x00}), 0x10000u);
  EXPECT_EQ(get_number_from_list({}), 0u);
}

// The RDM sum is kept to 16 bits, so long runs of FF wrap.
TEST(Helper, ChecksumWrapsAt16Bits) {
  EXPECT_EQ(get_checksum(Bytes(256, 0xFF)), 0xFF00);
  EXPECT_EQ(get_checksum(Bytes(258, 0xFF)), 0x00FE);
  EXPECT_EQ(get_checksum(Bytes(257, 0xFF)), 0xFFFF);
  EXPECT_EQ(get_checksum({}), 0);
}

// Both CRCs match their published check values.
TEST(Helper, CrcCheckValues) {
  EXPECT_EQ(calculate_crc16(ascii("123456789")), 0x31C3);
  EXPECT_EQ(calculate_crc16(ascii("abc")), 0x9DD6);
  EXPECT_EQ(calculate_crc16({}), 0);
  EXPECT_EQ(calculate_crc32(0, ascii("123456789")), 0xCBF43926u);
  EXPECT_EQ(calculate_crc32(0, ascii("abc")), 0x352441C2u);
  EXPECT_EQ(calculate_crc32(0, {}), 0u);
}

// A non-zero seed enters the register unreflected, so chaining two halves
// does not give the CRC of the whole (the factory unlock relies on the
// exact register arithmetic, not on chaining).
TEST(Helper, Crc32SeedEntersUnreflected) {
  auto whole = calculate_crc32(0, ascii("123456789"));
  auto first = calculate_crc32(0, ascii("1234"));
  EXPECT_NE(calculate_crc32(first, ascii("56789")), whole);
  // With an empty tail the register is reflected once: init comes back
  // bit-reversed.
  EXPECT_EQ(calculate_crc32(0x12345678u, {}), reverse_data(0x12345678u, 32));
}

TEST(Helper, ReverseDataReversesLowBits) {
  EXPECT_EQ(reverse_data(0x01, 8), 0x80u);
  EXPECT_EQ(reverse_data(0x0B, 4), 0x0Du);
  EXPECT_EQ(reverse_data(0xF0, 4), 0x00u);  // only the low 4 bits count
  EXPECT_EQ(reverse_data(1, 32), 0x80000000u);
}

// Hex texts for logs and UID texts.
TEST(Helper, HexTexts) {
  Bytes b{1, 2, 171};
  EXPECT_EQ(dump_hex(b), "0x0102AB");
  EXPECT_EQ(list_hex(b), "[01 02 AB]");
  EXPECT_EQ(list_hex({}), "[]");
  EXPECT_EQ(dump_hex({}), "0x");
  EXPECT_EQ(uid_str(Bytes{0x7A, 0x70, 0x12, 0xAB, 0xCD, 0xEF}), "7a7012abcdef");
}

// Text conversions: one byte per character; non-ASCII and malformed hex are
// errors.
TEST(Helper, TextConversions) {
  EXPECT_EQ(get_bytes_from_hexstr("0x01 0x2A"), (Bytes{1, 42}));
  EXPECT_EQ(get_bytes_from_hexstr("012aff"), (Bytes{1, 42, 255}));
  EXPECT_EQ(get_bytes_from_hexstr("0x0a0xFF"), (Bytes{10, 255}));
  EXPECT_EQ(get_bytes_from_hexstr(""), Bytes{});
  for (auto bad : {"0x1", "zz", "0x01 0x2", "0 1", "0x0g"}) {
    EXPECT_THROW(get_bytes_from_hexstr(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(get_bytes_from_str("TRUE"), (Bytes{0x54, 0x52, 0x55, 0x45}));
  EXPECT_THROW(get_bytes_from_str("caf\xc3\xa9"), std::invalid_argument);
  EXPECT_EQ(get_str_from_bytes(Bytes{0x54, 0x00, 0xE9}), std::string("T\0\xC3\xA9", 4));
}

// Panel names map to their numbers; an unknown name lists all eleven.
TEST(Helper, PanelNumbers) {
  EXPECT_EQ(get_panel_number("RED"), 0);
  EXPECT_EQ(get_panel_number("TUNABLE_WHITE"), 8);
  EXPECT_EQ(get_panel_number("PANEL_MAX"), 9);
  EXPECT_EQ(static_cast<int>(PanelType::PANEL_MAX), static_cast<int>(PanelType::RGBWA));
  try {
    get_panel_number("CYAN");
    FAIL() << "CYAN accepted";
  } catch (const std::invalid_argument& e) {
    std::string msg = e.what();
    EXPECT_EQ(msg.rfind("Invalid Panel Type CYAN. Valid Panels are ", 0), 0u) << msg;
    ASSERT_EQ(panel_type_names().size(), 11u);
    for (auto name : panel_type_names()) EXPECT_NE(msg.find(name), std::string::npos) << name;
  }
}

// RETURNVAL keeps "no value" apart from "empty value".
TEST(Helper, ReturnValDefaults) {
  RETURNVAL none(EC_ERROR);
  EXPECT_FALSE(none.value.has_value());
  RETURNVAL empty(EC_ERROR, Bytes{});
  EXPECT_TRUE(empty.value.has_value());
  EXPECT_NE(none, empty);
  EXPECT_TRUE(RETURNVAL(EC_NO_ERROR, Bytes{1}).ok());
}

namespace {
struct Counted {
  explicit Counted(int v) : value(v) { ++constructions; }
  int value;
  static inline int constructions = 0;
};
}  // namespace

// The first construction wins; later arguments are ignored.
TEST(Helper, SingletonKeepsFirstInstance) {
  EXPECT_FALSE(Singleton<Counted>::exists());
  auto& a = Singleton<Counted>::instance(5);
  auto& b = Singleton<Counted>::instance(9);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(b.value, 5);
  EXPECT_EQ(Counted::constructions, 1);
}

// UIDs as people type them or spreadsheets hold them: every accepted form
// reads as the same six bytes; anything else is no UID. Broadcast UIDs are
// UIDs, but never one fixture's.
TEST(Helper, UidTexts) {
  const Uid one{0x7A, 0x70, 0x00, 0x00, 0x00, 0x01};
  struct Case {
    const char* text;
    bool uid;      // parse_uid_text gives `one` (or, for a broadcast, some UID)
    bool fixture;  // parse_fixture_uid gives it too
  };
  const Case cases[] = {
      {"7a7000000001", true, true},
      {"7A7000000001", true, true},
      {"7A70:00000001", true, true},
      {"7a70 00000001", true, true},
      {"7a70   00000001", true, true},
      {"  7A70:00000001\t", true, true},
      {"7a70-0000-0001", true, true},
      {"7A.70.00.00.00.01", true, true},
      {"", false, false},
      {"   ", false, false},
      {"7a70:0000001", false, false},     // eleven digits
      {"7a70:000000001", false, false},   // thirteen
      {"7a70:0000000g", false, false},    // not hexadecimal
      {"0x7a7000000001", false, false},   // a prefix is no separator
      {":7a7000000001", false, false},    // a separator before the first digit
      {"7a7000000001:", false, false},
      {"7a70_00000001", false, false},
      {"7a70\xc2\xa0" "00000001", false, false},  // no-break space
  };
  for (const auto& c : cases) {
    auto u = parse_uid_text(c.text);
    EXPECT_EQ(u.has_value(), c.uid) << '"' << c.text << '"';
    if (u && c.uid) EXPECT_EQ(*u, one) << c.text;
    EXPECT_EQ(parse_fixture_uid(c.text).has_value(), c.fixture) << '"' << c.text << '"';
  }
  for (auto broadcast : {"FFFFFFFFFFFF", "ffff:ffffffff", "7a70:FFFFFFFF"}) {
    ASSERT_TRUE(parse_uid_text(broadcast)) << broadcast;
    EXPECT_TRUE(is_broadcast_uid(*parse_uid_text(broadcast))) << broadcast;
    EXPECT_FALSE(parse_fixture_uid(broadcast)) << broadcast;
  }
  EXPECT_EQ(parse_fixture_uid("7a70:fffffffe"), (Uid{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(uid_str(*parse_uid_text("7A70 0000ABCD")), "7a700000abcd");
}
