// ombrix-cli --type vantrel against ombrix-sim --device vantrel, both as
// separate programs: the finder picks the pty up by the adapter's USB
// product text, and every command goes through the real Vantrel interface.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/dmx_monitor_client.hpp"
#include "tests/support/sim_process.hpp"

using nlohmann::json;
namespace fs = std::filesystem;
using ombrix::test::BIN;
using ombrix::test::SimProcess;

namespace {

constexpr const char* kProduct = "FT232R USB UART";

ombrix::test::CliRun cli(const SimProcess& sim, std::vector<std::string> args) {
  args.insert(args.begin(), {"--type", "vantrel"});
  return ombrix::test::run_cli(sim, kProduct, args, std::chrono::seconds(60));
}

fs::path monitor_path(const char* name) {
  return fs::temp_directory_path() / (std::string("ombrix-vantrel-") + name + "-" + std::to_string(::getpid()));
}

}  // namespace

// Discover, SET, GET, DMX and info: the line behind the simulated adapter is
// found, a SET changes the simulated fixture (read back through the monitor's
// chain and by GET), DMX levels arrive at the simulator, and info shows the
// adapter's system information from its menu.
TEST(VantrelCli, DiscoverSetGetDmxInfo) {
  ASSERT_TRUE(fs::exists(BIN / "ombrix-sim") && fs::exists(BIN / "ombrix-cli")) << "build ombrix-sim ombrix-cli";
  auto mon = monitor_path("cli");
  SimProcess sim({"--device", "vantrel", "--fixtures", "5", "--serial", "VT-123", "--monitor", mon.string()});
  ASSERT_FALSE(sim.port.empty());
  ASSERT_EQ(sim.uids.size(), 5u);

  auto d = cli(sim, {"--json", "discover"});
  ASSERT_EQ(d.code, 0) << d.out;
  auto found = json::parse(d.out)["uids"].get<std::vector<std::string>>();
  auto expected = sim.uids;
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  auto s = cli(sim, {"--json", "set", sim.uids[3], "DMX_START_ADDRESS", "0101"});
  ASSERT_EQ(s.code, 0) << s.out;
  auto g = cli(sim, {"--json", "get", sim.uids[3], "DMX_START_ADDRESS"});
  ASSERT_EQ(g.code, 0) << g.out;
  EXPECT_EQ(json::parse(g.out)["data"], "0101");
  ombrix::test::DmxMonitorClient monitor(mon);
  bool seen = false;
  for (auto& f : monitor.chain())
    if (f.uid == sim.uids[3]) seen = f.start_address == 257;
  EXPECT_TRUE(seen) << "the simulated fixture did not take the new start address";

  auto x = cli(sim, {"--json", "dmx", "9", "8", "7"});
  ASSERT_EQ(x.code, 0) << x.out;
  auto last = monitor.last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->start_code, 0);
  ASSERT_EQ(last->slots.size(), 512u);
  EXPECT_EQ(last->slots[0], 9);
  EXPECT_EQ(last->slots[2], 7);

  auto i = cli(sim, {"info"});
  ASSERT_EQ(i.code, 0) << i.out;
  EXPECT_NE(i.out.find("Kestrova Vantrel System Info ->"), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("Serial:    VT-123"), std::string::npos) << i.out;
  EXPECT_EQ(i.out.find("<ENTER>"), std::string::npos) << i.out;
  // RDM works again after the menu was used.
  EXPECT_EQ(cli(sim, {"get", sim.uids[0], "DEVICE_INFO"}).code, 0);
}

// An adapter not in mode 0 keeps its menu silent: info fails and says why,
// while its RDM and DMX go on.
TEST(VantrelCli, InfoOutsideModeZeroSaysSo) {
  SimProcess sim({"--device", "vantrel", "--fixtures", "1", "--vantrel-mode", "3"});
  ASSERT_FALSE(sim.port.empty());
  auto i = cli(sim, {"--json", "info"});
  EXPECT_EQ(i.code, 1) << i.out;
  auto j = json::parse(i.out);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["error"], "No response from Vantrel. Make sure it is in mode 0.");
  EXPECT_EQ(j["system_information"], "");
  EXPECT_EQ(cli(sim, {"get", sim.uids[0], "DEVICE_INFO"}).code, 0);
}

namespace {
ombrix::test::CliRun dali(const SimProcess& sim, std::vector<std::string> args) {
  args.insert(args.begin(), {"--type", "dali"});
  return ombrix::test::run_cli(sim, "DALI GATEWAY", args, std::chrono::seconds(60));
}
}  // namespace

// The gateway's state, version and UID as each command leaves it: the
// application answers its text commands, the boot loader RDM; closing the
// text connection is refused where there is none.
TEST(DaliCli, StateBootloaderClose) {
  SimProcess sim({"--device", "dali", "--dali-uid", "7a70da110042", "--firmware", "DG1.5.0"});
  ASSERT_FALSE(sim.port.empty());
  ASSERT_EQ(sim.uids, std::vector<std::string>{"7a70da110042"});

  auto s = dali(sim, {"dali-state"});
  ASSERT_EQ(s.code, 0) << s.out;
  EXPECT_EQ(s.out, "application DG1.5.0 7a70da110042\n");
  auto c = dali(sim, {"--json", "dali-close"});
  EXPECT_EQ(c.code, 0) << c.out;
  EXPECT_TRUE(json::parse(c.out)["closed"].get<bool>());

  auto b = dali(sim, {"--json", "dali-bootloader"});
  ASSERT_EQ(b.code, 0) << b.out;
  auto bj = json::parse(b.out);
  EXPECT_EQ(bj["state"], "bootloader");
  EXPECT_EQ(bj["uid"], "7a70da110042");
  EXPECT_FALSE(bj["version"].get<std::string>().empty());
  auto again = dali(sim, {"dali-state"});
  EXPECT_EQ(again.out.rfind("bootloader ", 0), 0u) << again.out;
  auto close = dali(sim, {"--json", "dali-close"});
  EXPECT_EQ(close.code, 1) << close.out;
  EXPECT_NE(json::parse(close.out)["error"].get<std::string>().find("boot loader"), std::string::npos);
  // The gateway takes no DMX, and the command says so instead of claiming it sent.
  EXPECT_EQ(dali(sim, {"dmx", "1", "2"}).code, 1);
}

// A gateway that stays in its application after "start bootloader": the
// command fails, says why and shows the state the gateway is really in.
TEST(DaliCli, BootloaderThatNeverStarts) {
  SimProcess sim({"--device", "dali", "--dali-stays-in-application"});
  ASSERT_FALSE(sim.port.empty());
  auto b = dali(sim, {"--json", "dali-bootloader"});
  EXPECT_EQ(b.code, 1) << b.out;
  auto j = json::parse(b.out);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["state"], "application");
  EXPECT_EQ(j["error"], "The DALI gateway acknowledged but stays in its application");
}
