// The SIP test panel against a simulated line of eight fixtures: the
// segment arithmetic, the seeded random levels, the result file's rows, a
// run driven through the panel's controls with the CSV checked against the
// fixtures' own counters (read over RDM by the test) and the frames the
// simulator received, a fixture that stops answering in the middle, a
// second run in the same minute, and a stop in the middle of a level.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_setpanels/setpanels_support.hpp"
#include "tests/support/dmx_monitor_client.hpp"
#include "ui/application/sip_test.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_setpanels;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

std::vector<std::string> csv_lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < all.size()) {
    auto end = all.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    out.push_back(all.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  for (std::string f; std::getline(ss, f, ',');) out.push_back(f);
  return out;
}

class SipTestPaneTest : public SetPanelBench {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OmbrixBackend::instance().config_reader().update(
        "sip_test", Json{{"frame_rate", {{"default", 30}, {"max", 44}, {"min", 1}}}, {"light_levels", {50, 100}}}));
  }
  int id() const { return MENU_ITEM_INFO::get().ID_APP_SIPTEST; }
  SipTestPane* pane() { return panel<SipTestPane>(id()); }
  bool idle() {
    return pane()->start_button()->GetLabel() == SipTestPane::START && pane()->start_button()->IsEnabled() &&
           !pane()->line().busy();
  }
  std::filesystem::path monitor_path() const { return folder() / "monitor.sock"; }
};

}  // namespace

TEST(SipArithmetic, SegmentsLevelsAndRandomFrames) {
  struct Case {
    long long duration;
    int unit, levels, segments;
    double period;
  };
  for (const auto& c : {Case{1, 0, 1, 1, 60}, Case{1, 0, 3, 1, 20}, Case{2, 1, 1, 15, 480}, Case{1, 1, 3, 10, 120}, Case{10, 0, 1, 5, 120}, Case{100, 0, 1, 15, 400},
                        Case{1, 2, 1, 15, 5760}, Case{1, 1, 2, 10, 180}, Case{0, 0, 2, 1, 0}}) {
    auto s = sip_segments(c.duration, c.unit, c.levels);
    EXPECT_EQ(s.segments, c.segments) << c.duration << " " << c.unit << " " << c.levels;
    EXPECT_DOUBLE_EQ(s.period_s, c.period) << c.duration << " " << c.unit << " " << c.levels;
  }
  EXPECT_EQ(sip_dmx_level(50), 127);
  EXPECT_EQ(sip_dmx_level(100), 255);
  EXPECT_EQ(sip_dmx_level(0), 0);

  auto a = sip_random_frames(42, 3), b = sip_random_frames(42, 3), c = sip_random_frames(43, 3);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a, b) << "the same seed gives the same frames";
  EXPECT_NE(a, c);
  EXPECT_NE(a[0], a[1]);
  // Every level is drawn: over many frames each of the 256 values shows up
  // about equally often.
  std::vector<int> seen(256);
  for (const auto& f : sip_random_frames(7, 100)) {
    ASSERT_EQ(f.size(), 512u);
    for (auto v : f) ++seen[v];
  }
  for (int v = 0; v < 256; ++v) EXPECT_NEAR(seen[v], 200, 60) << v;
}

