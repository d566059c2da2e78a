// The RDM programming panel against a simulated Mk2 line whose fixtures
// have boot loaders that check the images they are sent: the file checks,
// the discovered fixtures with their compatibility, an update of the ticked
// ones that runs to its end with the status column and gauges moving, the
// new versions read back from the fixtures themselves, and the panel that
// cannot be left while the update runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "OmbrixLib/network.hpp"
#include "tests/gui_program/program_support.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/program/rdm.hpp"

using namespace ombrix;
using namespace gui_program;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

constexpr const char* TARGET = "RQ5031.07.01";
constexpr const char* OLD = "RQ5031.05.3";
constexpr const char* UID_SAMC = "7a7000000101";
constexpr const char* UID_DMX = "7a7000000102";
constexpr const char* UID_ON_TARGET = "7a7000000103";
constexpr const char* UID_OTHER = "7a7000000104";

Bytes uid_bytes(const std::string& text) {
  auto uid = parse_uid_text(text);
  EXPECT_TRUE(uid) << text;
  return uid ? Bytes(uid->begin(), uid->end()) : Bytes{};
}

class RdmPaneTest : public ProgramBench {
 protected:
  int id() const { return MENU_ITEM_INFO::get().ID_PRO_RDM; }
  RdmPane* pane() { return panel<RdmPane>(id()); }
  RdmProgDisplay& display() { return pane()->display(); }
  RdmProgDeviceTable& table() { return display().table(); }
  std::string status(const std::string& uid) { return table().status_of(uid); }
  std::string firmware(const std::string& uid) { return table().cell(table().row_of_uid(uid), "Firmware"); }
  bool ticked(const std::string& uid) { return table().ticked(table().row_of_uid(uid)); }
  bool program_idle() {
    return !pane()->programming() && pane()->program_button()->GetLabel() == ProgramPanel::PROGRAM &&
           pane()->program_button()->IsEnabled();
  }

  // A line of four fixtures: two on an older version of the image's model
  // (one whose boot loader takes the image over RDM, one in DMX frames),
  // one already on the image's version and one of another model.
  std::unique_ptr<SimWidget> start_line() {
    const Json line{
        {"fixtures",
         {{{"uid", UID_SAMC}, {"software_version_label", OLD}, {"boot_loader", "samc"}},
          {{"uid", UID_DMX}, {"software_version_label", OLD}, {"boot_loader", "dmx"}},
          {{"uid", UID_ON_TARGET}, {"software_version_label", TARGET}, {"boot_loader", "samc"}},
          {{"uid", UID_OTHER}, {"software_version_label", "RQ5022.02.7"}, {"boot_loader", "dmx"}}}}};
    write_text(folder() / "line.json", line.dump());
    return std::make_unique<SimWidget>(mk2_port(), std::vector<std::string>{"--line", (folder() / "line.json").string()});
  }

  // The user picks `path` in the file dialog of the first selector.
  void choose_file(const std::filesystem::path& path) {
    auto& selector = pane()->file_selector(0);
    selector.set_dialog_runner([path](wxFileDialog&) { return std::vector<std::string>{path.string()}; });
    send_command(selector.button(), wxEVT_BUTTON);
    pump_all();
    ASSERT_EQ(selector.get_selection(), path.string());
  }

  // Presses "Program" and waits until the run is over.
  void program() {
    ASSERT_TRUE(program_idle());
    send_command(pane()->program_button(), wxEVT_BUTTON);
    ASSERT_TRUE(pump_all_until([&] { return program_idle() && !pane()->line().busy(); }, 60s));
    pump_all();
  }

  std::string fixture_version(const std::string& uid) {
    auto nwk = network();
    return off_gui([nwk, uid] { return fixture_side(*nwk, uid_bytes(uid))->get_software_version_label(true); });
  }
};

}  // namespace

