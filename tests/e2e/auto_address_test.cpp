// ombrix-cli auto-address against ombrix-sim as separate programs: fixtures
// wired in a chain through their auto-address relays get start addresses in
// wiring order, a broken relay stops the run at the break, and --reset
// returns the line to unaddressed. Every result is read on the fixture side,
// from the simulator's own chain.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/dmx_monitor_client.hpp"
#include "tests/support/sim_process.hpp"

using nlohmann::json;
namespace fs = std::filesystem;
using ombrix::test::ChainFixture;
using ombrix::test::DmxMonitorClient;
using ombrix::test::SimProcess;

namespace {

using ombrix::test::BIN;
constexpr int NOT_DONE = 0, DONE = 1, DONE_LAST = 2, RESET = 3;

// A simulator with a chain of fixtures and its side channel.
struct ChainSim {
  fs::path socket;
  SimProcess sim;
  DmxMonitorClient monitor;

  explicit ChainSim(std::vector<std::string> args, const std::string& tag)
      : socket(fs::temp_directory_path() / ("ombrix-aa-" + std::to_string(::getpid()) + "-" + tag + ".sock")),
        sim(with_monitor(std::move(args), socket)),
        monitor(socket) {}

  static std::vector<std::string> with_monitor(std::vector<std::string> args, const fs::path& socket) {
    args.push_back("--monitor");
    args.push_back(socket.string());
    return args;
  }
  ombrix::test::CliRun cli(std::vector<std::string> args) {
    return ombrix::test::run_cli(sim, "DMX USB PRO MK2", args, std::chrono::seconds(120));
  }
};

std::vector<std::string> uids_of(const std::vector<ChainFixture>& chain) {
  std::vector<std::string> out;
  for (auto& c : chain) out.push_back(c.uid);
  return out;
}

class AutoAddressCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BIN / "ombrix-sim")) << "build ombrix-sim";
    ASSERT_TRUE(fs::exists(BIN / "ombrix-cli")) << "build ombrix-cli";
  }
};

}  // namespace

// An addressed installation of six fixtures with random UIDs (found out of
// wiring order by plain discovery): they come back in wiring order with
// addresses following on by footprint, the last one marked as the end of the
// chain; then --reset leaves every one unaddressed at address 1.
TEST_F(AutoAddressCli, AddressesInWiringOrderThenResets) {
  ChainSim s({"--fixtures", "6", "--random-uids", "--seed", "11"}, "order");
  ASSERT_FALSE(s.sim.port.empty());
  auto wiring = uids_of(s.monitor.chain());
  ASSERT_EQ(wiring, s.sim.uids);

  auto r = s.cli({"--json", "auto-address", "--start", "10", "--termination"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto j = json::parse(r.out);
  EXPECT_TRUE(j["ok"].get<bool>());
  EXPECT_FALSE(j["chain_broken"].get<bool>());
  ASSERT_EQ(j["fixtures"].size(), 6u);
  std::vector<std::string> order;
  int expected_address = 10;
  for (auto& f : j["fixtures"]) {
    order.push_back(f["uid"].get<std::string>());
    EXPECT_EQ(f["start_address"].get<int>(), expected_address);
    EXPECT_GT(f["footprint"].get<int>(), 0);
    expected_address += f["footprint"].get<int>();
  }
  EXPECT_EQ(order, wiring);
  EXPECT_NE(j["message"].get<std::string>().find("the last fixture reached is uid:" + wiring.back()),
            std::string::npos)
      << j["message"];

  auto chain = s.monitor.chain();
  ASSERT_EQ(chain.size(), 6u);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    SCOPED_TRACE(chain[i].uid);
    EXPECT_EQ(chain[i].start_address, j["fixtures"][i]["start_address"].get<int>());
    EXPECT_EQ(chain[i].addressed, i + 1 == chain.size() ? DONE_LAST : DONE);
    EXPECT_EQ(chain[i].relay, "closed");
  }

  auto reset = s.cli({"--json", "auto-address", "--reset"});
  ASSERT_EQ(reset.code, 0) << reset.out;
  EXPECT_EQ(json::parse(reset.out)["fixtures"].size(), 6u);
  for (auto& c : s.monitor.chain()) {
    EXPECT_EQ(c.addressed, RESET) << c.uid;
    EXPECT_EQ(c.start_address, 1) << c.uid;
  }
}

// A fixed increment on a fresh line (every relay open): 1, 5, 9, ...
TEST_F(AutoAddressCli, FixedIncrementOnAFreshLine) {
  ChainSim s({"--fixtures", "4", "--random-uids", "--seed", "5", "--relays", "open"}, "step");
  ASSERT_FALSE(s.sim.port.empty());
  auto r = s.cli({"auto-address", "--increment", "4"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto chain = s.monitor.chain();
  ASSERT_EQ(chain.size(), 4u);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].start_address, 1 + 4 * static_cast<int>(i)) << chain[i].uid;
    EXPECT_EQ(chain[i].addressed, DONE) << chain[i].uid;
    EXPECT_NE(r.out.find(chain[i].uid), std::string::npos) << r.out;
  }
}

