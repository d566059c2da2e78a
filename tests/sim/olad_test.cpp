// The simulator against an independent Enttec host: olad's usbserial plugin
// must detect the widget, find exactly the simulated fixtures and read and
// write them over RDM, on the USB Pro and on the Pro Mk2 (current firmware,
// and firmware older than 4.15), with the line in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "child_process.hpp"
#include "tests/support/dmx_monitor_client.hpp"
#include "tests/support/olad_host.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ombrix::sim::test::ChildProcess;
using ombrix::test::ola;
using ombrix::test::OladHost;

namespace {

struct Case {
  const char* widget;
  const char* firmware;  // empty: the widget's default
  int fixtures;
};

std::string case_name(const testing::TestParamInfo<Case>& i) {
  std::string fw = i.param.firmware;
  std::replace(fw.begin(), fw.end(), '.', '_');
  return std::string(i.param.widget) + (fw.empty() ? "" : "_fw" + fw) + "_" + std::to_string(i.param.fixtures);
}

class OladCheck : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!ombrix::test::olad_installed())
      GTEST_SKIP() << "olad is not installed (Debian package ola): the independent host check cannot run";
    if (!ombrix::test::isolate_network())
      std::cerr << "note: no private network namespace (not root); olad uses its default ports\n";
    ASSERT_TRUE(olad_.ok());
  }

  void TearDown() override {
    olad_.stop();
    sim_.stop();
    if (!olad_.ok()) return;
    if (!HasFailure()) {
      olad_.remove_files();
    } else {
      std::cerr << "olad log:\n" << olad_.log() << "\nfiles kept in " << olad_.dir() << "\n";
    }
  }

  std::vector<std::string> start_sim(const Case& c, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{std::string(OMBRIX_BINARY_DIR) + "/ombrix-sim", "--widget", c.widget, "--fixtures",
                                  std::to_string(c.fixtures), "--link", olad_.widget_link().string(),
                                  "--random-uids", "--pcap", (olad_.dir() / "frames.pcap").string(),
                                  // Line time with a tuned USB link: olad meets the widget's real timing.
                                  "--timing", "real", "--usb-latency-ms", "1"};
    if (*c.firmware) {
      argv.push_back("--firmware");
      argv.push_back(c.firmware);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    EXPECT_TRUE(sim_.start(argv, (olad_.dir() / "sim.log").string()));
    auto port = sim_.read_line(5s);
    EXPECT_EQ(port.rfind("/dev/", 0), 0u) << "first line: " << port;
    auto summary = sim_.read_line(5s);
    std::vector<std::string> uids;
    std::regex re("([0-9a-f]{4})([0-9a-f]{8})");
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), re); it != std::sregex_iterator(); ++it)
      uids.push_back((*it)[1].str() + ":" + (*it)[2].str());
    return uids;
  }

  OladHost olad_;
  ChildProcess sim_;
};

}  // namespace