// The gauges of one progress report: the current fixture's share, and the
// finished fixtures plus that share over all discovered ones, cut to whole
// percent; a fixture at its end counts as finished in the label.
TEST(RdmGauges, FollowTheFinishedFixturesAndTheCurrentOne) {
  struct Case {
    double progress;
    int done, total;
    RdmGauges shown;
  };
  for (const auto& c : {Case{0.5, 2, 4, {50, 62, "2/4"}}, Case{1.0, 2, 4, {0, 75, "3/4"}},
                        Case{0.04, 0, 3, {4, 1, "0/3"}}, Case{1.0, 4, 4, {0, 100, "4/4"}},
                        Case{0.3, 0, 0, {30, 0, ""}}, Case{-1, 2, 4, {0, 0, ""}}}) {
    EXPECT_EQ(rdm_gauges(c.progress, c.done, c.total), c.shown)
        << c.progress << " with " << c.done << " of " << c.total << " done";
  }
}

// A file that cannot be programmed is refused with its reason before
// anything reaches the line: no discovery, no targeted version, no "Start".
TEST_F(RdmPaneTest, FileProblemsAreShownAndNothingIsSent) {
  auto sim = start_line();
  ASSERT_TRUE(sim->ok());
  set_rdm_settings(quick_rdm_settings());
  select_mk2();
  open_panel(id());

  for (const auto& [path, refused] : std::vector<std::pair<std::string, bool>>{
           {"app.bin", false}, {"APP.HEX", false}, {"app.txt", true}, {"app.bin.txt", true}, {"bin", true}})
    EXPECT_EQ(pane()->invalid_file_extension(path), refused) << path;

  write_text(folder() / "notes.txt", "not an image");
  auto booted = firmware_image(4096, "Kestrova BL2");
  write_file(folder() / "with_boot.bin", booted);
  write_file(folder() / "other.bin", firmware_image(4096, "XY9999.01.01"));
  struct Case {
    std::filesystem::path file;  // empty: the field cleared
    std::string box;
  };
  const std::vector<Case> cases{
      {{}, "Error: Select Firmware (.bin/.hex) file to program"},
      {folder() / "notes.txt",
       "Error: The file extension isn't supported. Please select Firmware (.bin/.hex) file to program"},
      {folder() / "missing.bin", "Error: missing.bin does not exist."},
      {folder() / "with_boot.bin",
       "Warning: with_boot.bin has bootloader content. Make sure you select firmware file without bootloader "
       "content."},
      {folder() / "other.bin", "Warning: other.bin has invalid file content. Please select a valid firmware file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    presenter_->forget();
    if (c.file.empty()) {
      pane()->file_selector(0).field()->SetValue("");
    } else {
      choose_file(c.file);
    }
    program();
    EXPECT_EQ(presenter_->boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(table().rows(), 0) << "nothing was discovered";
    EXPECT_FALSE(display().start_button()->IsEnabled());
    EXPECT_EQ(display().target_field()->GetValue(), RdmProgDisplay::NO_FIRMWARE);
    EXPECT_TRUE(pane()->file_selector(0).field()->IsEnabled());
  }
}

// The whole road: the image is checked, the line discovered and listed with
// each fixture's verdict, the compatible fixtures updated while the status
// column and the gauges follow the controller, and each one read back. The
// versions are then read from the fixtures themselves. Leaving the panel or
// starting another programming run meanwhile is refused; a fixture already
// on the target and ticked by hand is skipped.
TEST_F(RdmPaneTest, UpdatesTheTickedFixturesToTheImagesVersion) {
  auto sim = start_line();
  ASSERT_TRUE(sim->ok());
  set_rdm_settings(quick_rdm_settings());
  write_file(folder() / "linear.bin", firmware_image(4096, TARGET));
  select_mk2();
  open_panel(id());
  EXPECT_EQ(pane()->manual_mode_box(), nullptr) << "no debug inputs outside debug mode";
  EXPECT_EQ(pane()->file_selector_count(), 1u);

  choose_file(folder() / "linear.bin");
  program();
  EXPECT_TRUE(presenter_->boxes().empty()) << ::testing::PrintToString(presenter_->boxes());
  EXPECT_EQ(display().target_field()->GetValue(), TARGET);
  ASSERT_EQ(table().rows(), 4);
  ASSERT_TRUE(display().start_button()->IsEnabled());
  struct Verdict {
    const char* uid;
    const char* firmware;
    const char* status;
    bool ticked;
    CellState colour;
  };
  for (const auto& v : {Verdict{UID_SAMC, OLD, "Compatible", true, CellState::NON_EDITABLE},
                        Verdict{UID_DMX, OLD, "Compatible", true, CellState::NON_EDITABLE},
                        Verdict{UID_ON_TARGET, TARGET, "Same Firmware", false, CellState::NON_EDITABLE},
                        Verdict{UID_OTHER, "RQ5022.02.7", "Incompatible", false, CellState::WARNING}}) {
    SCOPED_TRACE(v.uid);
    EXPECT_EQ(firmware(v.uid), v.firmware);
    EXPECT_EQ(status(v.uid), v.status);
    EXPECT_EQ(ticked(v.uid), v.ticked);
    EXPECT_EQ(table().status_colour_of(v.uid), v.colour);
  }

  send_command(display().start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(display().is_running());
  EXPECT_EQ(display().start_button()->GetLabel(), RdmProgDisplay::STOP);
  EXPECT_FALSE(display().broadcast_box()->IsEnabled());

  // Meanwhile the panel stays: leaving is refused, and so is another run.
  ASSERT_TRUE(frame()->ProcessCommand(MENU_ITEM_INFO::get().ID_OMB_CFG));
  const std::string still_running = std::string("Warning: ") + RdmPane::UPDATE_STILL_RUNNING;
  ASSERT_TRUE(pump_all_until([&] { return !presenter_->boxes().empty(); }, 20s));
  EXPECT_EQ(presenter_->boxes(), std::vector<std::string>{still_running});
  ASSERT_TRUE(pump_all_until([&] { return pane()->IsEnabled(); }, 5s));
  EXPECT_EQ(current_panel(), pane());
  EXPECT_TRUE(pane()->IsShown());
  send_command(pane()->program_button(), wxEVT_BUTTON);
  EXPECT_EQ(presenter_->boxes().back(), std::string("Warning: ") + ProgramPanel::UPDATE_ALREADY_RUNNING);
  // Closing the window, or Exit, is refused the same way: the program stays.
  const auto boxes_before = presenter_->boxes().size();
  EXPECT_FALSE(frame()->Close()) << "the close was vetoed";
  wxCommandEvent exit(wxEVT_MENU, MENU_ITEM_INFO::get().ID_EXIT);
  frame()->ProcessWindowEvent(exit);
  settle(300ms);
  ASSERT_TRUE(frame() != nullptr && frame()->IsShown()) << "the window stays while the update runs";
  EXPECT_EQ(presenter_->boxes().size(), boxes_before + 2);
  EXPECT_EQ(presenter_->boxes().back(), still_running);
  EXPECT_TRUE(display().is_running()) << "the update went on";

  // The image goes to the DMX boot loader in paced frames: the status
  // column and both gauges move while it does.
  bool seen_moving = pump_all_until(
      [&] {
        const int share = pane()->individual_gauge()->GetValue();
        return !display().is_running() || (status(UID_DMX) == "Receiving Data" && share >= 30 && share < 90 &&
                                           pane()->master_gauge()->GetValue() > 0);
      },
      90s);
  ASSERT_TRUE(seen_moving);
  EXPECT_TRUE(display().is_running()) << "the transfer was seen under way";
  EXPECT_FALSE(pane()->master_count()->GetLabel().empty());
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "rdm_programming_mid_update.png");

  ASSERT_TRUE(pump_all_until([&] { return !display().is_running(); }, 180s));
  settle(200ms);
  EXPECT_EQ(display().start_button()->GetLabel(), RdmProgDisplay::START);
  EXPECT_TRUE(display().start_button()->IsEnabled());
  EXPECT_EQ(presenter_->boxes().size(), 4u) << ::testing::PrintToString(presenter_->boxes());
  for (const auto& v : {Verdict{UID_SAMC, TARGET, "PASSED", true, CellState::SAVED_SUCCESS},
                        Verdict{UID_DMX, TARGET, "PASSED", true, CellState::SAVED_SUCCESS},
                        Verdict{UID_ON_TARGET, TARGET, "Same Firmware", false, CellState::NON_EDITABLE},
                        Verdict{UID_OTHER, "RQ5022.02.7", "Incompatible", false, CellState::WARNING}}) {
    SCOPED_TRACE(v.uid);
    EXPECT_EQ(firmware(v.uid), v.firmware);
    EXPECT_EQ(status(v.uid), v.status);
    EXPECT_EQ(table().status_colour_of(v.uid), v.colour);
  }
  EXPECT_EQ(display().num_success_devs(), 2);
  EXPECT_EQ(display().num_failed_devs(), 0);
  EXPECT_EQ(pane()->individual_gauge()->GetValue(), 0) << "gauges cleared at the end";
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "rdm_programming_done.png");

  // What the fixtures themselves report.
  EXPECT_EQ(fixture_version(UID_SAMC), TARGET);
  EXPECT_EQ(fixture_version(UID_DMX), TARGET);
  EXPECT_EQ(fixture_version(UID_ON_TARGET), TARGET);
  EXPECT_EQ(fixture_version(UID_OTHER), "RQ5022.02.7");

  // Only the fixture already on the target, ticked by hand: it is skipped
  // and nothing is sent to it.
  auto* grid = table().grid();
  for (const char* uid : {UID_SAMC, UID_DMX, UID_ON_TARGET}) click_cell(grid, table().row_of_uid(uid), 0);
  ASSERT_EQ(table().ticked_uids(), std::vector<std::string>{UID_ON_TARGET});
  send_command(display().start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !display().is_running(); }, 60s));
  settle(200ms);
  EXPECT_EQ(display().num_skipped_devs(), 1);
  EXPECT_EQ(display().skipped_uids(), std::vector<std::string>{UID_ON_TARGET});
  EXPECT_EQ(display().num_success_devs(), 0);
  EXPECT_EQ(status(UID_ON_TARGET), "PASSED") << "its version, read afresh, is the target";
  EXPECT_EQ(fixture_version(UID_ON_TARGET), TARGET);

  // With the update over, the panel may be left.
  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
}

