// The Vantrel panel against a simulated Vantrel device with a line of
// fixtures behind it: system information and subsystem health read from
// the device's text menu through the panel's own buttons, a device in
// another mode, an interface that is not a Vantrel device, and the port
// handed back to RDM when the panel is left.

#include <gtest/gtest.h>

#include <regex>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "tests/gui_utility/utility_support.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/utility/vantrel_panel.hpp"

using namespace ombrix;
using namespace gui_utility;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

class VantrelPanelTest : public UtilityBench {
 protected:
  int id() const { return MENU_ITEM_INFO::get().ID_UTIL_VANTREL; }
  VantrelPanel* pane() { return panel<VantrelPanel>(id()); }
  std::string text() { return pane()->text_area()->GetValue().utf8_string(); }
  bool idle() { return pane()->info_button()->IsEnabled() && !pane()->line().busy(); }
  // The user presses `button`; waits until the panel has shown the answer.
  void press(wxButton* button) {
    ASSERT_TRUE(button->IsEnabled()) << button->GetLabel();
    send_command(button, wxEVT_BUTTON);
    ASSERT_TRUE(pump_all_until([&] { return idle(); }));
  }
  bool health_enabled() {
    for (int i = 1; i <= 9; ++i)
      if (pane()->health().button(i)->IsEnabled()) return true;
    return false;
  }
};

// Every display starts with the time it was made, then the device's words.
void expect_dated(const std::string& shown) {
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)"))) << shown;
}

}  // namespace

// Opening connects to the menu; the buttons read the system information and
// each subsystem's health as the simulated device reports them. Leaving the
// panel puts the port back to frames: the fixtures are found again.
TEST_F(VantrelPanelTest, ReadsInformationAndHealthThenHandsThePortBack) {
  auto sim = start_vantrel({"--fixtures", "3", "--serial", "VT-4711", "--firmware", "3.2.1"});
  ASSERT_FALSE(sim->port.empty());
  select(true);
  open_panel(id());
  ASSERT_TRUE(pump_all_until([&] { return idle() && !text().empty(); }));
  EXPECT_EQ(pane()->level(), MenuLevel::MAIN);
  EXPECT_NE(text().find("Kestrova Vantrel Main Menu ->"), std::string::npos) << text();
  EXPECT_EQ(pane()->current_menu(), (std::vector<std::string>{"(1) System Info", "(2) Subsystem Health/Status"}));
  EXPECT_FALSE(health_enabled()) << "health buttons stay off until the health menu is reached";
  EXPECT_TRUE(presenter_->boxes().empty());

  press(pane()->info_button());
  expect_dated(text());
  EXPECT_NE(text().find("Kestrova Vantrel System Info ->"), std::string::npos) << text();
  EXPECT_NE(text().find("Firmware:  3.2.1"), std::string::npos) << text();
  EXPECT_NE(text().find("Serial:    VT-4711"), std::string::npos) << text();
  EXPECT_EQ(text().find("(0) Main Menu"), std::string::npos) << "numbered choices are not shown";
  EXPECT_EQ(text().find("<ENTER>"), std::string::npos);
  EXPECT_EQ(pane()->level(), MenuLevel::SYSTEM_INFO);
  EXPECT_FALSE(health_enabled());

  press(pane()->health_button());
  EXPECT_NE(text().find(VantrelPanel::PICK_SUBSYSTEM), std::string::npos) << text();
  EXPECT_EQ(pane()->level(), MenuLevel::SUBSYSTEM_HEALTH);
  ASSERT_TRUE(health_enabled());
  EXPECT_EQ(pane()->current_menu().size(), 10u);

  struct Case {
    int item;
    const char* label;
    const char* shown;
  };
  for (const auto& c : {Case{3, "Mode Status", "Mode: 0"}, Case{6, "NTC Status", "NTC: OK, 31.5 C"},
                        Case{9, "DMX Status", "DMX: OK"}}) {
    auto* b = pane()->health().button(c.item);
    EXPECT_EQ(b->GetLabel(), c.label);
    press(b);
    expect_dated(text());
    EXPECT_NE(text().find(c.shown), std::string::npos) << c.label << ": " << text();
    EXPECT_EQ(pane()->level(), MenuLevel::SUBSYSTEM_HEALTH);
  }
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "vantrel_panel.png");

  // Leaving the panel: the port takes RDM frames at their pace again.
  auto vantrel = std::dynamic_pointer_cast<Vantrel>(network()->interface_ptr());
  ASSERT_TRUE(vantrel);
  EXPECT_FALSE(vantrel->is_menu_closed());
  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  EXPECT_TRUE(vantrel->is_menu_closed());
  auto nwk = network();
  int found = off_gui([nwk] { return nwk->perform_discovery(); });
  EXPECT_EQ(found, 3);
  EXPECT_EQ(nwk->get_devices().size(), 3u);

  // Coming back wakes the menu again from wherever it was left.
  open_panel(id());
  ASSERT_TRUE(pump_all_until([&] { return idle() && pane()->level() == MenuLevel::MAIN; }));
  EXPECT_FALSE(health_enabled());
}

// A device in another mode never answers its menu: the user is told once
// how to fix it, each later command says so in the text area, and the
// health buttons stay off.
TEST_F(VantrelPanelTest, DeviceInAnotherModeSaysHowToFixIt) {
  auto sim = start_vantrel({"--fixtures", "1", "--vantrel-mode", "3"});
  ASSERT_FALSE(sim->port.empty());
  select(true);
  open_panel(id());
  ASSERT_TRUE(pump_all_until([&] { return idle() && !presenter_->boxes().empty(); }, 20s));
  EXPECT_EQ(presenter_->boxes(), (std::vector<std::string>{std::string("Error: ") + VantrelPanel::NO_RESPONSES}));
  EXPECT_EQ(pane()->level(), MenuLevel::UNKNOWN);

  for (auto* b : {pane()->info_button(), pane()->health_button()}) {
    press(b);
    EXPECT_NE(text().find("No response from Vantrel. Make sure it is in mode 0."), std::string::npos) << text();
    EXPECT_FALSE(health_enabled());
  }
  EXPECT_EQ(pane()->level(), MenuLevel::UNKNOWN);
}

// On an Enttec widget the panel refuses: a warning, the panel disabled and
// the widget's line untouched.
TEST_F(VantrelPanelTest, OtherInterfacesAreRefused) {
  SimWidget mk2(mk2_port(), {"--fixtures", "2"});
  ASSERT_TRUE(mk2.ok());
  select(false);
  open_panel(id());
  EXPECT_EQ(presenter_->boxes(), (std::vector<std::string>{std::string("Warning: ") + VantrelPanel::WRONG_INTERFACE}));
  EXPECT_FALSE(pane()->IsEnabled());
  EXPECT_FALSE(pane()->info_button()->IsEnabled());
  EXPECT_FALSE(pane()->line().busy());
  EXPECT_TRUE(pane()->text_area()->GetValue().empty());
}
