#include <gtest/gtest.h>

#include <random>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/utils.hpp"
#include "config_test_util.hpp"
#include "platform/process.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::string parse_error(const std::string& text) {
  try {
    intel_hex::parse(text);
  } catch (const intel_hex::IntelHexError& e) {
    return e.what();
  }
  return "no error";
}

bool have_srec_cat() {
  auto r = platform::run_process({"srec_cat", "-version"});
  return r.started && r.exit_code == 0;
}

}  // namespace

// Hand-written records: segment addresses wrap inside their 64 KiB segment,
// start-address records place nothing, and lower-case digits and CRLF are read.
TEST(IntelHex, RecordTypes) {
  // Segment 0x1000 (base 0x10000), offset 0xFFFF: the second byte wraps to 0x10000.
  auto img = intel_hex::parse(
      ":020000021000EC\r\n"
      ":02FFFF00AABB9B\r\n"
      ":0400000300001234b3\r\n"
      ":0400000500001234b1\r\n"
      ":00000001FF\r\n");
  EXPECT_EQ(img.base_address, 0x10000u);
  ASSERT_EQ(img.data.size(), 0x10000u);
  EXPECT_EQ(img.data.front(), 0xBB);
  EXPECT_EQ(img.data.back(), 0xAA);
  EXPECT_EQ(img.data[1], intel_hex::GAP_FILL);

  // Linear addresses do not wrap: a record crossing 0x1FFFF goes on to 0x20000.
  img = intel_hex::parse(":020000040001F9\n:02FFFF00AABB9B\n:00000001FF\n");
  EXPECT_EQ(img.base_address, 0x1FFFFu);
  EXPECT_EQ(img.data, (std::vector<std::uint8_t>{0xAA, 0xBB}));

  EXPECT_TRUE(intel_hex::parse(":00000001FF\n").data.empty());
}

// The extents the records cover tell a gap apart from bytes that hold 0xFF:
// overlapping and touching records merge, a gap splits, and a record that
// crosses into the next 64 KiB by linear address stays one extent.
TEST(IntelHex, CoveredExtents) {
  using E = intel_hex::Extent;
  // 0x0000-0x0003 with an FF in it, 0x0002-0x0005 over it, then 0x0008-0x0009.
  auto img = intel_hex::parse(
      ":0400000001FF0304F5\n"
      ":0400020003040506E8\n"
      ":02000800FFFFF8\n"
      ":00000001FF\n");
  EXPECT_EQ(img.covered, (std::vector<E>{{0x0, 0x6}, {0x8, 0xA}}));
  EXPECT_EQ(img.data[6], intel_hex::GAP_FILL);
  EXPECT_EQ(img.data[8], 0xFF);

  img = intel_hex::parse(":020000040001F9\n:02FFFF00AABB9B\n:00000001FF\n");
  EXPECT_EQ(img.covered, (std::vector<E>{{0x1FFFF, 0x20001}}));

  EXPECT_TRUE(intel_hex::parse(":00000001FF\n").covered.empty());
}

// Malformed input is refused with a reason rather than read as a wrong image.
TEST(IntelHex, Errors) {
  EXPECT_EQ(parse_error(":0400000001020304F1\n:00000001FF\n"), "line 1: checksum error");
  EXPECT_EQ(parse_error(":0400000001020304F2\n"), "missing end-of-file record (file truncated?)");
  EXPECT_EQ(parse_error("0400000001020304F2\n:00000001FF\n"), "line 1: record does not start with ':'");
  EXPECT_EQ(parse_error(":0500000001020304F1\n:00000001FF\n"), "line 1: byte count 5 does not match the record length");
  EXPECT_EQ(parse_error(":00000001FF\n:0400000001020304F2\n"), "line 2: record after the end-of-file record");
  EXPECT_EQ(parse_error(":00000006FA\n:00000001FF\n"), "line 1: unknown record type 06");
  // The same address twice: harmless when equal, refused when different.
  EXPECT_EQ(parse_error(":0100000001FE\n:0100000001FE\n:00000001FF\n"), "no error");
  EXPECT_EQ(parse_error(":0100000001FE\n:0100000002FD\n:00000001FF\n"),
            "address 0x00000000 given twice with different values");
  // Two bytes 4 GiB - 1 apart would need gigabytes of fill.
  EXPECT_NE(parse_error(":0100000001FE\n:02000004FFFFFC\n:01FFFF0002FF\n:00000001FF\n").find("larger than"),
            std::string::npos);
}

