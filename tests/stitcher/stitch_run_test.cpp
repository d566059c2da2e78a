// Stitching runs over files, checked with outside tools rather than with
// the code that wrote them: srec_cat reads the HEX file back to the binary
// image and computes the CRC-16/XMODEM the boot loader checks, sha1sum and
// sha256sum agree with the hash files. Refused inputs and a failed write
// leave no file behind; odd file names work, also through ombrix-cli.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "OmbrixLib/logging_config.hpp"
#include "tests/stitcher/stitch_test_support.hpp"
#include "ui/program/stitch_files.hpp"

using namespace ombrix;
using namespace stitch_test;

namespace {

const fs::path BIN_DIR = OMBRIX_BINARY_DIR;

struct TypeCase {
  FirmwareType type;
  const char* cli_type;
  std::size_t boot, app;
  std::uint32_t app_start;
};

const TypeCase LPC{FirmwareType::LPC_1114, "lpc1114", 4000, 10000, 0x2000};
const TypeCase ATSAM{FirmwareType::ATSAM, "atsam", 30000, 20000, 0x8000};

bool have_srec_cat() { return have_tool("srec_cat", "-version"); }

StitchResult run(const TypeCase& t, const fs::path& boot, const fs::path& app, const fs::path& base) {
  StitchRequest r;
  r.type = t.type;
  r.bootloader = boot;
  r.application = app;
  r.base = base;
  r.clock = fixed_time;
  return stitch_files(r, log::get("stitch_test"));
}

std::string refusal_of(const TypeCase& t, const fs::path& boot, const fs::path& app, const fs::path& base) {
  try {
    run(t, boot, app, base);
  } catch (const StitchError& e) {
    return e.what();
  }
  return "no refusal";
}

// The names a run writes for the base name `stem`.
std::set<std::string> output_names(const std::string& stem) {
  std::set<std::string> out;
  for (const char* tail : {"_with_bootloader.bin", "_with_bootloader.hex", "_with_bootloader.SHA1",
                           "_with_bootloader.SHA256", "_without_bootloader.bin", "_without_bootloader.SHA1",
                           "_without_bootloader.SHA256"})
    out.insert(stem + tail);
  return out;
}

// The CRC srec_cat computes over [from, from + size) of the binary image,
// as the boot loader reads it (low byte first).
std::uint16_t srec_cat_crc(const fs::path& image, std::uint32_t from, std::uint32_t size, const fs::path& scratch) {
  const fs::path out = scratch / "crc.bin";
  tool_output({"srec_cat", image.string(), "-binary", "-crop", fmt::format("{:#x}", from),
               fmt::format("{:#x}", from + size), "-crc16-l-e", fmt::format("{:#x}", from + size), "-xmodem",
               "-crop", fmt::format("{:#x}", from + size), fmt::format("{:#x}", from + size + 2), "-offset",
               fmt::format("{:#x}", -static_cast<long long>(from + size)), "-o", out.string(), "-binary"});
  const Bytes b = read_bytes(out);
  fs::remove(out);
  EXPECT_EQ(b.size(), 2u);
  return b.size() == 2 ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : 0;
}

// The digest line of a hash file, after checking the file's frame.
std::string digest_in(const fs::path& hash_file, const std::string& algorithm, const std::string& hashed_name) {
  const std::string text = read_text(hash_file);
  const std::string head = algorithm + " hash of " + hashed_name + ":\r\n";
  const std::string tail = "\r\nCertUtil: -hashfile command completed successfully.\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_GE(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

std::string sum_of(const std::string& tool, const fs::path& file) {
  const std::string out = tool_output({tool, file.string()});
  return out.substr(0, out.find(' '));
}

class StitchRun : public ::testing::TestWithParam<TypeCase> {};

}  // namespace

// A whole run: exactly the seven files beside the inputs; the HEX file reads
// back to the binary image; the CRC in the image is srec_cat's over the
// application; the hash files hold what sha1sum and sha256sum compute, of
// the image and of the application copy.
TEST_P(StitchRun, WritesTheSevenFilesThatOutsideToolsAgreeWith) {
  if (!have_srec_cat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
  const TypeCase t = GetParam();
  Folder dir;
  const Bytes boot = pattern(t.boot, 11), app = pattern(t.app, 12);
  write_bytes(dir / "loader.bin", boot);
  write_bytes(dir / "fw.bin", app);

  const StitchResult r = run(t, dir / "loader.bin", dir / "fw.bin", stitch_base_name(dir / "fw.bin"));

  std::set<std::string> expected = output_names("fw");
  expected.insert({"loader.bin", "fw.bin"});
  EXPECT_EQ(dir.names(), expected);

  const fs::path image_file = dir / "fw_with_bootloader.bin";
  const Bytes image = read_bytes(image_file);
  ASSERT_EQ(image.size(), r.image_size);
  // The ATSAM boot loader's configuration record is the stitcher's to fill.
  const long boot_kept = t.type == FirmwareType::ATSAM ? 0x5F00 : static_cast<long>(t.boot);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + boot_kept), Bytes(boot.begin(), boot.begin() + boot_kept));
  EXPECT_EQ(Bytes(image.begin() + t.app_start, image.begin() + t.app_start + static_cast<long>(t.app)), app);
  EXPECT_EQ(read_bytes(dir / "fw_without_bootloader.bin"), app);