// With the debug setting on, the panel offers manual mode, the gate's "Send",
// the number of runs and as many file selectors as the setting says. In
// manual mode each request waits for "Send"; leaving the panel opens the
// gate for good. A setting changed afterwards asks for a restart instead of
// opening.
TEST_F(RdmPaneTest, DebugInputsFollowTheSettingItWasBuiltWith) {
  SimWidget sim(mk2_port(), {"--fixtures", "1"});
  ASSERT_TRUE(sim.ok());
  set_rdm_settings(quick_rdm_settings(true, 2));
  select_mk2();
  open_panel(id());
  ASSERT_NE(pane()->manual_mode_box(), nullptr);
  EXPECT_FALSE(pane()->send_button()->IsEnabled());
  EXPECT_EQ(pane()->runs_field()->GetValue(), "1");
  EXPECT_EQ(pane()->file_selector_count(), 2u);
  EXPECT_EQ(pane()->file_selector(1).get_file_extension(), "Binary and Hex Files (*.bin;*.hex)|*.bin;*.hex");

  pane()->runs_field()->SetValue("0");
  send_command(pane()->program_button(), wxEVT_BUTTON);
  pump_all();
  ASSERT_EQ(presenter_->boxes().size(), 1u);
  EXPECT_NE(presenter_->boxes()[0].find("Number of Runs"), std::string::npos) << presenter_->boxes()[0];
  EXPECT_TRUE(program_idle()) << "nothing started";

  // A read of the fixture (the test's own, on a thread of its own) waits at
  // the gate until "Send".
  auto nwk = network();
  const Bytes uid = uid_bytes(sim.uids().at(0));
  auto read_label = [nwk, uid] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([nwk, uid, done] {
      fixture_side(*nwk, uid)->get_software_version_label(true);
      done->store(true);
    }).detach();
    return done;
  };
  pane()->manual_mode_box()->SetValue(true);
  send_command(pane()->manual_mode_box(), wxEVT_CHECKBOX, 1);
  ASSERT_TRUE(pane()->send_button()->IsEnabled());
  auto first = read_label();
  settle(500ms);
  EXPECT_FALSE(first->load()) << "the request waits for Send";
  send_command(pane()->send_button(), wxEVT_BUTTON);
  EXPECT_TRUE(pump_all_until([&] { return first->load(); }, 5s));

  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  auto after = read_label();
  EXPECT_TRUE(pump_all_until([&] { return after->load(); }, 5s)) << "leaving opened the gate";
  presenter_->forget();
  set_rdm_settings(quick_rdm_settings(false));
  ASSERT_TRUE(frame()->ProcessCommand(id()));
  ASSERT_TRUE(pump_all_until([&] { return !presenter_->boxes().empty(); }, 10s));
  EXPECT_EQ(presenter_->boxes(), std::vector<std::string>{std::string("Warning: ") + ProgramPanel::SETTING_CHANGED});
  settle(100ms);
  EXPECT_FALSE(pane()->IsShown());
}

