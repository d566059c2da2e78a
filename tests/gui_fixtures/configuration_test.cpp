// The network configuration panel against two simulated widgets: the kinds
// offered per edition, the rescan, switching between the widgets with the
// details following, and a kind unticked without a switch. In the
// Engineering edition: the Art-Net adapter and RDM wait chosen in the panel.

#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include <stdlib.h>

#include <algorithm>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/functionality/artnet_node_details.hpp"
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

namespace {

// The Engineering edition's panel on adapters the test gives. Their
// addresses are from the documentation ranges, which no computer here has:
// an Art-Net entry switched to cannot bind and sends nothing.
class ArtNetSettingsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_build_ = AppConfig::get_build();
    AppConfig::set_build(BuildType::ENGINEERING);
    for (const char* v : {ArtNetSettings::BIND_ENV, ArtNetSettings::POLL_ENV, ArtNetSettings::RDM_WAIT_ENV}) ::unsetenv(v);
    auto& backend = OmbrixBackend::instance();
    backend.factory().adapters = [this] { return adapters_; };
    ASSERT_TRUE(backend.config_reader().update(ConfigReaderKey::ARTNET, kUnset));

    auto* f = new MainFrame("OmbrixTool - Art-Net settings under test", BuildType::ENGINEERING, false);
    frame_ = f;
    presenter_->answer(false);
    set_dlg_presenter(presenter_);
    wxTheApp->SetTopWindow(f);
    f->SetSize(0, 0, 1600, 1000);
    f->Show();
    settle(200ms);
    ASSERT_TRUE(f->ProcessCommand(MENU_ITEM_INFO::get().ID_OMB_CFG));
    ASSERT_TRUE(pump_all_until([&] { return pane() && pane()->IsShown(); }));
  }

  void TearDown() override {
    close_window_and_line(frame_);
    auto& backend = OmbrixBackend::instance();
    backend.factory().forget_artnet_entries();
    backend.factory().adapters = platform::ipv4_interfaces;
    backend.config_reader().update(ConfigReaderKey::ARTNET, kUnset);
    AppConfig::set_build(previous_build_);
  }

  ConfigurationPane* pane() {
    return dynamic_cast<ConfigurationPane*>(frame_->main_pane()->cached_panel(MENU_ITEM_INFO::get().ID_OMB_CFG));
  }
  NetworkSelectionCtrl& selection() { return pane()->selection(); }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& s : selection().network_box()->GetStrings()) out.push_back(s.utf8_string());
    return out;
  }
  int entry_index(const std::string& name) {
    auto e = entries();
    auto it = std::find(e.begin(), e.end(), name);
    return it == e.end() ? -1 : static_cast<int>(it - e.begin());
  }
  Json stored() { return OmbrixBackend::instance().config_reader().get_artnet_config(); }
  // Waits until a switch has made an Art-Net entry other than `before` the interface in use.
  std::shared_ptr<Network> artnet_in_use_after(const std::shared_ptr<Network>& before) {
    auto& backend = OmbrixBackend::instance();
    EXPECT_TRUE(pump_all_until([&] {
      auto n = backend.network();
      return !backend.switching() && n && n != before && n->is_artnet();
    }));
    return backend.network();
  }
  void apply_wait(const std::string& typed, bool by_enter = false) {
    type_into(selection().rdm_wait_field(), typed);
    if (by_enter) {
      click(selection().rdm_wait_field(), wxEVT_TEXT_ENTER);
    } else {
      click(selection().rdm_wait_button(), wxEVT_BUTTON);
    }
  }

  const Json kUnset = Json{{ArtNetAttrName::BIND_ADDRESS, ""}, {ArtNetAttrName::POLL_ADDRESS, ""}};
  const platform::Ipv4Interface kLoopback{"lo", "127.0.0.1", "255.0.0.0", "", true, true};
  const platform::Ipv4Interface kFirst{"eth0", "198.51.100.20", "255.255.255.0", "198.51.100.255", true, false};
  const platform::Ipv4Interface kSecond{"eth1", "203.0.113.7", "255.255.255.0", "203.0.113.255", true, false};
  std::vector<platform::Ipv4Interface> adapters_{kLoopback, kFirst, kSecond};
  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();
  wxWeakRef<MainFrame> frame_;
  BuildType previous_build_ = BuildType::CUSTOMER;
};

}  // namespace

