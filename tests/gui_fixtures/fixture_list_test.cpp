// The Device List panel against a simulated line of 8 fixtures behind an
// Enttec USB Pro Mk2, driven through its real controls: discovery, the list
// in the Network's order, a fixture's settings read and written (checked on
// the fixture over RDM), bad input refused with nothing sent, identify from
// the context menu, the sensors' periodic update, and a widget unplugged or
// a fixture falling silent.

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <set>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/pid_loader.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_fixtures/fixtures_support.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

class FixtureListTest : public PanelBench {
 protected:
  void wait_idle() {
    ASSERT_TRUE(pump_all_until([&] { return !pane().line().busy(); }, 60s));
    settle(50ms);
  }
  FixtureListPane& pane() { return *panel<FixtureListPane>(MENU_ITEM_INFO::get().ID_APP_FIXLIST); }
  // "Discovery" pressed; waits until the discovery and the list are done.
  void discover() {
    ASSERT_EQ(pane().discovery_button()->GetLabel(), "Discovery");
    click(pane().discovery_button(), wxEVT_BUTTON);
    EXPECT_EQ(pane().discovery_button()->GetLabel(), "Stop");
    ASSERT_TRUE(pump_all_until([&] { return pane().discovery_button()->GetLabel() == "Discovery"; }, 120s));
    wait_idle();
  }
  // Connected to the Mk2, the Device List open and its fixtures discovered.
  void discover_line() {
    select_interface(0);
    open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
    discover();
  }
  // The user picks row `row`; waits until its fixture's values are shown.
  void pick(long row) {
    select_row(pane().device_list().table(), row);
    ASSERT_TRUE(pump_all_until([&] {
      return pane().current_fixture() == pane().listed_devices().at(static_cast<size_t>(row)) &&
             !pane().line().busy() && pane().device_info().save_button()->IsEnabled();
    })) << "picked " << (pane().current_fixture() == pane().listed_devices().at(static_cast<size_t>(row)))
        << ", line busy " << pane().line().busy() << ", save enabled "
        << pane().device_info().save_button()->IsEnabled() << ", selected row "
        << pane().device_list().table()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) << ", current row "
        << (std::find(pane().listed_devices().begin(), pane().listed_devices().end(), pane().current_fixture()) -
            pane().listed_devices().begin());
    settle(50ms);
  }
  // The fixture behind row `row`, read over RDM by an object of the test's own.
  std::shared_ptr<Device> fixture(long row) {
    return fixture_side(*network(), pane().listed_devices().at(static_cast<size_t>(row))->get_uid());
  }
  wxTextCtrl* field(const char* label) { return pane().device_info().field(label); }
};

std::string text_of(wxTextCtrl* f) { return f->GetValue().utf8_string(); }

}  // namespace

// Opening the panel lists what the Network already knows without a
// discovery; "Discovery" finds the 8 fixtures and lists them in the
// Network's order with their model and firmware.
TEST_F(FixtureListTest, DiscoveryListsTheLineInOrder) {
  select_interface(0);
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
  EXPECT_TRUE(pane().rows().empty());
  EXPECT_FALSE(pane().device_info().enabled()) << "the modules wait for a fixture";
  discover();

  auto rows = pane().rows();
  ASSERT_EQ(rows.size(), 8u);
  auto& devices = network()->get_devices();
  ASSERT_EQ(devices.size(), 8u);
  std::set<std::string> listed;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], devices[i]->get_uid_str()) << "row " << i;
    EXPECT_EQ(rows[i][1].empty(), false);
    EXPECT_EQ(rows[i][2].rfind("RQ50", 0), 0u) << rows[i][2];
    listed.insert(rows[i][0]);
  }
  EXPECT_EQ(listed, std::set<std::string>(mk2_.uids().begin(), mk2_.uids().end()));
  EXPECT_NE(log_view().find("Total time:"), std::string::npos);
  EXPECT_EQ(pane().discovery_summary(), "8 fixtures found");

  // Another panel and back: the list is rebuilt from the Network, without a discovery.
  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  cap_.sink().clear();
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
  ASSERT_TRUE(pump_all_until([&] { return pane().rows().size() == 8u && !pane().line().busy(); }));
  EXPECT_FALSE(cap_.contains("Performing discovery for all devices on the network..."));
}

