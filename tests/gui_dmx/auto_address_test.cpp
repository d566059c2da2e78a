// The Auto-Address panel in the real main window, opened from its menu item
// and driven through its controls against a simulated chain of fixtures
// with auto-address relays; every write is read back on the fixture side,
// from the simulator's own chain in wiring order.

#include <gtest/gtest.h>

#include <algorithm>

#include <wx/radiobut.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "OmbrixLib/logging_config.hpp"
#include "header.hpp"
#include "tests/gui_dmx/dmx_support.hpp"
#include "ui/application/auto_address.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_dmx;
using ombrix::test::ChainFixture;

namespace {

constexpr int NOT_DONE = 0, DONE = 1, DONE_LAST = 2, RESET = 3;

// A chain of `count` fixtures with random UIDs (plain discovery finds them
// out of wiring order); `extra` adds to the line file.
std::string chain_line(int count, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json j{{"count", count}, {"random_uids", true}, {"seed", 21}, {"reboot_s", 0.2}};
  j.update(extra);
  return j.dump();
}

void pick_radio(wxRadioButton* radio) {
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->HandleWindowEvent(event);
}

class AutoAddressTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (frame) frame->Destroy();
    pump();
    line.reset();
  }

  void start_line(const std::string& json) {
    AppConfig::set_build(BuildType::CUSTOMER);
    line = std::make_unique<SimLine>(json);
    ASSERT_TRUE(line->ok()) << line->why();
  }

  // The customer edition's window with the panel opened from its menu item.
  void open_panel() {
    frame = new MainFrame("OmbrixTool - auto address under test", BuildType::CUSTOMER, false);
    presenter.install();
    frame->SetSize(0, 0, 1289, 960);
    frame->Show();
    pump();
    ASSERT_TRUE(frame->ProcessCommand(ids().ID_APP_AUTOADDR));
    ASSERT_TRUE(pump_until([&] {
      panel = dynamic_cast<AutoAddressPane*>(frame->main_pane()->cached_panel(ids().ID_APP_AUTOADDR));
      return panel && frame->main_pane()->current_panel() == panel && panel->IsShown();
    }));
  }

  static const MENU_ITEM_INFO& ids() { return MENU_ITEM_INFO::get(); }

  // Presses "Start" and waits (bounded) until the run has ended.
  void run_and_wait() {
    click_button(panel->start_button());
    EXPECT_EQ(panel->start_button()->GetLabel(), AutoAddressPane::STOP);
    ASSERT_TRUE(pump_until(
        [&] { return panel->start_button()->GetLabel() == AutoAddressPane::START && !panel->line().busy(); },
        std::chrono::seconds(120)));
    pump();
  }

  std::vector<ChainFixture> chain() { return line->monitor().chain(); }

  std::unique_ptr<SimLine> line;
  ScopedPresenter presenter;
  log::ScopedCapture cap;
  MainFrame* frame = nullptr;
  AutoAddressPane* panel = nullptr;
};

}  // namespace

// Start 10, increment 4, termination on: the rows list the chain in wiring
// order with 10, 14, 18, ..., the last marked "Done"; each fixture holds its
// address and the last one is marked as the end of the chain. The panel is
// then photographed: artifacts/auto_address_panel.png in the build folder.
TEST_F(AutoAddressTest, AddressesTheChainInWiringOrder) {
  start_line(chain_line(5));
  open_panel();
  auto wiring = chain();
  ASSERT_EQ(wiring.size(), 5u);

  panel->start_field()->ChangeValue("10");
  panel->increment_field()->ChangeValue("4");
  toggle_check(panel->termination_box());
  EXPECT_TRUE(panel->termination());
  run_and_wait();

  auto rows = panel->rows();
  ASSERT_EQ(rows.size(), 5u);
  auto after = chain();
  ASSERT_EQ(after.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    std::string address = std::to_string(10 + 4 * static_cast<int>(i));
    bool last = i + 1 == rows.size();
    EXPECT_EQ(rows[i], (std::vector<std::string>{wiring[i].uid, address, last ? "Done" : "Not Done"}));
    EXPECT_EQ(after[i].uid, wiring[i].uid);
    EXPECT_EQ(after[i].start_address, 10 + 4 * static_cast<int>(i));
    EXPECT_EQ(after[i].addressed, last ? DONE_LAST : DONE);
    EXPECT_EQ(after[i].relay, "closed");
  }
  EXPECT_TRUE(cap.contains("Performing Start Auto Addressing.."));
  EXPECT_TRUE(cap.contains("5 fixtures addressed in wiring order; the last fixture reached is uid:" + wiring[4].uid));
  EXPECT_TRUE(cap.contains("Total time for addressing:"));
  // Several start addresses are about to be overwritten: the user is asked
  // first, and told what happened.
  EXPECT_EQ(presenter->boxes(), std::vector<std::string>{"question Auto-Addressing: Write new start addresses to 5 "
                                                         "fixtures? Their present start addresses are overwritten."});
  EXPECT_EQ(panel->progress().rfind("5 start addresses written.", 0), 0u) << panel->progress();

  save_screenshot(frame, "auto_address_panel.png");
}

