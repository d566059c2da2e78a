// The two memory maps built in memory: where the boot loader, the
// application, the padding, the CRC and the time stamp land, what the
// ATSAM boot loader's configuration record keeps and gets, and the inputs
// that cannot make an image.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "tests/stitcher/stitch_test_support.hpp"
#include "ui/program/fw_stitcher_atsam.hpp"
#include "ui/program/fw_stitcher_lpc.hpp"
#include "ui/program/stitch_files.hpp"

using namespace ombrix;
using namespace stitch_test;

namespace {

Bytes stamp_bytes() {
  Bytes b(FIXED_STAMP, FIXED_STAMP + std::string(FIXED_STAMP).size());
  b.resize(32, 0);
  return b;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t size) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

std::string refusal(FirmwareType type, std::size_t boot, std::size_t app) {
  auto s = make_stitcher(type, pattern(boot, 1), pattern(app, 2));
  try {
    s->stitching();
  } catch (const StitchError& e) {
    EXPECT_TRUE(s->stitch().empty()) << "no image after a refusal";
    return e.what();
  }
  return "";
}

}  // namespace

// A 4,000-byte boot loader and a 10,000-byte application make a 53,248-byte
// LPC1114 image: both in place, erased gaps, the time stamp at 0xCFDC and the
// CRC of the whole application area (padding included) at 0xCFFC, low byte
// first, with the last two bytes left erased.
TEST(LpcStitcher, LaysOutBootLoaderApplicationStampAndCrc) {
  const Bytes boot = pattern(4000, 1), app = pattern(10000, 2);
  LpcFirmwareStitcher s(boot, app);
  s.set_clock(fixed_time);
  const Bytes& img = s.stitching();

  ASSERT_EQ(img.size(), 53248u);
  EXPECT_EQ(slice(img, 0, 4000), boot);
  EXPECT_TRUE(all_erased(img, 0x0FA0, 0x1FFF));
  EXPECT_EQ(slice(img, 0x2000, 10000), app);
  EXPECT_TRUE(all_erased(img, 0x4710, 0xCFDB));
  EXPECT_EQ(slice(img, 0xCFDC, 32), stamp_bytes());

  const std::uint16_t crc = reference_crc(img.data() + 0x2000, 0xCFDC - 0x2000);
  EXPECT_EQ(img[0xCFFC], crc & 0xFF);
  EXPECT_EQ(img[0xCFFD], crc >> 8);
  EXPECT_EQ(s.crc(), crc);
  EXPECT_EQ(img[0xCFFE], 0xFF);
  EXPECT_EQ(img[0xCFFF], 0xFF);
}

// An application that fills its whole area leaves no padding: its last byte
// sits right before the time stamp and the CRC covers it.
TEST(LpcStitcher, FullApplicationArea) {
  const Bytes app = pattern(45020, 3);
  LpcFirmwareStitcher s(pattern(8192, 4), app);
  s.set_clock(fixed_time);
  const Bytes& img = s.stitching();
  EXPECT_EQ(slice(img, 0x2000, 45020), app);
  EXPECT_EQ(s.crc(), reference_crc(app.data(), app.size()));
  EXPECT_EQ(le(img, 0xCFFC, 2), s.crc());
}

// A 30,000-byte ATSAM boot-loader file (reaching into its configuration
// record) and a 20,000-byte application make a 131,072-byte image. The
// record gets the application's start 0x8000, its end 0x8000 + 20,000, the
// CRC of the application without padding, boot flag 0 and the time stamp;
// erase count, UID, version, watchdog count and the reserved bytes stay as
// the boot-loader file has them.
TEST(AtsamStitcher, FillsTheBootLoaderRecord) {
  Bytes boot = pattern(30000, 5);
  const Bytes app = pattern(20000, 6);
  AtsamFirmwareStitcher s(boot, app);
  s.set_clock(fixed_time);
  const Bytes& img = s.stitching();

  ASSERT_EQ(img.size(), 131072u);
  EXPECT_EQ(slice(img, 0, 0x5F00), slice(boot, 0, 0x5F00));
  EXPECT_EQ(slice(img, 0x5F08, 4), (Bytes{0x00, 0x80, 0x00, 0x00}));
  EXPECT_EQ(slice(img, 0x5F0C, 4), (Bytes{0x20, 0xCE, 0x00, 0x00}));
  EXPECT_EQ(le(img, 0x5F10, 2), reference_crc(app.data(), app.size()));
  EXPECT_EQ(s.crc(), reference_crc(app.data(), app.size()));
  EXPECT_EQ(img[0x5F14], 0);
  EXPECT_EQ(slice(img, 0x5F16, 32), stamp_bytes());

  EXPECT_EQ(slice(img, 0x5F00, 8), slice(boot, 0x5F00, 8)) << "erase count and UID kept";
  EXPECT_EQ(slice(img, 0x5F12, 2), slice(boot, 0x5F12, 2)) << "application version kept";
  EXPECT_EQ(img[0x5F15], boot[0x5F15]) << "watchdog count kept";
  EXPECT_EQ(slice(img, 0x5F36, 30000 - 0x5F36), slice(boot, 0x5F36, 30000 - 0x5F36)) << "reserved and the maker's area kept";
  EXPECT_TRUE(all_erased(img, 30000, 0x7FFF));
  EXPECT_EQ(slice(img, 0x8000, 20000), app);
  EXPECT_TRUE(all_erased(img, 0x8000 + 20000, 0x1FFFF));
}