// "Stop" during a discovery ends the worker: the button shows "Discovery"
// again, the list is enabled, and the next discovery finds the line.
TEST_F(FixtureListTest, StopEndsADiscovery) {
  select_interface(0);
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
  wait_idle();
  click(pane().discovery_button(), wxEVT_BUTTON);
  ASSERT_EQ(pane().discovery_button()->GetLabel(), "Stop");
  click(pane().discovery_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] {
    return pane().discovery_button()->GetLabel() == "Discovery" && pane().device_list().table()->IsEnabled() &&
           !pane().line().busy();
  }));
  discover();
  EXPECT_EQ(pane().rows().size(), 8u);
}

// Picking a fixture shows its values as the fixture reports them; Save
// writes the changed address, label and personality, which the fixture then
// reports; changing only the label leaves address and personality alone.
TEST_F(FixtureListTest, EditsReachTheFixture) {
  discover_line();
  pick(3);
  auto fx = fixture(3);
  auto [address, label, personality, count] = off_gui([fx] {
    return std::tuple{fx->get_start_address(), fx->get_device_label(true), fx->get_personality_current(),
                      fx->get_personality_count()};
  });
  EXPECT_EQ(text_of(field(DeviceConfigCtrl::START_ADDRESS)), std::to_string(address));
  EXPECT_EQ(text_of(field(DeviceConfigCtrl::DEVICE_LABEL)), label);
  ASSERT_GE(count, 2) << "the simulated fixtures offer several personalities";
  EXPECT_EQ(pane().device_info().personality_box()->GetSelection(), personality - 1);
  EXPECT_FALSE(field(DeviceConfigCtrl::FOOTPRINT)->IsEnabled());
  ASSERT_FALSE(pane().sensor_info().rows().empty()) << "the sensors are read with the fixture";
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "device_list_panel.png");
  pane().Scroll(0, 1000);  // the start-up and output response modules further down
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "device_list_panel_lower.png");
  pane().Scroll(0, 0);

  const int new_personality = personality == 1 ? 2 : 1;
  type_into(field(DeviceConfigCtrl::START_ADDRESS), "101");
  type_into(field(DeviceConfigCtrl::DEVICE_LABEL), "Stage left 3");
  choose(pane().device_info().personality_box(), new_personality - 1);
  click(pane().device_info().save_button(), wxEVT_BUTTON);
  wait_idle();
  auto after = off_gui([fx] {
    return std::tuple{fx->get_start_address(), fx->get_device_label(true), fx->get_personality_current()};
  });
  EXPECT_EQ(after, std::tuple(101, std::string("Stage left 3"), new_personality));
  EXPECT_TRUE(presenter_->boxes().empty());
  EXPECT_NE(log_view().find("Done Saving Device Info."), std::string::npos);

  type_into(field(DeviceConfigCtrl::DEVICE_LABEL), "Only the label");
  cap_.sink().clear();
  click(pane().device_info().save_button(), wxEVT_BUTTON);
  wait_idle();
  auto only_label = off_gui([fx] {
    return std::tuple{fx->get_start_address(), fx->get_device_label(true), fx->get_personality_current()};
  });
  EXPECT_EQ(only_label, std::tuple(101, std::string("Only the label"), new_personality));
  EXPECT_FALSE(cap_.contains("Set start address")) << "an unchanged address is not written";
  EXPECT_FALSE(cap_.contains("personality set to")) << "an unchanged personality is not written";
}