// In broadcast mode the fixture whose boot loader takes images over RDM is
// updated first on its own, then the others are fed together; the
// controller says so through the panel's boxes, and both end on the image's
// version.
TEST_F(RdmPaneTest, BroadcastModeUpdatesRdmBootLoadersFirstThenTheRestTogether) {
  auto sim = start_line();
  ASSERT_TRUE(sim->ok());
  set_rdm_settings(quick_rdm_settings());
  write_file(folder() / "broadcast.bin", firmware_image(4096, TARGET));
  select_mk2();
  open_panel(id());
  choose_file(folder() / "broadcast.bin");
  program();
  ASSERT_EQ(table().ticked_uids(), (std::vector<std::string>{UID_SAMC, UID_DMX}));

  display().broadcast_box()->SetValue(true);
  send_command(display().broadcast_box(), wxEVT_CHECKBOX, 1);
  send_command(display().start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !display().is_running(); }, 180s));
  settle(200ms);
  const auto boxes = presenter_->boxes();
  auto shown = [&](const std::string& box) { return std::find(boxes.begin(), boxes.end(), box) != boxes.end(); };
  EXPECT_TRUE(shown("Info: == Detecting RDM supported devices. Performing individual firmware update for these "
                    "devices..."))
      << ::testing::PrintToString(boxes);
  EXPECT_TRUE(shown("Info: === Broadcasting firmware update ...")) << ::testing::PrintToString(boxes);
  EXPECT_EQ(status(UID_SAMC), "PASSED");
  EXPECT_EQ(status(UID_DMX), "PASSED");
  EXPECT_EQ(display().num_success_devs(), 2);
  EXPECT_EQ(fixture_version(UID_SAMC), TARGET);
  EXPECT_EQ(fixture_version(UID_DMX), TARGET);
  EXPECT_EQ(fixture_version(UID_OTHER), "RQ5022.02.7") << "an unticked fixture is left alone";
}