  Folder scratch;
  tool_output({"srec_cat", (dir / "fw_with_bootloader.hex").string(), "-intel", "-o", (scratch / "back.bin").string(),
               "-binary"});
  EXPECT_EQ(read_bytes(scratch / "back.bin"), image) << "srec_cat reads the HEX file as the binary image";

  if (t.type == FirmwareType::LPC_1114) {
    const std::uint16_t crc = srec_cat_crc(image_file, 0x2000, 0xCFDC - 0x2000, scratch.path());
    EXPECT_EQ(le(image, 0xCFFC, 2), crc);
  } else {
    const std::uint16_t crc = srec_cat_crc(image_file, 0x8000, static_cast<std::uint32_t>(t.app), scratch.path());
    EXPECT_EQ(le(image, 0x5F10, 2), crc);
  }

  for (const char* stem : {"fw_with_bootloader", "fw_without_bootloader"}) {
    const fs::path hashed = dir / (std::string(stem) + ".bin");
    EXPECT_EQ(digest_in(dir / (std::string(stem) + ".SHA1"), "SHA1", hashed.filename().string()),
              sum_of("sha1sum", hashed));
    EXPECT_EQ(digest_in(dir / (std::string(stem) + ".SHA256"), "SHA256", hashed.filename().string()),
              sum_of("sha256sum", hashed));
  }
}

