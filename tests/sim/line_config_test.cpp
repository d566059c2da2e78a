#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_line.hpp"
#include "sim_test_support.hpp"

using namespace ombrix::sim;
using namespace ombrix::sim::test;

// A line file sets the widget, every fixture field it names and the faults; the rest keeps the defaults.
TEST(LineConfig, ReadsExampleFile) {
  auto c = load_line_config(std::string(OMBRIX_TEST_DATA) + "/sim/line_example.json");
  EXPECT_EQ(c.widget, WidgetKind::Pro);
  EXPECT_EQ(c.firmware(), 0x012C);
  EXPECT_EQ(c.widget_serial, 0x00ABCDEFu);
  EXPECT_FALSE(c.relays_closed);
  ASSERT_EQ(c.fixtures.size(), 2u);
  const auto& f = c.fixtures[0];
  EXPECT_EQ(uid_text(f.uid), "7a7000000101");
  EXPECT_EQ(f.boot_loader, BootLoaderKind::Dmx);
  EXPECT_EQ(f.personalities.size(), 2u);
  EXPECT_EQ(f.personalities[1].slots.size(), 1u);
  EXPECT_EQ(f.factory_key, 0x1234ABCDu);
  EXPECT_EQ(f.cpu_id.size(), 16u);
  EXPECT_EQ(uid_text(c.fixtures[1].uid), "7a7000000202");
  EXPECT_TRUE(c.fixtures[1].in_boot_loader);
  EXPECT_DOUBLE_EQ(c.faults.drop_rate, 0.1);
  ASSERT_TRUE(c.faults.no_mute_uid);
  EXPECT_EQ(c.timing.mode, TimingMode::Real);
  EXPECT_DOUBLE_EQ(c.timing.usb_latency_s, 0.001);
  EXPECT_DOUBLE_EQ(c.timing.turnaround_min_s, 200e-6);
  EXPECT_DOUBLE_EQ(c.timing.turnaround_max_s, 900e-6);
  SimLine line(c);
  EXPECT_TRUE(line.fixtures()[1]->in_boot_loader(at(0)));
  // A fixture keeps the turnaround it names; the other one takes its own from the line's range.
  EXPECT_DOUBLE_EQ(line.fixtures()[0]->turnaround_s(), 300e-6);
  EXPECT_GE(line.fixtures()[1]->turnaround_s(), 200e-6);
  EXPECT_LE(line.fixtures()[1]->turnaround_s(), 900e-6);
}

// Fixtures without a turnaround of their own spread over the line's range, each keeping its own.
TEST(LineConfig, TurnaroundPerFixture) {
  auto c = default_line_config(32);
  SimLine line(c), again(c);
  std::set<double> seen;
  for (const auto& f : line.fixtures()) {
    EXPECT_GE(f->turnaround_s(), 176e-6);
    EXPECT_LE(f->turnaround_s(), 2e-3);
    seen.insert(f->turnaround_s());
  }
  EXPECT_GT(seen.size(), 16u);
  EXPECT_EQ(line.fixtures()[5]->turnaround_s(), again.fixtures()[5]->turnaround_s());
}

// The built-in line has 8 fixtures with distinct UIDs of the maker; random UIDs stay in the maker's range.
TEST(LineConfig, DefaultsAndRandomUids) {
  auto c = default_line_config();
  ASSERT_EQ(c.fixtures.size(), 8u);
  std::set<std::string> uids;
  for (const auto& f : default_fixtures(64, true, 1234)) {
    EXPECT_EQ(uid_to_u64(f.uid) >> 32, ombrix::PidLoader::MFR_OMBRIX_ID);
    uids.insert(uid_text(f.uid));
  }
  EXPECT_EQ(uids.size(), 64u);
  EXPECT_NE(uid_text(default_fixtures(1, true, 1)[0].uid), uid_text(default_fixtures(1, true, 2)[0].uid));
}

// Bad files are refused with a message that names the problem.
TEST(LineConfig, RejectsBadInput) {
  struct Case {
    const char* json;
    const char* says;
  };
  for (const auto& c : {Case{R"({"widget": "pro2"})", "widget"}, Case{R"({"fixtures": [{"uid": "7a70"}]})", "UID"},
                        Case{R"({"faults": {"drop_rate": 2}})", "rates"},
                        Case{R"({"fixtures": [{"boot_loader": "uart"}]})", "boot_loader"},
                        Case{R"({"timing": {"mode": "fast"}})", "timing mode"},
                        Case{R"({"timing": {"usb_latency_ms": 300}})", "latency"},
                        Case{R"({"timing": {"turnaround_us": [100, 900]}})", "turn around"},
                        Case{R"({"fixtures": [{"turnaround_us": 3000}]})", "turnaround_us"},
                        Case{R"({"fixtures": [{"channel_scale_channels": 6}]})", "channel_scale_channels"}}) {
    try {
      line_config_from_json(nlohmann::json::parse(c.json));
      ADD_FAILURE() << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}