// A boot loader that ends before its configuration record leaves the
// fields the stitcher does not write erased.
TEST(AtsamStitcher, ShortBootLoaderLeavesTheRestOfTheRecordErased) {
  AtsamFirmwareStitcher s(pattern(0x1000, 7), pattern(98304, 8));
  s.set_clock(fixed_time);
  const Bytes& img = s.stitching();
  EXPECT_TRUE(all_erased(img, 0x1000, 0x5F07));
  EXPECT_EQ(le(img, 0x5F0C, 4), 0x8000u + 98304u);
  EXPECT_TRUE(all_erased(img, 0x5F12, 0x5F13));
  EXPECT_EQ(img[0x5F15], 0xFF);
  EXPECT_TRUE(all_erased(img, 0x5F36, 0x7FFF));
}

// The flash time stamp: RFC 2822 in UTC with the zone "-0000", zero-padded.
TEST(FwStitcher, FlashTimestamp) {
  LpcFirmwareStitcher s(pattern(1, 1), pattern(1, 2));
  s.set_clock(fixed_time);
  EXPECT_EQ(s.get_flash_timestamp(), stamp_bytes());
}

// An empty input, or one larger than its place, is refused with the sizes
// in the message; the largest inputs that fit are taken.
TEST(FwStitcher, RefusesWhatDoesNotFit) {
  struct Case {
    FirmwareType type;
    std::size_t boot, app;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {FirmwareType::LPC_1114, 0, 100, "The bootloader holds no data"},
      {FirmwareType::LPC_1114, 100, 0, "The application holds no data"},
      {FirmwareType::LPC_1114, 8193, 100,
       "The bootloader is 8193 bytes (0x2001); the LPC1114 bootloader section holds 8192 (0x2000)"},
      {FirmwareType::LPC_1114, 100, 45021,
       "The application is 45021 bytes (0xAFDD); the LPC1114 application area holds 45020 (0xAFDC)"},
      {FirmwareType::LPC_1114, 8192, 45020, ""},
      {FirmwareType::ATSAM, 32769, 100,
       "The bootloader is 32769 bytes (0x8001); the ATSAM bootloader section holds 32768 (0x8000)"},
      {FirmwareType::ATSAM, 100, 98305,
       "The application is 98305 bytes (0x18001); the ATSAM application area holds 98304 (0x18000)"},
      {FirmwareType::ATSAM, 32768, 98304, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(firmware_type_name(c.type)) + " " + std::to_string(c.boot) + "/" + std::to_string(c.app));
    EXPECT_EQ(refusal(c.type, c.boot, c.app), c.message);
  }
}

// A .hex input must hold its part exactly where the part goes: data from
// the place's first address on, without gaps, nothing outside. Each case is
// a HEX file for the LPC1114 application place (0x2000, 45,020 bytes).
TEST(SectionImage, HexFilesAreCheckedAgainstTheirPlace) {
  Folder dir;
  auto rec = [](std::uint16_t addr, const Bytes& data, std::uint8_t type = 0) {
    Bytes b{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(addr >> 8),
            static_cast<std::uint8_t>(addr), type};
    b.insert(b.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    std::string out = ":";
    for (auto v : b) {
      out += fmt::format("{:02X}", v);
      sum = static_cast<std::uint8_t>(sum + v);
    }
    return out + fmt::format("{:02X}\n", static_cast<std::uint8_t>(-sum));
  };
  const std::string eof = ":00000001FF\n";
  const Bytes four{1, 2, 3, 4};
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // empty: read as `four` twice
  };
  const Case cases[] = {
      {"in place", rec(0x2000, four) + rec(0x2004, four) + eof, ""},
      {"below", rec(0x1FFC, four) + rec(0x2000, four) + eof,
       "has data from 0x1FFC to 0x2003, outside the application area 0x2000 to 0xCFDB"},
      {"beyond", rec(0x2000, four) + rec(0xCFDA, four) + eof,
       "has data from 0x2000 to 0xCFDD, outside the application area 0x2000 to 0xCFDB"},
      {"late start", rec(0x2010, four) + eof, "has a gap from 0x2000 to 0x200F: its data must start at 0x2000"},
      {"gap", rec(0x2000, four) + rec(0x2008, four) + eof, "has a gap from 0x2004 to 0x2007"},
      {"no data", eof, "holds no data"},
      {"bad checksum", ":0400000001020304F1\n" + eof, "is not a valid Intel HEX file: line 1: checksum error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (c.name + ".HEX");
    write_text(file, c.text);
    try {
      const Bytes got = read_section_image(file, "application", 0x2000, 45020);
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
    } catch (const StitchError& e) {
      const std::string expected = "The application file '" + file.string() + "' " + c.message;
      EXPECT_EQ(e.what(), c.message.empty() ? std::string("no refusal") : expected);
    }
  }
}

// Files that are not images at all: missing, empty, or of another kind.
TEST(SectionImage, RefusesMissingEmptyAndOtherFiles) {
  Folder dir;
  write_bytes(dir / "empty.bin", {});
  write_text(dir / "notes.txt", "x");
  write_bytes(dir / "loader.BIN", {9, 8, 7});
  const std::pair<std::string, std::string> cases[] = {
      {"missing.bin", "does not exist"},
      {"empty.bin", "is empty"},
      {"notes.txt", "is neither a .bin nor a .hex file"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      read_section_image(dir / name, "bootloader", 0, 8192);
      ADD_FAILURE() << "not refused";
    } catch (const StitchError& e) {
      EXPECT_EQ(e.what(), "The bootloader file '" + (dir / name).string() + "' " + message);
    }
  }
  EXPECT_EQ(read_section_image(dir / "loader.BIN", "bootloader", 0, 8192), (Bytes{9, 8, 7}));
}