// Ticking "Ethernet" shows the connected adapters (loopback is not one), the
// first in force; choosing the other stores its address and its network's
// broadcast, and the Art-Net entry is renamed after it. With Art-Net in use,
// the node list shows (empty: no node answers there), and choosing an
// adapter switches to the renamed entry at once.
TEST_F(ArtNetSettingsPaneTest, ChosenAdapterIsStoredAndNamesTheEntry) {
  auto& sel = selection();
  EXPECT_FALSE(sel.adapter_box()->IsShown()) << "Art-Net settings only with Ethernet ticked";
  ASSERT_TRUE(sel.kind_box(NetworkSelectionCtrl::ETHERNET)->IsEnabled());
  flip(sel.kind_box(NetworkSelectionCtrl::ETHERNET));
  ASSERT_TRUE(sel.adapter_box()->IsShown());
  ASSERT_EQ(sel.adapter_box()->GetCount(), 2u);
  EXPECT_EQ(sel.adapter_box()->GetString(0), "eth0: 198.51.100.20 (broadcast 198.51.100.255)");
  EXPECT_EQ(sel.adapter_box()->GetString(1), "eth1: 203.0.113.7 (broadcast 203.0.113.255)");
  EXPECT_EQ(sel.adapter_box()->GetSelection(), 0) << "the first connected adapter is the default";
  EXPECT_EQ(sel.rdm_wait_field()->GetValue(), "20");
  EXPECT_EQ(sel.artnet_note(), "");
  EXPECT_NE(entry_index("Artnet (198.51.100.20)"), -1);

  choose(sel.adapter_box(), 1);
  EXPECT_EQ(stored(), (Json{{ArtNetAttrName::BIND_ADDRESS, "203.0.113.7"}, {ArtNetAttrName::POLL_ADDRESS, "203.0.113.255"}}));
  EXPECT_EQ(entry_index("Artnet (198.51.100.20)"), -1);
  const int artnet = entry_index("Artnet (203.0.113.7)");
  ASSERT_NE(artnet, -1);
  EXPECT_EQ(entries(), OmbrixBackend::instance().get_network_name_list());
  EXPECT_EQ(sel.adapter_box()->GetSelection(), 1);
  save_screenshot(frame_, artifacts_dir() / "gui_panels" / "configuration_artnet_adapter.png");

  EXPECT_FALSE(pane()->nodes().box()->IsShown()) << "the node list is for Art-Net only";
  choose(sel.network_box(), artnet);
  auto used = artnet_in_use_after(nullptr);
  ASSERT_TRUE(used);
  // No node answers on an address no computer here has: the node list says so.
  auto& nodes = pane()->nodes();
  EXPECT_TRUE(pump_all_until([&] { return nodes.box()->IsShown(); }));
  EXPECT_TRUE(nodes.rows().empty());
  EXPECT_EQ(nodes.status(), ArtNetNodeDetails::NO_NODES);
  EXPECT_FALSE(nodes.flush_button()->IsEnabled());
  choose(sel.adapter_box(), 0);
  auto renewed = artnet_in_use_after(used);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(dynamic_cast<Ethernet&>(renewed->interface()).bind_address(), "198.51.100.20");
  EXPECT_EQ(dynamic_cast<Ethernet&>(renewed->interface()).poll_address(), "198.51.100.255");
  EXPECT_EQ(frame_->main_pane()->backend_panel()->text(), "Interface: Artnet (198.51.100.20)");
  EXPECT_EQ(sel.network_box()->GetStringSelection(), "Artnet (198.51.100.20)");
}