// Bad input gets a clear message and nothing reaches the fixture.
TEST_F(FixtureListTest, BadInputIsRefusedAndNothingIsSent) {
  discover_line();
  pick(2);
  auto fx = fixture(2);
  auto before = off_gui([fx] { return std::tuple{fx->get_start_address(), fx->get_device_label(true)}; });
  const int footprint = std::stoi(text_of(field(DeviceConfigCtrl::FOOTPRINT)));
  ASSERT_GT(footprint, 1);
  struct Case {
    std::string address, label, expect;
  };
  const std::string good_label = std::get<1>(before);
  const std::string address = std::to_string(std::get<0>(before));
  const std::vector<Case> cases{
      {"0", good_label, "outside 1 to 512"},
      {"513", good_label, "outside 1 to 512"},
      {std::to_string(512 - footprint + 2), good_label, "runs past channel 512"},
      {"12a", good_label, "not a whole number"},
      {address, std::string(33, 'x'), "at most 32"},
      {address, "B\xC3\xBChne links", "ASCII characters only"},
  };
  for (const auto& c : cases) {
    presenter_->forget();
    type_into(field(DeviceConfigCtrl::START_ADDRESS), c.address);
    type_into(field(DeviceConfigCtrl::DEVICE_LABEL), c.label);
    click(pane().device_info().save_button(), wxEVT_BUTTON);
    wait_idle();
    auto boxes = presenter_->boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.address << " / " << c.label;
    EXPECT_NE(boxes[0].find(c.expect), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].rfind("Warning: ", 0), 0u) << boxes[0];
  }
  auto after = off_gui([fx] { return std::tuple{fx->get_start_address(), fx->get_device_label(true)}; });
  EXPECT_EQ(after, before);

  // A new personality whose footprint runs past channel 512 from the typed
  // address: its footprint is read from the fixture, and nothing is written.
  auto other = fixture(5);
  auto footprints = off_gui([other] {
    std::vector<int> fp;
    for (int n = 1; n <= other->get_personality_count(); ++n) {
      Bytes d = other->get_param(PidLoader::E120_DMX_PERSONALITY_DESCRIPTION, Bytes{static_cast<uint8_t>(n)}, 3);
      fp.push_back(d.size() >= 3 ? (d[1] << 8) | d[2] : 0);
    }
    return fp;
  });
  const int small = static_cast<int>(std::min_element(footprints.begin(), footprints.end()) - footprints.begin()) + 1;
  const int big = static_cast<int>(std::max_element(footprints.begin(), footprints.end()) - footprints.begin()) + 1;
  ASSERT_GT(footprints[big - 1], footprints[small - 1]);
  ASSERT_TRUE(off_gui([other, small] { return other->set_personality(small); }));
  pick(5);
  const int start = 512 - footprints[big - 1] + 2;
  const int address_before = off_gui([other] { return other->get_start_address(); });
  presenter_->forget();
  type_into(field(DeviceConfigCtrl::START_ADDRESS), std::to_string(start));
  choose(pane().device_info().personality_box(), big - 1);
  click(pane().device_info().save_button(), wxEVT_BUTTON);
  wait_idle();
  ASSERT_EQ(presenter_->boxes().size(), 1u);
  EXPECT_NE(presenter_->boxes()[0].find("runs past channel 512"), std::string::npos) << presenter_->boxes()[0];
  auto untouched = off_gui([other] { return std::pair{other->get_personality_current(), other->get_start_address()}; });
  EXPECT_EQ(untouched, std::pair(small, address_before));
}

// The context menu of the picked fixture's row switches identify on and
// off on the fixture; another row's right click opens no menu.
TEST_F(FixtureListTest, IdentifyFromTheContextMenu) {
  discover_line();
  pick(1);
  auto fx = fixture(1);
  auto* list = pane().device_list().table();

  // The menu is modal: a timer inside its loop works it with the keyboard,
  // as a user would. `downs` < 0 only dismisses a menu, should one open.
  auto choose_from_menu = [&](long row, int downs) {
    bool menu_opened = false;
    auto on_open = [&](wxMenuEvent& e) {
      menu_opened = true;
      e.Skip();
    };
    pane().Bind(wxEVT_MENU_OPEN, on_open);
    wxTimer picker;
    picker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!menu_opened) return;
      wxUIActionSimulator sim;
      if (downs < 0) {
        sim.Char(WXK_ESCAPE);
        return;
      }
      for (int i = 0; i < downs; ++i) sim.Char(WXK_DOWN);
      sim.Char(WXK_RETURN);
    });
    picker.StartOnce(400);
    wxListEvent right(wxEVT_LIST_ITEM_RIGHT_CLICK, list->GetId());
    right.SetEventObject(list);
    right.m_itemIndex = row;
    list->HandleWindowEvent(right);
    picker.Stop();
    pane().Unbind(wxEVT_MENU_OPEN, on_open);
    wait_idle();
    return menu_opened;
  };

  EXPECT_FALSE(choose_from_menu(4, -1)) << "a row other than the picked one has no menu";
  if (!choose_from_menu(1, 1)) GTEST_SKIP() << "the display gave no popup menu";
  ASSERT_TRUE(pump_all_until([&] { return off_gui([fx] { return fx->get_identify(); }) == true; }, 10s));
  EXPECT_NE(log_view().find("Identify ON on the device " + fx->get_uid_str() + " : Successful"), std::string::npos);
  choose_from_menu(1, 2);
  ASSERT_TRUE(pump_all_until([&] { return off_gui([fx] { return fx->get_identify(); }) == false; }, 10s));
}