// Leaving while a programming run discovers the line asks first; "No" keeps
// the panel and its run, "Yes" leaves and abandons the run.
TEST_F(RdmPaneTest, LeavingDuringAProgrammingRunAsksFirst) {
  auto sim = start_line();
  ASSERT_TRUE(sim->ok());
  set_rdm_settings(quick_rdm_settings());
  write_file(folder() / "linear.bin", firmware_image(4096, TARGET));
  select_mk2();
  open_panel(id());
  choose_file(folder() / "linear.bin");
  // The run waits where the table is about to be filled.
  presenter_->hold_busy(RdmPane::FETCHING);
  send_command(pane()->program_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return presenter_->busy_held(); }, 30s));
  EXPECT_EQ(pane()->program_button()->GetLabel(), ProgramPanel::STOP);

  const std::string question =
      std::string("question ") + ProgramPanel::LEAVE_TITLE + ": " + ProgramPanel::LEAVE_QUESTION;
  const int other = MENU_ITEM_INFO::get().ID_OMB_CFG;
  presenter_->answer(false);
  ASSERT_TRUE(frame()->ProcessCommand(other));
  ASSERT_TRUE(pump_all_until([&] { return !presenter_->boxes().empty(); }, 10s));
  EXPECT_EQ(presenter_->boxes(), std::vector<std::string>{question});
  ASSERT_TRUE(pump_all_until([&] { return pane()->IsEnabled(); }, 5s));
  EXPECT_EQ(current_panel(), pane());
  EXPECT_TRUE(pane()->programming());

  presenter_->answer(true);
  open_panel(other);
  presenter_->release_busy();
  ASSERT_TRUE(pump_all_until([&] { return !pane()->line().busy(); }, 10s));
  settle(100ms);
  EXPECT_FALSE(pane()->programming());
  EXPECT_EQ(pane()->program_button()->GetLabel(), ProgramPanel::PROGRAM);
  EXPECT_FALSE(display().start_button()->IsEnabled()) << "the abandoned run checked nothing";
}