// Fixtures without relays cannot be put in wiring order: the panel refuses
// as the command line does, and writes no start address in UID order.
TEST_F(AutoAddressTest, ChainWithoutRelaysIsRefused) {
  start_line(chain_line(3, {{"auto_address_relays", false}}));
  open_panel();
  auto before = chain();
  panel->start_field()->ChangeValue("100");
  run_and_wait();
  auto after = chain();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].start_address, before[i].start_address);
  auto boxes = presenter->boxes();
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& b) {
    return b.find("do not auto-address") != std::string::npos;
  })) << ::testing::PrintToString(boxes);
  EXPECT_EQ(panel->start_button()->GetLabel(), AutoAddressPane::START);
}

// Answering No to the question writes no start address.
TEST_F(AutoAddressTest, DecliningWritesNothing) {
  start_line(chain_line(3));
  open_panel();
  auto before = chain();
  presenter->answer(false);
  panel->start_field()->ChangeValue("100");
  run_and_wait();
  auto after = chain();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].start_address, before[i].start_address);
  EXPECT_EQ(panel->progress(), "Cancelled: no start address written to the 3 fixtures.");
}

// A relay that never closes: the run stops at the break, the fixtures before
// it hold their addresses, the log names the last fixture reached, and the
// fixtures behind it are left as they were.
TEST_F(AutoAddressTest, BrokenChainStopsAtTheBreak) {
  start_line(chain_line(5, {{"relays_closed", false}, {"faults", {{"broken_relay", 2}}}}));
  open_panel();
  auto wiring = chain();
  ASSERT_EQ(wiring.size(), 5u);
  panel->start_field()->ChangeValue("1");
  panel->increment_field()->ChangeValue("8");
  run_and_wait();

  auto rows = panel->rows();
  ASSERT_EQ(rows.size(), 2u);
  auto after = chain();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i], (std::vector<std::string>{wiring[i].uid, std::to_string(1 + 8 * i), "Not Done"}));
    EXPECT_EQ(after[i].start_address, 1 + 8 * i);
    EXPECT_EQ(after[i].addressed, DONE);
  }
  EXPECT_EQ(after[1].relay, "broken");
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(after[i].addressed, NOT_DONE) << after[i].uid;
    EXPECT_EQ(after[i].start_address, wiring[i].start_address) << after[i].uid;
  }
  EXPECT_TRUE(cap.contains("2 fixtures addressed in wiring order; the last fixture reached is uid:" + wiring[1].uid));
}

// "Reset Auto Address" greys out the fields; a run sets every fixture to
// RESET at address 1, lists them as done and asks for a power cycle.
TEST_F(AutoAddressTest, ResetReturnsEveryFixtureToUnaddressed) {
  start_line(chain_line(3));
  open_panel();
  pick_radio(panel->reset_radio());
  EXPECT_EQ(panel->mode(), AutoAddressPane::RADIO_BUTTON_STATE::RESET);
  EXPECT_FALSE(panel->start_field()->IsEnabled());
  EXPECT_FALSE(panel->increment_field()->IsEnabled());
  EXPECT_FALSE(panel->termination_box()->IsEnabled());
  run_and_wait();
  ASSERT_TRUE(presenter->wait_for_boxes(1));
  EXPECT_EQ(presenter->boxes().back(), "Info: Please reset the Power before continuing..");

  auto rows = panel->rows();
  ASSERT_EQ(rows.size(), 3u);
  for (auto& r : rows) {
    EXPECT_EQ(r[1], "1");
    EXPECT_EQ(r[2], "Done");
  }
  for (auto& c : chain()) {
    EXPECT_EQ(c.addressed, RESET) << c.uid;
    EXPECT_EQ(c.start_address, 1) << c.uid;
  }
  EXPECT_TRUE(cap.contains("Found 3 devices to reset"));

  pick_radio(panel->start_radio());
  EXPECT_TRUE(panel->start_field()->IsEnabled());
  EXPECT_TRUE(panel->termination_box()->IsEnabled());
}

// Both fields are checked at once: two error boxes, nothing starts, nothing
// reaches a fixture.
TEST_F(AutoAddressTest, InvalidFieldsStartNothing) {
  start_line(chain_line(2));
  open_panel();
  panel->start_field()->ChangeValue("0");
  panel->increment_field()->ChangeValue("four");
  click_button(panel->start_button());
  ASSERT_TRUE(presenter->wait_for_boxes(2));
  auto boxes = presenter->boxes();
  EXPECT_NE(boxes[0].find("Enter Start Address:"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("Increment by(Optional):"), std::string::npos) << boxes[1];
  EXPECT_EQ(panel->start_button()->GetLabel(), AutoAddressPane::START);
  EXPECT_FALSE(panel->line().busy());
  for (auto& c : chain()) EXPECT_EQ(c.addressed, DONE) << c.uid;
  EXPECT_FALSE(cap.contains("Performing Start Auto Addressing.."));
}