// "Update" refreshes the sensors on its period while the panel is open and
// stops when the panel closes.
TEST_F(FixtureListTest, SensorsRefreshOnATimerUntilThePanelCloses) {
  discover_line();
  pick(0);
  auto& sensors = pane().sensor_info();
  sensors.update_period_s = 0.3;
  auto updates = [&] {
    int n = 0;
    for (const auto& m : cap_.messages()) n += m.rfind("Sensor info: ", 0) == 0;
    return n;
  };
  cap_.sink().clear();
  press(sensors.update_button());
  ASSERT_TRUE(pump_all_until([&] { return updates() >= 3; }, 30s)) << "updates seen: " << updates();
  ASSERT_FALSE(sensors.rows().empty());
  EXPECT_EQ(sensors.rows()[0][0], "LED Temperature");
  EXPECT_FALSE(sensors.rows()[0][2].empty());

  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  EXPECT_FALSE(sensors.periodic_running());
  settle(300ms);
  const int at_close = updates();
  settle(1500ms);
  EXPECT_LE(updates(), at_close) << "the sensors were read after the panel closed";
}

// A discovery that finds fewer fixtures than the previous one on the line
// says so beside the button and in a warning box, not only in a shorter
// list; the next full one says how many came back.
TEST_F(FixtureListTest, ShortDiscoveryIsShownAgainstThePreviousOne) {
  discover_line();
  ASSERT_EQ(pane().rows().size(), 8u);
  std::shared_ptr<Device> nearest;
  for (auto& d : pane().listed_devices())
    if (d->get_uid_str() == mk2_.uids().front()) nearest = fixture_side(*network(), d->get_uid());
  ASSERT_NE(nearest, nullptr);
  // Re-addressing the nearest fixture opens its relay: only it answers.
  ASSERT_TRUE(off_gui([nearest] { return nearest->reset_fixture_address() && nearest->reset(1); }));
  settle(700ms);
  presenter_->forget();
  discover();
  EXPECT_EQ(pane().rows().size(), 1u);
  const std::string short_text = "1 fixture found, 7 fewer than the previous discovery on this line (8)";
  EXPECT_EQ(pane().discovery_summary(), short_text);
  auto boxes = presenter_->boxes();
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                          [&](const std::string& b) { return b.rfind("Warning: " + short_text, 0) == 0; }))
      << ::testing::PrintToString(boxes);

  ASSERT_TRUE(off_gui([nearest] { return nearest->set_fixture_addressed_done(); }));
  presenter_->forget();
  discover();
  EXPECT_EQ(pane().rows().size(), 8u);
  EXPECT_EQ(pane().discovery_summary(), "8 fixtures found, 7 more than the previous discovery on this line (1)");
  EXPECT_TRUE(presenter_->boxes().empty()) << ::testing::PrintToString(presenter_->boxes());
}

// A fixture that falls silent while its sensors refresh shows an error in
// the module and the log view; the widget unplugged shows one too; the
// panel stays usable and the next discovery after the replug finds the line.
TEST_F(FixtureListTest, SilentFixtureAndUnpluggedWidget) {
  discover_line();
  // The fixture nearest the widget: re-addressing it opens its relay, and
  // every fixture behind it falls silent.
  std::shared_ptr<Device> nearest;
  for (auto& d : pane().listed_devices())
    if (d->get_uid_str() == mk2_.uids().front()) nearest = fixture_side(*network(), d->get_uid());
  ASSERT_NE(nearest, nullptr);
  long behind = -1;
  for (size_t i = 0; i < pane().listed_devices().size(); ++i)
    if (pane().listed_devices()[i]->get_uid_str() == mk2_.uids().back()) behind = static_cast<long>(i);
  pick(behind);

  auto& sensors = pane().sensor_info();
  sensors.update_period_s = 0.3;
  press(sensors.update_button());
  ASSERT_TRUE(off_gui([nearest] { return nearest->reset_fixture_address() && nearest->reset(1); }));
  ASSERT_TRUE(pump_all_until([&] { return sensors.status().find("no answer") != std::string::npos; }, 60s));
  EXPECT_TRUE(sensors.rows().empty());
  EXPECT_NE(log_view().find("no answer from the fixture"), std::string::npos);
  press(sensors.update_button());  // released: the periodic update ends

  // The relay closes again; the whole line answers.
  ASSERT_TRUE(pump_all_until([&] { return off_gui([nearest] { return nearest->set_fixture_addressed_done(); }); },
                             20s));

  mk2_.replug();
  settle(200ms);
  pick(0);
  EXPECT_NE(pane().device_info().status().find("no answer"), std::string::npos) << pane().device_info().status();
  EXPECT_NE(log_view().find("no answer from the fixture"), std::string::npos);
  settle(3500ms);  // plugged in again
  presenter_->forget();
  discover();
  EXPECT_EQ(pane().rows().size(), 8u);
}