// What the writer produces reads back to the same bytes, also across 64 KiB.
TEST(IntelHex, WriteReadRoundTrip) {
  std::mt19937 gen(3);
  std::vector<std::uint8_t> data(70000);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  auto img = intel_hex::parse(intel_hex::write(0xFFF0, data, 32));
  EXPECT_EQ(img.base_address, 0xFFF0u);
  EXPECT_EQ(img.data, data);
}

// Files made by srec_cat (record types 00, 01, 02, 03, 04, 05, gaps, addresses
// above 64 KiB, various record sizes) read to the same bytes that srec_cat
// itself converts them to, gaps filled with 0xFF.
TEST(IntelHex, MatchesSrecCat) {
  if (!have_srec_cat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
  TempDir dir;
  std::mt19937 gen(11);
  auto piece = [&](const std::string& name, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    write_text(dir / name, s);
    return (dir / name).string();
  };
  std::string a = piece("a.bin", 700), b = piece("b.bin", 300), c = piece("c.bin", 4096);
  struct Case {
    const char* name;
    std::vector<std::string> layout;  // srec_cat inputs
    std::vector<std::string> output;  // format options
  } cases[] = {
      {"one block at 0", {a, "-binary"}, {"-intel", "--address-length=2"}},
      {"gap below 64 KiB", {a, "-binary", b, "-binary", "-offset", "0x400"}, {"-intel"}},
      {"linear across 64 KiB", {a, "-binary", "-offset", "0xFF80", b, "-binary", "-offset", "0x10800"}, {"-intel", "-obs=32"}},
      {"segmented across 64 KiB",
       {a, "-binary", "-offset", "0xFF80", b, "-binary", "-offset", "0x10800"},
       {"-intel", "--address-length=3"}},
      {"high addresses with start",
       {c, "-binary", "-offset", "0x08004000", a, "-binary", "-offset", "0x08006000", "-execution-start-address=0x08004010"},
       {"-intel", "-obs=16"}},
      {"segmented with start",
       {c, "-binary", "-offset", "0x3000", "-execution-start-address=0x3010"},
       {"-intel", "--address-length=3", "-obs=64"}},
  };
  int n = 0;
  for (const auto& cs : cases) {
    std::string hex = (dir / ("f" + std::to_string(n) + ".hex")).string();
    std::string bin = (dir / ("f" + std::to_string(n) + ".bin")).string();
    ++n;
    std::vector<std::string> make{"srec_cat"};
    make.insert(make.end(), cs.layout.begin(), cs.layout.end());
    make.push_back("-o");
    make.push_back(hex);
    make.insert(make.end(), cs.output.begin(), cs.output.end());
    auto r = platform::run_process(make, {.merge_stderr = true});
    ASSERT_EQ(r.exit_code, 0) << cs.name << ": " << r.output;
    // srec_cat's own binary image: gaps filled with 0xFF, moved down to start at 0.
    auto conv = platform::run_process({"srec_cat", "(", hex, "-intel", "-fill", "0xFF", "-over", hex, "-intel", ")",
                                       "-offset", "-", "-minimum-addr", hex, "-intel", "-o", bin, "-binary"},
                                      {.merge_stderr = true});
    ASSERT_EQ(conv.exit_code, 0) << cs.name << ": " << conv.output;
    auto ours = IOUtils::read_binary_file(hex);
    ASSERT_TRUE(ours) << cs.name;
    auto theirs = bytes_of(read_text(bin));
    EXPECT_EQ(ours->size(), theirs.size()) << cs.name;
    EXPECT_TRUE(*ours == theirs) << cs.name;
  }
}