// The RDM wait is typed in milliseconds: text that is no number or lies
// outside 5 to 2000 ms is refused with a note saying so and the stored wait
// stays; a good one (Enter or Apply) is stored in seconds, and the Art-Net
// interface in use is made anew with it.
TEST_F(ArtNetSettingsPaneTest, RdmWaitIsCheckedBeforeItIsStored) {
  auto& sel = selection();
  flip(sel.kind_box(NetworkSelectionCtrl::ETHERNET));
  ASSERT_TRUE(sel.rdm_wait_field()->IsShown());
  choose(sel.network_box(), entry_index("Artnet (198.51.100.20)"));
  auto used = artnet_in_use_after(nullptr);
  ASSERT_TRUE(used);

  for (const char* typed : {"fast", "", "4", "2500", "20 ms"}) {
    apply_wait(typed);
    EXPECT_NE(sel.artnet_note().find("The RDM wait must be a number of milliseconds from 5 to 2000"), std::string::npos)
        << typed << ": " << sel.artnet_note();
    EXPECT_NE(sel.artnet_note().find("It stays 20 ms."), std::string::npos) << typed;
    EXPECT_TRUE(sel.artnet_note_label()->IsShown());
    EXPECT_EQ(sel.rdm_wait_field()->GetValue(), "20") << typed;
    EXPECT_EQ(stored(), kUnset) << typed;
  }
  EXPECT_EQ(OmbrixBackend::instance().network(), used) << "nothing changed, nothing renewed";

  apply_wait("150", true);
  EXPECT_EQ(stored().value(ArtNetAttrName::RDM_WAIT, 0.0), 0.15);
  EXPECT_EQ(sel.artnet_note(), "");
  EXPECT_EQ(sel.rdm_wait_field()->GetValue(), "150");
  used = artnet_in_use_after(used);
  ASSERT_TRUE(used);

  apply_wait("2000");
  EXPECT_EQ(stored().value(ArtNetAttrName::RDM_WAIT, 0.0), 2.0);
  EXPECT_EQ(stored().value(ArtNetAttrName::BIND_ADDRESS, "?"), "") << "the other members are kept";
  EXPECT_TRUE(artnet_in_use_after(used));
}

// With no adapter connected (loopback alone) the panel says so in plain
// words and offers no Art-Net entry; once an adapter is connected, Refresh
// offers it.
TEST_F(ArtNetSettingsPaneTest, NoConnectedAdapterIsSaid) {
  adapters_ = {kLoopback};
  auto& sel = selection();
  flip(sel.kind_box(NetworkSelectionCtrl::ETHERNET));
  ASSERT_TRUE(sel.adapter_box()->IsShown());
  EXPECT_EQ(sel.adapter_box()->GetCount(), 0u);
  EXPECT_FALSE(sel.adapter_box()->IsEnabled());
  EXPECT_EQ(sel.artnet_note(), ArtNetSettings::NO_ADAPTER);
  EXPECT_TRUE(sel.artnet_note_label()->IsShown());
  for (const auto& e : entries()) EXPECT_EQ(e.rfind("Artnet", 0), std::string::npos) << e;
  EXPECT_EQ(stored(), kUnset);
  save_screenshot(frame_, artifacts_dir() / "gui_panels" / "configuration_artnet_no_adapter.png");

  adapters_ = {kLoopback, kSecond};
  click(sel.refresh_button(), wxEVT_BUTTON);
  EXPECT_EQ(sel.artnet_note(), "");
  EXPECT_FALSE(sel.artnet_note_label()->IsShown());
  EXPECT_EQ(sel.adapter_box()->GetCount(), 1u);
  EXPECT_NE(entry_index("Artnet (203.0.113.7)"), -1);
  ASSERT_TRUE(pump_all_until([] { return !OmbrixBackend::instance().switching(); }));
}