// An application given as HEX (made by srec_cat from the binary, placed at
// the application's address) gives the same image as the binary, and its
// copy without the boot loader is that binary.
TEST_P(StitchRun, HexApplicationGivesTheSameImage) {
  if (!have_srec_cat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
  const TypeCase t = GetParam();
  Folder dir;
  const Bytes app = pattern(t.app, 22);
  write_bytes(dir / "loader.bin", pattern(t.boot, 21));
  write_bytes(dir / "fw.bin", app);
  fs::create_directory(dir / "hexed");
  tool_output({"srec_cat", (dir / "fw.bin").string(), "-binary", "-offset", fmt::format("{:#x}", t.app_start), "-o",
               (dir / "hexed" / "fw.hex").string(), "-intel"});

  run(t, dir / "loader.bin", dir / "fw.bin", dir / "fw");
  run(t, dir / "loader.bin", dir / "hexed" / "fw.hex", stitch_base_name(dir / "hexed" / "fw.hex"));
  EXPECT_EQ(read_bytes(dir / "hexed" / "fw_with_bootloader.bin"), read_bytes(dir / "fw_with_bootloader.bin"));
  EXPECT_EQ(read_bytes(dir / "hexed" / "fw_without_bootloader.bin"), app);
}

INSTANTIATE_TEST_SUITE_P(Types, StitchRun, ::testing::Values(LPC, ATSAM),
                         [](const auto& info) { return std::string(info.param.cli_type); });

// Inputs that cannot make an image are refused with a message naming the
// file and the reason, before anything is written: the folder keeps only
// what was there, the outputs of an earlier run untouched.
TEST(StitchRefusal, NothingIsWritten) {
  Folder dir;
  write_bytes(dir / "loader.bin", pattern(4000, 31));
  write_bytes(dir / "fw.bin", pattern(10000, 32));
  run(LPC, dir / "loader.bin", dir / "fw.bin", dir / "fw");
  const Bytes earlier = read_bytes(dir / "fw_with_bootloader.bin");

  write_bytes(dir / "big loader.bin", pattern(8193, 33));
  write_bytes(dir / "big.bin", pattern(45021, 34));
  write_bytes(dir / "empty.bin", {});
  write_text(dir / "gap.hex", ":0400000001020304F2\n:0400080001020304EA\n:00000001FF\n");
  write_text(dir / "outside.hex", ":0400000001020304F2\n:00000001FF\n");
  const auto before = dir.names();
  struct Case {
    fs::path boot, app;
    std::string message;
  };
  const auto file = [&](const char* name) { return (dir / name).string(); };
  const Case cases[] = {
      {dir / "big loader.bin", dir / "fw.bin",
       "The bootloader is 8193 bytes (0x2001); the LPC1114 bootloader section holds 8192 (0x2000)"},
      {dir / "loader.bin", dir / "big.bin",
       "The application is 45021 bytes (0xAFDD); the LPC1114 application area holds 45020 (0xAFDC)"},
      {dir / "empty.bin", dir / "fw.bin", "The bootloader file '" + file("empty.bin") + "' is empty"},
      {dir / "loader.bin", dir / "empty.bin", "The application file '" + file("empty.bin") + "' is empty"},
      {dir / "gap.hex", dir / "fw.bin", "The bootloader file '" + file("gap.hex") + "' has a gap from 0x4 to 0x7"},
      {dir / "loader.bin", dir / "outside.hex",
       "The application file '" + file("outside.hex") +
           "' has data from 0x0 to 0x3, outside the application area 0x2000 to 0xCFDB"},
      {dir / "loader.bin", dir / "missing.bin", "The application file '" + file("missing.bin") + "' does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(refusal_of(LPC, c.boot, c.app, dir / "fw"), c.message);
    EXPECT_EQ(dir.names(), before);
  }
  EXPECT_EQ(refusal_of(LPC, dir / "loader.bin", dir / "fw.bin", dir / "no such folder" / "fw"),
            "The output folder '" + file("no such folder") + "' does not exist");
  EXPECT_EQ(read_bytes(dir / "fw_with_bootloader.bin"), earlier);
}

// A file that cannot be written (its name is taken by a folder) ends the run
// with an error, and none of the run's files stays: neither the ones already
// complete nor the temporary ones.
TEST(StitchRefusal, FailedWriteLeavesNoFile) {
  Folder dir;
  write_bytes(dir / "loader.bin", pattern(4000, 41));
  write_bytes(dir / "fw.bin", pattern(10000, 42));
  fs::create_directory(dir / "fw_without_bootloader.SHA256");
  fs::create_directory(dir / "fw_without_bootloader.SHA256" / "inside");
  const auto before = dir.names();
  EXPECT_THROW(run(LPC, dir / "loader.bin", dir / "fw.bin", dir / "fw"), std::runtime_error);
  EXPECT_EQ(dir.names(), before);
}

// Names with blanks, quotes, a dollar sign, a semicolon and letters outside
// ASCII, in the folder and in the files, are taken as they are.
TEST(StitchNames, OddNamesWork) {
  Folder dir;
  const std::string folder = "Ablage \"neu\" $HOME; ls";
  const std::string stem = "fw 'rev 2' ; $(id) Größe Ж";
  fs::create_directory(dir / folder);
  write_bytes(dir / folder / "boot loader $1;.bin", pattern(4000, 51));
  write_bytes(dir / folder / (stem + ".bin"), pattern(10000, 52));
  const auto r = run(LPC, dir / folder / "boot loader $1;.bin", dir / folder / (stem + ".bin"),
                     stitch_base_name(dir / folder / (stem + ".bin")));
  auto expected = output_names(stem);
  expected.insert({"boot loader $1;.bin", stem + ".bin"});
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / folder)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(digest_in(dir / folder / (stem + "_with_bootloader.SHA256"), "SHA256", stem + "_with_bootloader.bin"),
            sum_of("sha256sum", dir / folder / (stem + "_with_bootloader.bin")));
  EXPECT_EQ(r.outputs.with_hex, dir / folder / (stem + "_with_bootloader.hex"));
}

// ombrix-cli stitch, as a production script calls it: the files of a run,
// one JSON result, and for a refused input exit status 2 with the reason and
// no file; odd names pass through untouched.
TEST(StitchCli, RunsAndRefuses) {
  const fs::path cli = BIN_DIR / "ombrix-cli";
  ASSERT_TRUE(fs::exists(cli)) << "build ombrix-cli";
  Folder dir;
  const std::string stem = "out 'x' $y; Ünïcode";
  write_bytes(dir / "boot;.bin", pattern(30000, 61));
  write_bytes(dir / "app \"1\".bin", pattern(20000, 62));

  auto ok = platform::run_process({cli.string(), "--json", "stitch", "--type", "atsam", (dir / "boot;.bin").string(),
                                   (dir / "app \"1\".bin").string(), (dir / (stem + ".bin")).string()});
  ASSERT_EQ(ok.exit_code, 0) << ok.output;
  const auto j = nlohmann::json::parse(ok.output);
  EXPECT_TRUE(j["ok"].get<bool>());
  EXPECT_EQ(j["image_size"].get<int>(), 131072);
  EXPECT_EQ(j["files"].size(), 7u);
  EXPECT_EQ(j["files"][0].get<std::string>(), (dir / (stem + "_with_bootloader.bin")).string());
  auto expected = output_names(stem);
  expected.insert({"boot;.bin", "app \"1\".bin"});
  EXPECT_EQ(dir.names(), expected);
  const Bytes image = read_bytes(dir / (stem + "_with_bootloader.bin"));
  ASSERT_EQ(image.size(), 131072u);
  EXPECT_EQ(le(image, 0x5F0C, 4), 0x8000u + 20000u);

  Folder other;
  auto refused = platform::run_process({cli.string(), "stitch", "--type", "lpc1114", (dir / "boot;.bin").string(),
                                        (dir / "app \"1\".bin").string(), (other / "fw").string()},
                                       {.merge_stderr = true});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.output.find("Nothing written: The bootloader is 30000 bytes (0x7530); the LPC1114 bootloader "
                                "section holds 8192 (0x2000)"),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(other.names().empty());

  auto bad_type = platform::run_process({cli.string(), "stitch", "--type", "lpc1768", "a.bin", "b.bin", "c"},
                                        {.merge_stderr = true});
  EXPECT_EQ(bad_type.exit_code, 2) << bad_type.output;
}