TEST(SipResultFileTest, HeaderOnceCompleteRoundsAndQuoting) {
  auto dir = ombrix::test::wx::make_temp_dir("sip_file");
  auto start = std::chrono::system_clock::now();
  SipResultFile one(dir / "sip", start), two(dir / "sip", start);
  EXPECT_EQ(one.path(), two.path());
  auto name = one.path().filename().string();
  EXPECT_EQ(name.size(), std::string("20261217-19_05-SIP-Test-Results.csv").size()) << name;
  one.open();
  SipReading r{SipInfo{10, 1, 4, 2, 3}, SipInfo{5, 0, 2, 1, 1}};
  auto row = sip_record("1", "50", "7a7000000001", r);
  EXPECT_EQ(row, (std::vector<std::string>{"1", "50", "7a7000000001", "10", "1", "4", "2", "3", "5", "0", "2", "1",
                                           "1", "7", "2"}));
  one.append({row});
  two.open();  // a second test in the same minute: no second header
  two.append({sip_record("Start values", "NA", "7a7000000002", SipReading{})});
  auto lines = csv_lines(one.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(fields(lines[0]).size(), 15u);
  EXPECT_EQ(lines[0].rfind("Test Number,PWM Level (%),UID,", 0), 0u);
  EXPECT_EQ(fields(lines[2])[3], SipTestPane::NO_RESPONSE);
  EXPECT_EQ(sip_csv_line({"a,b", "say \"x\"", "plain"}), "\"a,b\",\"say \"\"x\"\"\",plain\r\n");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Two levels with duration 0: the start rows and one row per fixture and
// level, the counters in the file being the fixtures' own; the last frame
// on the line is the seed's; the third fixture stops answering part way
// and only its rows say so. A second run with the same seed in the same
// minute sends the same frames and appends to the same file.
TEST_F(SipTestPaneTest, RunRecordsTheFixturesCounters) {
  start_line(8, {"--monitor", monitor_path().string(), "--quit-fixture", "3", "--quit-after-gets", "8"});
  open_panel(id());
  auto* p = pane();
  p->set_command_pause_s(0.05);
  EXPECT_EQ(p->frame_rate_field()->GetValue(), "30");
  ASSERT_EQ(p->level_boxes().size(), 2u);
  EXPECT_EQ(p->level_boxes()[0]->GetLabel(), "50");
  EXPECT_TRUE(p->level_boxes()[1]->GetValue());

  // Refused input starts nothing.
  p->duration_field()->ChangeValue("-1");
  send_command(p->start_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_TRUE(idle());
  EXPECT_TRUE(p->last_file().empty());

  p->duration_field()->ChangeValue("0");
  p->frame_rate_field()->ChangeValue("50");  // beyond the configured most
  send_command(p->start_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_TRUE(idle());
  EXPECT_TRUE(p->last_file().empty());
  p->frame_rate_field()->ChangeValue("30");
  p->seed_field()->ChangeValue("12345");
  ombrix::test::DmxMonitorClient monitor(monitor_path());
  send_command(p->start_button(), wxEVT_BUTTON);
  EXPECT_EQ(p->start_button()->GetLabel(), SipTestPane::STOP);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 120s));
  auto file = p->last_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), folder() / "sip");
  auto lines = csv_lines(file);
  ASSERT_EQ(lines.size(), 1u + 8 * 3);
  save_shot("sip_test.png");

  std::map<std::string, int> no_answer;
  std::vector<std::string> order;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto f = fields(lines[i]);
    ASSERT_EQ(f.size(), 15u) << lines[i];
    EXPECT_EQ(f[0], i <= 8 ? "Start values" : i <= 16 ? "1" : "2");
    EXPECT_EQ(f[1], i <= 8 ? "NA" : i <= 16 ? "50" : "100");
    // Each round lists the fixtures in the same order.
    if (i <= 8) order.push_back(f[2]);
    else EXPECT_EQ(f[2], order[(i - 1) % 8]);
    if (f[3] == SipTestPane::NO_RESPONSE) ++no_answer[f[2]];
  }
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), std::set<std::string>(uids().begin(), uids().end()));
  EXPECT_EQ(no_answer.size(), 1u);
  // Four reads a round: it answered the start values and the first level.
  EXPECT_EQ(no_answer[uids()[2]], 1);

  // The last level's row holds what each fixture counted; nothing more
  // reached them since.
  for (std::size_t i = 0; i < 8; ++i) {
    auto f = fields(lines[17 + i]);
    const auto uid = f[2];
    if (uid == uids()[2]) continue;
    auto counted = on_fixture(uid, [](Device& d) { return d.get_sip_test_info(); });
    EXPECT_EQ(f[8], std::to_string(counted.dmx_pkts)) << uid;
    EXPECT_EQ(f[10], std::to_string(counted.sip_pkts)) << uid;
    EXPECT_GE(counted.dmx_pkts, 1u) << "the random frame arrived";
    auto total = on_fixture(uid, [](Device& d) { return d.get_sip_info(); });
    EXPECT_EQ(f[3], std::to_string(total.dmx_pkts)) << uid;
  }

  // The frames of the line: the last null-start-code frame of each level is
  // the seed's frame for that level.
  auto null_frames = [&] {
    std::vector<Bytes> out;
    for (const auto& fr : monitor.frames())
      if (fr.start_code == 0) out.push_back(fr.slots);
    return out;
  };
  auto seen = null_frames();
  auto level2 = sip_random_frames(12345 + 1, 1).front();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), level2);
  auto level1 = sip_random_frames(12345, 1).front();
  EXPECT_NE(std::find(seen.begin(), seen.end(), level1), seen.end());

  // Again with the same seed: the same frames, and the same minute's file
  // gets the rows after its one header.
  monitor.clear();
  send_command(p->start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 120s));
  auto again = null_frames();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back(), level2);
  if (p->last_file() == file) {
    auto all = csv_lines(file);
    EXPECT_EQ(all.size(), 1u + 8 * 3 + 7 * 3) << "the silent fixture is not found again";
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& l) { return l.rfind("Test Number", 0) == 0; }), 1);
  }
}