// Identify is a toggle for the picked fixture; identifying rows are marked,
// and leaving the panel turns off what the panel turned on.
TEST_F(FixtureListTest, IdentifyToggleMarksRowsAndLeavingTurnsItOff) {
  discover_line();
  pick(2);
  auto fx = fixture(2);
  auto* toggle = pane().identify_button();
  ASSERT_TRUE(toggle->IsEnabled());
  press(toggle);
  wait_idle();
  EXPECT_EQ(off_gui([fx] { return fx->get_identify(); }), std::optional<bool>(true));
  EXPECT_TRUE(toggle->GetValue());
  EXPECT_EQ(pane().device_list().table()->GetItemBackgroundColour(2), FixtureListPane::IDENTIFY_COLOUR);
  EXPECT_NE(pane().device_list().table()->GetItemBackgroundColour(3), FixtureListPane::IDENTIFY_COLOUR);

  // Another fixture picked: the toggle shows that one's state.
  pick(3);
  EXPECT_FALSE(toggle->GetValue());
  pick(2);
  EXPECT_TRUE(toggle->GetValue());

  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  EXPECT_EQ(off_gui([fx] { return fx->get_identify(); }), std::optional<bool>(false)) << "left identifying";
  EXPECT_FALSE(pane().identifying(pane().listed_devices().at(2)));
}

// A panel switch in the middle of a Device Info Save: the save is finished
// on the fixture, not cut in half, while the switch waits and the status bar
// says what it finishes; nothing of the panel reaches the line after it;
// coming back, the controls are idle.
TEST_F(FixtureListTest, SwitchingDuringASaveFinishesTheSave) {
  discover_line();
  pick(4);
  auto fx = fixture(4);
  type_into(field(DeviceConfigCtrl::START_ADDRESS), "77");
  type_into(field(DeviceConfigCtrl::DEVICE_LABEL), "Half way");
  // The save's busy window holds it just after it began.
  presenter_->hold_busy("Saving device info");
  click(pane().device_info().save_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return presenter_->busy_held(); }, 20s));
  ASSERT_FALSE(pane().line().writing().empty());
  ASSERT_TRUE(frame()->ProcessCommand(MENU_ITEM_INFO::get().ID_OMB_CFG));
  ASSERT_TRUE(pump_all_until([&] { return frame()->GetStatusBar()->GetStatusText().StartsWith("Finishing: "); }, 20s));
  EXPECT_TRUE(pane().IsShown()) << "the switch waits for the write";
  presenter_->release_busy();
  ASSERT_TRUE(pump_all_until([&] { return !pane().line().busy() && !pane().IsShown(); }, 60s));
  EXPECT_FALSE(pane().line().is_open()) << "work posted now would reach the line";
  auto after = off_gui([fx] { return std::tuple{fx->get_start_address(), fx->get_device_label(true)}; });
  EXPECT_EQ(after, std::tuple(77, std::string("Half way")));
  EXPECT_TRUE(frame()->GetStatusBar()->GetStatusText().empty());

  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
  wait_idle();
  EXPECT_EQ(pane().discovery_button()->GetLabel(), "Discovery");
  EXPECT_TRUE(pane().discovery_button()->IsEnabled());
}

// The sensors show their units; the refresh toggle says what it does.
TEST_F(FixtureListTest, SensorsShowUnitsAndTheRefreshPeriod) {
  discover_line();
  pick(0);
  auto& sensors = pane().sensor_info();
  EXPECT_EQ(sensors.update_button()->GetLabel(), "Auto-refresh every 30 s");
  ASSERT_FALSE(sensors.rows().empty());
  for (const auto& row : sensors.rows()) {
    ASSERT_EQ(row.size(), 5u);
    if (row[0] == "LED Temperature") EXPECT_EQ(row[4], "\u00b0C");
  }
}