// "Stop" abandons the update where it is: the panel comes back to rest at
// once and may be left, the fixture caught in its boot loader is listed
// again by the next "Program", and the next "Start" brings it to the image's
// version.
TEST_F(RdmPaneTest, StoppedUpdateCanBeRunAgain) {
  auto sim = start_line();
  ASSERT_TRUE(sim->ok());
  set_rdm_settings(quick_rdm_settings());
  write_file(folder() / "linear.bin", firmware_image(4096, TARGET));
  select_mk2();
  open_panel(id());
  choose_file(folder() / "linear.bin");
  program();
  send_command(display().start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !display().is_running() || status(UID_DMX) == "Receiving Data"; }, 90s));
  ASSERT_TRUE(display().is_running()) << "stopped while the image was under way";

  send_command(display().start_button(), wxEVT_BUTTON);
  EXPECT_EQ(display().start_button()->GetLabel(), RdmProgDisplay::STOPPING);
  EXPECT_FALSE(display().start_button()->IsEnabled());
  ASSERT_TRUE(pump_all_until([&] { return !display().is_running(); }, 10s));
  ASSERT_TRUE(pump_all_until([&] { return !pane()->line().busy(); }, 10s));
  EXPECT_EQ(display().start_button()->GetLabel(), RdmProgDisplay::START);
  EXPECT_TRUE(display().start_button()->IsEnabled());
  EXPECT_EQ(pane()->individual_gauge()->GetValue(), 0);
  EXPECT_NE(fixture_version(UID_DMX), TARGET) << "its image was cut short";

  program();
  EXPECT_EQ(status(UID_SAMC), "Same Firmware") << "updated before the stop";
  EXPECT_TRUE(ticked(UID_DMX)) << status(UID_DMX);
  send_command(display().start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !display().is_running(); }, 180s));
  settle(200ms);
  EXPECT_EQ(status(UID_DMX), "PASSED");
  EXPECT_EQ(fixture_version(UID_DMX), TARGET);
  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
}