// A stop in the middle of a level's frames: that level's rows are still
// recorded, no later level runs, and the file holds whole rows only.
TEST_F(SipTestPaneTest, StopKeepsTheRoundsSoFar) {
  start_line(8, {"--monitor", monitor_path().string()});
  open_panel(id());
  auto* p = pane();
  p->set_command_pause_s(0.05);
  p->duration_field()->ChangeValue("1");  // 30 s per level
  ombrix::test::DmxMonitorClient monitor(monitor_path());
  send_command(p->start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until(
      [&] {
        for (const auto& fr : monitor.frames())
          if (fr.start_code == 0 && fr.slots.size() == 512) return true;
        return false;
      },
      60s));
  settle(300ms);
  auto t0 = std::chrono::steady_clock::now();
  send_command(p->start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "the 30 s wait was cut short";
  auto lines = csv_lines(p->last_file());
  ASSERT_EQ(lines.size(), 1u + 8 * 2);
  for (std::size_t i = 9; i < lines.size(); ++i) {
    auto f = fields(lines[i]);
    ASSERT_EQ(f.size(), 15u);
    EXPECT_EQ(f[0], "1");
    EXPECT_NE(f[3], SipTestPane::NO_RESPONSE);
  }
}

// Light levels changed in the configuration after the panel was built: it
// says a restart is needed and is not shown; its boxes stay as they were.
TEST_F(SipTestPaneTest, ChangedLightLevelsNeedARestart) {
  start_line(1);
  open_panel(id());
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXSET);
  ASSERT_TRUE(OmbrixBackend::instance().config_reader().update(
      "sip_test", Json{{"frame_rate", {{"default", 30}, {"max", 44}, {"min", 1}}}, {"light_levels", {50, 75}}}));
  presenter_->forget();
  ASSERT_TRUE(frame()->ProcessCommand(id()));
  settle(300ms);
  EXPECT_TRUE(saw_box("Info: Light levels have been modified. Please restart the application to reflect the changes."))
      << ::testing::PrintToString(presenter_->boxes());
  EXPECT_FALSE(pane()->IsShown());
  ASSERT_EQ(pane()->level_boxes().size(), 2u);
  EXPECT_EQ(pane()->level_boxes()[1]->GetLabel(), "100");
}

// Leaving the panel in the middle of a level: the switch goes on, the level
// in progress is still recorded and the file holds whole rows.
TEST_F(SipTestPaneTest, LeavingThePanelRecordsTheLevelInProgress) {
  start_line(8, {"--monitor", monitor_path().string()});
  open_panel(id());
  auto* p = pane();
  p->set_command_pause_s(0.05);
  p->duration_field()->ChangeValue("1");
  ombrix::test::DmxMonitorClient monitor(monitor_path());
  send_command(p->start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until(
      [&] {
        for (const auto& fr : monitor.frames())
          if (fr.start_code == 0 && fr.slots.size() == 512) return true;
        return false;
      },
      60s));
  auto t0 = std::chrono::steady_clock::now();
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXSET);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  auto lines = csv_lines(p->last_file());
  ASSERT_EQ(lines.size(), 1u + 8 * 2);
  EXPECT_EQ(fields(lines.back())[0], "1");
}