// A relay that never closes: the run stops at the break with the fixtures
// before it addressed, names the last fixture reached, and leaves the ones
// behind it untouched. Told how many are wired, the command fails.
TEST_F(AutoAddressCli, BrokenChainStopsAtTheBreak) {
  ChainSim s({"--fixtures", "5", "--random-uids", "--seed", "3", "--relays", "open", "--broken-relay", "3"}, "broken");
  ASSERT_FALSE(s.sim.port.empty());
  auto before = s.monitor.chain();
  auto wiring = uids_of(before);
  ASSERT_EQ(wiring.size(), 5u);

  auto r = s.cli({"--json", "auto-address", "--start", "1", "--increment", "10", "--expect", "5"});
  EXPECT_EQ(r.code, 1) << r.out;
  auto j = json::parse(r.out);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_TRUE(j["chain_broken"].get<bool>());
  EXPECT_EQ(j["addressed"].get<int>(), 3);
  EXPECT_EQ(j["last_uid"].get<std::string>(), wiring[2]);
  auto message = j["message"].get<std::string>();
  EXPECT_NE(message.find("after 3 of 5 fixtures"), std::string::npos) << message;
  EXPECT_NE(message.find("the last fixture reached is uid:" + wiring[2]), std::string::npos) << message;

  auto chain = s.monitor.chain();
  ASSERT_EQ(chain.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chain[i].uid, j["fixtures"][i]["uid"].get<std::string>());
    EXPECT_EQ(chain[i].start_address, 1 + 10 * i) << chain[i].uid;
    EXPECT_EQ(chain[i].addressed, DONE) << chain[i].uid;
  }
  EXPECT_EQ(chain[2].relay, "broken");
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(chain[i].addressed, NOT_DONE) << chain[i].uid;
    EXPECT_EQ(chain[i].start_address, before[i].start_address) << chain[i].uid;
  }

  // Without the expected count the run ends where the chain ends, and says where.
  auto plain = s.cli({"auto-address", "--increment", "10"});
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_NE(plain.out.find("3 fixtures addressed in wiring order; the last fixture reached is uid:" + wiring[2]),
            std::string::npos)
      << plain.out;
}

// Five fixtures answer, but the third falls silent after its reset, so the
// walk reaches only two: with --termination the second is not made the end of
// the line (that would cut off the three behind it for good), and nothing is
// reported as terminated.
TEST_F(AutoAddressCli, NoTerminationWhenFewerAreReachedThanAnswered) {
  ChainSim s({"--fixtures", "5", "--random-uids", "--seed", "3", "--quit-fixture", "3", "--quit-after-sets", "2"},
             "noterm");
  ASSERT_FALSE(s.sim.port.empty());
  auto r = s.cli({"--json", "auto-address", "--termination"});
  auto j = json::parse(r.out);
  ASSERT_GT(j["seen"].get<int>(), j["addressed"].get<int>()) << r.out;
  EXPECT_TRUE(j["chain_broken"].get<bool>());
  for (auto& f : j["fixtures"]) EXPECT_FALSE(f["termination"].get<bool>()) << f.dump();
  auto chain = s.monitor.chain();
  for (auto& c : chain) EXPECT_NE(c.addressed, DONE_LAST) << c.uid;
}

// A plan that cannot fit is refused before anything is written.
TEST_F(AutoAddressCli, PlanPastTheUniverseIsRefused) {
  ChainSim s({"--fixtures", "3", "--random-uids", "--seed", "9"}, "refused");
  ASSERT_FALSE(s.sim.port.empty());
  auto before = s.monitor.chain();
  ASSERT_EQ(before.size(), 3u);
  auto r = s.cli({"--json", "auto-address", "--start", "500", "--increment", "10"});
  EXPECT_EQ(r.code, 1) << r.out;
  auto error = json::parse(r.out)["error"].get<std::string>();
  EXPECT_NE(error.find("start address 520 is outside 1 to 512"), std::string::npos) << error;
  auto after = s.monitor.chain();
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].start_address, before[i].start_address) << after[i].uid;
}