// olad detects the simulated widget, discovers exactly the simulated UIDs, and GET/SET of DEVICE_INFO, DEVICE_LABEL and DMX_START_ADDRESS work.
TEST_P(OladCheck, DetectsDiscoversAndTalksRdm) {
  const auto& c = GetParam();
  auto uids = start_sim(c);
  ASSERT_EQ(uids.size(), static_cast<std::size_t>(c.fixtures));
  ASSERT_TRUE(olad_.start());
  int dev = olad_.wait_for_widget();
  ASSERT_GT(dev, 0) << "olad did not detect the widget";
  auto info = ola({"ola_dev_info"}).output;
  EXPECT_NE(info.find("RDM supported"), std::string::npos) << info;
  ASSERT_TRUE(olad_.patch(dev));

  // Patching starts olad's own discovery; wait for it, then ask for a full one.
  const std::set<std::string> expected(uids.begin(), uids.end());
  auto fetch = [](bool full) {
    int code = -1;
    auto found = OladHost::discover(full, 1, &code);
    EXPECT_EQ(code, 0);
    return found;
  };
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (fetch(false) != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(500ms);
  EXPECT_EQ(fetch(true), expected);

  const std::string& uid = uids.back();
  auto di = ola({"ola_rdm_get", "-u", "1", "--uid", uid, "device_info"});
  EXPECT_EQ(di.exit_code, 0) << di.output;
  EXPECT_NE(di.output.find("Sensor Count: 2"), std::string::npos) << di.output;
  EXPECT_EQ(ola({"ola_rdm_set", "-u", "1", "--uid", uid, "device_label", "Stage left"}).exit_code, 0);
  EXPECT_EQ(ola({"ola_rdm_get", "-u", "1", "--uid", uid, "device_label"}).output, "Stage left\n");
  EXPECT_EQ(ola({"ola_rdm_set", "-u", "1", "--uid", uid, "dmx_start_address", "300"}).exit_code, 0);
  EXPECT_NE(ola({"ola_rdm_get", "-u", "1", "--uid", uid, "dmx_start_address"}).output.find("DMX Address: 300"),
            std::string::npos);
  // A value out of range comes back as the fixture's NACK.
  auto bad = ola({"ola_rdm_set", "-u", "1", "--uid", uid, "dmx_start_address", "513"});
  EXPECT_TRUE(bad.exit_code != 0 || bad.output.find("ange") != std::string::npos) << bad.output;

  // The frames the fixtures sent dissect cleanly.
  olad_.stop();
  sim_.stop();
  if (ombrix::test::executable("/usr/bin/tshark")) {
    auto t = ola({"tshark", "-o", "uat:user_dlts:\"User 0 (DLT=147)\",\"rdm\",\"0\",\"\",\"0\",\"\"", "-r",
                  (olad_.dir() / "frames.pcap").string(), "-V"});
    ASSERT_EQ(t.exit_code, 0) << t.output;
    EXPECT_NE(t.output.find("Remote Device Management"), std::string::npos);
    EXPECT_EQ(t.output.find("Malformed"), std::string::npos) << t.output;
    EXPECT_EQ(t.output.find("[incorrect"), std::string::npos);
    EXPECT_EQ(t.output.find("Expert Info"), std::string::npos);
  }
}

class OladWithDmx : public OladCheck {};

// olad sends DMX first, so that the widget repeats full frames, then discovers: it finds every fixture on that
// line too, as it does on a quiet one. The simulated widget's interleaving of RDM with its DMX output is thus
// workable for an independent host.
TEST_P(OladWithDmx, FindsEveryFixtureWhileTheWidgetRepeatsDmx) {
  const auto& c = GetParam();
  auto monitor_path = olad_.dir() / "monitor";
  auto uids = start_sim(c, {"--seed", "3", "--monitor", monitor_path.string()});
  ASSERT_EQ(uids.size(), static_cast<std::size_t>(c.fixtures));
  ASSERT_TRUE(olad_.start());
  int dev = olad_.wait_for_widget();
  ASSERT_GT(dev, 0) << "olad did not detect the widget";
  ASSERT_TRUE(olad_.patch(dev));
  // Patching starts olad's own discovery; a full one asked for meanwhile comes back empty.
  const std::set<std::string> expected(uids.begin(), uids.end());
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (OladHost::discover(false) != expected && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(500ms);

  std::string levels;
  for (int i = 0; i < 512; ++i) levels += (i ? "," : "") + std::string("127");
  auto set = ola({"ola_set_dmx", "-u", "1", "-d", levels});
  ASSERT_EQ(set.exit_code, 0) << set.output;
  ombrix::test::DmxMonitorClient monitor(monitor_path);
  deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<ombrix::test::MonitoredFrame> last;
  while (!(last = monitor.last()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(last) << "no DMX frame from olad reached the widget";
  EXPECT_EQ(last->slots.size(), 512u);

  for (int run = 0; run < 3; ++run) {
    int code = -1;
    EXPECT_EQ(OladHost::discover(true, 1, &code), expected) << "run " << run;
    EXPECT_EQ(code, 0);
  }
  auto after = monitor.last();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->slots, last->slots) << "the DMX output changed during the discoveries";
}

INSTANTIATE_TEST_SUITE_P(Widgets, OladWithDmx, testing::Values(Case{"pro", "", 12}, Case{"mk2", "", 12}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Widgets, OladCheck,
                         testing::Values(Case{"pro", "", 8}, Case{"pro", "", 32}, Case{"mk2", "", 8},
                                         Case{"mk2", "", 32}, Case{"mk2", "4.14", 8}),
                         case_name);
