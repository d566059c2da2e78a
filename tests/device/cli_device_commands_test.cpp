// The fixture subcommands of ombrix-cli against ombrix-sim, both as separate
// programs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/sim_process.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path BIN = ombrix::test::binary_dir();

struct Sim : ombrix::test::SimProcess {
  Sim() : SimProcess({"--widget", "mk2", "--fixtures", "2"}) {}
};

struct Result {
  int code;
  json out;
};

// The last line of the output is the JSON answer.
Result cli(const Sim& sim, std::vector<std::string> args) {
  args.insert(args.begin(), "--json");
  auto r = ombrix::test::run_cli(sim, "DMX USB PRO MK2", args);
  json j;
  auto nl = r.out.rfind('\n', r.out.size() > 1 ? r.out.size() - 2 : 0);
  try {
    j = json::parse(r.out.substr(nl == std::string::npos ? 0 : nl + 1));
  } catch (const std::exception&) {
  }
  return {r.code, j};
}

class CliDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(BIN / "ombrix-sim") || !fs::exists(BIN / "ombrix-cli"))
      GTEST_SKIP() << "build ombrix-sim and ombrix-cli";
  }
};

}  // namespace

// info reads the fixture through the device model; the three setters change what it reads next.
TEST_F(CliDevice, InfoAndSetters) {
  Sim sim;
  ASSERT_EQ(sim.uids.size(), 2u);
  const auto& uid = sim.uids[0];
  auto info = cli(sim, {"info", uid});
  ASSERT_EQ(info.code, 0) << info.out;
  auto& r = info.out["readings"];
  EXPECT_EQ(r["software_version_label"], "RQ5031.05.3");
  EXPECT_EQ(r["model_description"], "Linear 1200 RGBW");
  EXPECT_EQ(r["personalities_description"].size(), 3u);
  EXPECT_EQ(r["wow_id"], "Not Set");

  EXPECT_EQ(cli(sim, {"set-label", uid, "Dock 2"}).code, 0);
  EXPECT_EQ(cli(sim, {"set-address", uid, "257"}).code, 0);
  EXPECT_EQ(cli(sim, {"set-personality", uid, "3"}).code, 0);
  auto after = cli(sim, {"info", uid});
  ASSERT_EQ(after.code, 0);
  EXPECT_EQ(after.out["readings"]["device_label"], "Dock 2");
  EXPECT_EQ(after.out["readings"]["start_address"], 257);
  EXPECT_EQ(after.out["readings"]["personality"], 3);

  // Refused values and a silent fixture end with their exit codes.
  EXPECT_EQ(cli(sim, {"set-address", uid, "513"}).code, 2);
  EXPECT_EQ(cli(sim, {"set-personality", uid, "9"}).code, 1);
  EXPECT_EQ(cli(sim, {"set-label", "7a70ffff0000", "X"}).code, 1);
  EXPECT_EQ(cli(sim, {"set-label", "nonsense", "X"}).code, 2);
}

// update-firmware takes a fixture to the version in the image file.
TEST_F(CliDevice, UpdateFirmware) {
  Sim sim;
  ASSERT_FALSE(sim.uids.empty());
  auto dir = fs::temp_directory_path() / ("ombrix_device_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<uint8_t> image(1500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
  std::string label = "RQ5031.08.2";
  for (std::size_t i = 0; i < 12; ++i) image[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  auto file = dir / "fixture.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  auto r = cli(sim, {"update-firmware", sim.uids[0], file.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out["software_version_label"], label);
  // An image for another product is refused before anything changes.
  label = "RQ5021.01.0";
  for (std::size_t i = 0; i < 12; ++i) image[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  EXPECT_EQ(cli(sim, {"update-firmware", sim.uids[0], file.string()}).code, 2);
  fs::remove_all(dir);
}
