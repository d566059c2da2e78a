// ombrix-cli against ombrix-sim, both as separate programs: the whole road
// from the command line through the serial port to the simulated fixtures.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/sim_process.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using ombrix::test::SimProcess;
using ombrix::test::BIN;

ombrix::test::CliRun cli(const SimProcess& sim, const std::string& product, std::vector<std::string> args) {
  return ombrix::test::run_cli(sim, product, args, std::chrono::seconds(60));
}

class CliOnSim : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BIN / "ombrix-sim")) << "build ombrix-sim";
    ASSERT_TRUE(fs::exists(BIN / "ombrix-cli")) << "build ombrix-cli";
  }
};

}  // namespace

// Discovery finds exactly the simulated fixtures, and DEVICE_INFO of one of them comes back, on a Mk2 with
// quiet discovery and on a USB Pro that ends every discovery request with a time-out message.
TEST_P(CliOnSim, DiscoverAndGetDeviceInfo) {
  auto [widget, product] = GetParam();
  SimProcess sim({"--widget", widget, "--fixtures", "6"});
  ASSERT_FALSE(sim.port.empty());
  ASSERT_EQ(sim.uids.size(), 6u);

  auto d = cli(sim, product, {"--json", "discover"});
  ASSERT_EQ(d.code, 0) << d.out;
  auto dj = json::parse(d.out);
  auto found = dj["uids"].get<std::vector<std::string>>();
  auto expected = sim.uids;
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  auto g = cli(sim, product, {"--json", "get", sim.uids[2], "DEVICE_INFO"});
  ASSERT_EQ(g.code, 0) << g.out;
  auto gj = json::parse(g.out);
  EXPECT_TRUE(gj["ok"].get<bool>());
  EXPECT_EQ(gj["pid"].get<int>(), 0x0060);
  auto data = gj["data"].get<std::string>();
  ASSERT_EQ(data.size(), 19u * 2);
  EXPECT_EQ(data.substr(0, 4), "0100") << "RDM protocol version 1.0";

  auto h = cli(sim, product, {"get", sim.uids[0], "software_version_label"});
  EXPECT_EQ(h.code, 0);
  EXPECT_NE(h.out.find("SOFTWARE_VERSION_LABEL"), std::string::npos) << h.out;
}

INSTANTIATE_TEST_SUITE_P(Widgets, CliOnSim,
                         ::testing::Values(std::pair{"mk2", "DMX USB PRO MK2"}, std::pair{"pro", "DMX USB PRO"}));

// A discovery's count is set against the previous discovery on the same line (the widget declared with the
// same serial number), in the text and in the JSON, and a short one says how many are missing.
TEST(CliDiscovery, CountAgainstThePreviousDiscoveryOnTheLine) {
  SimProcess twelve({"--widget", "mk2", "--fixtures", "12", "--random-uids", "--seed", "3"});
  ASSERT_EQ(twelve.uids.size(), 12u);
  auto first = cli(twelve, "DMX USB PRO MK2", {"--json", "discover"});
  ASSERT_EQ(first.code, 0) << first.out;
  auto j = json::parse(first.out);
  EXPECT_EQ(j["count"], 12);
  EXPECT_FALSE(j["fewer_than_previous"].get<bool>());
  auto again = cli(twelve, "DMX USB PRO MK2", {"discover"});
  EXPECT_NE(again.out.find("\n12 fixtures found\n"), std::string::npos) << again.out;

  SimProcess two({"--widget", "mk2", "--fixtures", "2", "--random-uids", "--seed", "4"});
  auto short_one = cli(two, "DMX USB PRO MK2", {"discover"});
  EXPECT_NE(short_one.out.find("2 fixtures found, 10 fewer than the previous discovery on this line (12)"),
            std::string::npos)
      << short_one.out;
  auto as_json = cli(two, "DMX USB PRO MK2", {"--json", "discover"});
  auto k = json::parse(as_json.out);
  EXPECT_EQ(k["count"], 2);
  EXPECT_EQ(k["previous_count"], 2);
  EXPECT_FALSE(k["fewer_than_previous"].get<bool>());
}

// Bad input and a missing interface end with a clear message and their own exit codes.
TEST(CliErrors, ExitCodesAndMessages) {
  ASSERT_TRUE(fs::exists(BIN / "ombrix-cli"));
  SimProcess sim({"--widget", "mk2", "--fixtures", "1"});
  ASSERT_FALSE(sim.port.empty());
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  };
  std::vector<Case> cases{
      {{"--json", "get", "7a70", "DEVICE_INFO"}, 2, "Invalid UID"},
      {{"--json", "get", "7a7000000001", "NO_SUCH_PID"}, 2, "Unknown PID"},
      {{"--json", "set", "7a7000000001", "DMX_START_ADDRESS", "0g"}, 2, "Invalid data"},
      {{"--json", "get", "7a70ffff0001", "DEVICE_INFO"}, 1, "failed"},
      {{"--json", "--port", "/dev/ombrix-no-such-port", "--type", "mk2", "info"}, 3, "Cannot open port"},
      {{"--json", "--port", "/dev/ombrix-no-such-port", "info"}, 3, "--type"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto r = cli(sim, "DMX USB PRO MK2", c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    auto j = json::parse(r.out);
    EXPECT_FALSE(j["ok"].get<bool>());
    EXPECT_NE(j["error"].get<std::string>().find(c.text), std::string::npos) << r.out;
  }
  auto info = cli(sim, "DMX USB PRO MK2", {"--json", "info"});
  ASSERT_EQ(info.code, 0);
  auto ij = json::parse(info.out);
  EXPECT_EQ(ij["firmware_version"], "4.16");
  EXPECT_EQ(ij["controller_uid"], "454e00123456");
}
