// The network configuration panel against two simulated widgets: the kinds
// offered per edition, the rescan, switching between the widgets with the
// details following, and a kind unticked without a switch.

#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/network_selection.hpp"
#include "component_library/functionality/nwk_config_display.hpp"
#include "tests/gui_fixtures/fixtures_support.hpp"
#include "ui/main/backend_panel.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/settings/configuration.hpp"

using namespace ombrix;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

class ConfigurationPaneTest : public PanelBench {
 protected:
  ConfigurationPane* configuration_pane() { return panel<ConfigurationPane>(MENU_ITEM_INFO::get().ID_OMB_CFG); }
  std::string detail(const char* label) { return configuration_pane()->details().config().text(label); }

  // Opens the panel, rescans with "Refresh" and picks entry `index` in the
  // drop-down, as the user does; waits until that interface is active.
  void connect(int index) {
    open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
    auto& selection = configuration_pane()->selection();
    auto& backend = OmbrixBackend::instance();
    click(selection.refresh_button(), wxEVT_BUTTON);
    ASSERT_GE(static_cast<int>(selection.network_box()->GetCount()), 2) << "both simulated widgets are listed";
    if (selection.network_box()->GetSelection() != index) choose(selection.network_box(), index);
    auto wanted = backend.network_list().at(static_cast<size_t>(index)).network;
    ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() == wanted; }));
    const std::string type = index == 0 ? "DMX USB PRO MK2" : "DMX USB PRO";
    ASSERT_TRUE(pump_all_until([&] { return detail(NwkConfig::INTERFACE_TYPE) == type; }));
  }
};

}  // namespace

// The customer edition offers Enttec, DALI and Vantrel ticked; Ethernet is
// unticked and cannot be ticked.
TEST_F(ConfigurationPaneTest, CustomerEditionKinds) {
  open_panel(MENU_ITEM_INFO::get().ID_OMB_CFG);
  auto& sel = configuration_pane()->selection();
  struct Case {
    const char* label;
    bool ticked, enabled;
  };
  for (const auto& c : {Case{NetworkSelectionCtrl::ENTTEC, true, true}, Case{NetworkSelectionCtrl::ETHERNET, false, false},
                        Case{NetworkSelectionCtrl::DALI, true, true}, Case{NetworkSelectionCtrl::VANTREL, true, true}}) {
    ASSERT_NE(sel.kind_box(c.label), nullptr) << c.label;
    EXPECT_EQ(sel.kind_box(c.label)->GetValue(), c.ticked) << c.label;
    EXPECT_EQ(sel.kind_box(c.label)->IsEnabled(), c.enabled) << c.label;
  }
  EXPECT_EQ(configuration_pane()->selection().box()->GetLabel(), "Network Selection");
  EXPECT_EQ(configuration_pane()->details().box()->GetLabel(), "Network Interface Details");
}

// Rescanning lists both widgets; choosing the other one switches the
// backend to it, the details and the picture change, and the line behind it
// is the other simulator's. Unticking "Enttec" leaves only the null entry
// without switching away.
TEST_F(ConfigurationPaneTest, SwitchesBetweenTheTwoWidgets) {
  connect(0);
  auto* pane = configuration_pane();
  auto& sel = pane->selection();
  ASSERT_EQ(sel.network_box()->GetCount(), 2u);
  EXPECT_NE(sel.network_box()->GetString(0).Find("Mk2"), wxNOT_FOUND) << sel.network_box()->GetString(0);
  EXPECT_EQ(detail(NwkConfig::INTERFACE_TYPE), "DMX USB PRO MK2");
  EXPECT_EQ(detail(NwkConfig::SERIAL_NUMBER), "SIM0001");
  EXPECT_EQ(detail(NwkConfig::RDM_ENABLED), "YES");
  EXPECT_NE(detail(NwkConfig::FW_VERSION), "UNKNOWN");
  const std::string mk2_firmware = detail(NwkConfig::FW_VERSION);
  EXPECT_EQ(pane->details().shown_picture(), "enttec_pro_mk2");
  EXPECT_TRUE(pane->details().picture()->IsShown());
  EXPECT_EQ(frame()->main_pane()->backend_panel()->text(), "Interface: " + sel.network_box()->GetString(0).utf8_string());
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "configuration_panel.png");

  choose(sel.network_box(), 1);
  ASSERT_TRUE(pump_all_until([&] { return detail(NwkConfig::INTERFACE_TYPE) == "DMX USB PRO"; }));
  EXPECT_EQ(detail(NwkConfig::SERIAL_NUMBER), "SIM0002");
  EXPECT_NE(detail(NwkConfig::FW_VERSION), mk2_firmware);
  EXPECT_EQ(detail(NwkConfig::DMX_ENABLED), "YES");
  EXPECT_EQ(pane->details().shown_picture(), "enttec_pro");
  EXPECT_EQ(frame()->main_pane()->backend_panel()->text(), "Interface: " + sel.network_box()->GetString(1).utf8_string());

  // The fixtures now answering are those behind the USB Pro.
  auto nwk = network();
  ASSERT_EQ(nwk->get_interface_type(), "DMX USB PRO");
  int found = off_gui([nwk] { return nwk->perform_discovery(); });
  EXPECT_EQ(found, 3);

  flip(sel.kind_box(NetworkSelectionCtrl::ENTTEC));
  ASSERT_EQ(sel.network_box()->GetCount(), 1u);
  EXPECT_EQ(sel.network_box()->GetString(0), "NO INTERFACE SELECTED");
  settle(100ms);
  EXPECT_EQ(network(), nwk) << "unticking a kind must not switch the interface";
  flip(sel.kind_box(NetworkSelectionCtrl::ENTTEC));
  EXPECT_EQ(sel.network_box()->GetCount(), 2u);
  EXPECT_EQ(sel.network_box()->GetSelection(), 1);
}
