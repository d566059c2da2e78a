// The Device List panel on the Art-Net interface, against simulated nodes in
// a pair of network namespaces made by the test: the node and universe
// selection lists the nodes that answered the poll, and a discovery lists
// the fixtures of the chosen node and universe only. Needs root (the
// namespaces); skipped otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"
#include "backend/ombrix_backend.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "sim/lib/sim_codec.hpp"
#include "tests/gui_fixtures/fixtures_support.hpp"
#include "tests/support/artnet_sim_netns.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

constexpr const char* CTL_IP = "10.89.0.1";
constexpr const char* FIRST_NODE = "10.89.1.1";
constexpr const char* DIRECTED_BROADCAST = "10.89.255.255";
constexpr int NODES = 2, UNIVERSES = 2, FIXTURES = 3;

class ArtnetDeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
    sim::ArtNetSimConfig config;
    config.nodes = sim::default_artnet_nodes(FIRST_NODE, NODES, UNIVERSES, FIXTURES, true, 5151);
    // The GUI thread runs the interface's sockets: it works from the
    // controller's side of the pair.
    ASSERT_EQ(nodes_.start(CTL_IP, config), "");

    auto* f = new MainFrame("OmbrixTool - Art-Net under test", BuildType::ENGINEERING, false);
    frame_ = f;
    presenter_->answer(false);
    set_dlg_presenter(presenter_);
    f->SetSize(0, 0, 1600, 1000);
    f->Show();
    settle(200ms);

    // The settings a technician with several adapters would give, through
    // the program's own factory, so the entry is named after its address.
    ::setenv(ArtNetSettings::BIND_ENV, CTL_IP, 1);
    ::setenv(ArtNetSettings::POLL_ENV, DIRECTED_BROADCAST, 1);
    auto& backend = OmbrixBackend::instance();
    backend.update_network_list(false, true, false, false);
    ASSERT_EQ(backend.get_network_name_list(), std::vector<std::string>{std::string("Artnet (") + CTL_IP + ")"});
    backend.set_network(0);
    ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() && backend.network()->is_artnet(); }));
    auto* eth = dynamic_cast<Ethernet*>(&backend.network()->interface());
    ASSERT_NE(eth, nullptr);
    ASSERT_TRUE(eth->is_connected());
    // Answers go through the loop of a shared, loaded machine.
    eth->art_protocol()->set_response_timeout(0.5);
  }

  void TearDown() override {
    close_window_and_line(frame_);
    ::unsetenv(ArtNetSettings::BIND_ENV);
    ::unsetenv(ArtNetSettings::POLL_ENV);
    nodes_.stop();
  }

  // Until the nodes have answered the poll and told their device tables.
  bool nodes_known() {
    auto nwk = OmbrixBackend::instance().network();
    return pump_all_until(
        [&] {
          auto nodes = nwk->get_nodes();
          return nodes.size() == NODES && std::all_of(nodes.begin(), nodes.end(), [](const auto& n) {
                   return n->get_all_output_port_addr().size() == UNIVERSES;
                 });
        },
        30s);
  }
  void open_panel(int id) {
    ASSERT_TRUE(frame_->ProcessCommand(id));
    ASSERT_TRUE(pump_all_until([&] {
      auto* p = frame_->main_pane()->current_panel();
      return p && p == frame_->main_pane()->cached_panel(id) && p->IsShown();
    }));
  }

  FixtureListPane& pane() {
    return *dynamic_cast<FixtureListPane*>(frame_->main_pane()->cached_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST));
  }

  // The UIDs (as log lines show them) behind one port address of one node.
  std::set<std::string> uids_behind(const std::string& ip, int port_addr) {
    return nodes_.server().inspect([&](auto& nodes) {
      std::set<std::string> out;
      for (auto& n : nodes) {
        if (n->ip() != ip) continue;
        for (auto& fx : n->line(port_addr)->fixtures()) out.insert(sim::uid_text(fx->uid()));
      }
      return out;
    });
  }

  SimulatedNodes nodes_;
  std::shared_ptr<BoxRecorder> presenter_ = std::make_shared<BoxRecorder>();
  wxWeakRef<MainFrame> frame_;
};

}  // namespace

// Once the nodes have answered, the panel's selection lists them by name and
// address with their universes; choosing a node and a universe and pressing
// "Discovery" lists that universe's fixtures, and no others.
TEST_F(ArtnetDeviceListTest, NodeAndUniverseChooseTheListedFixtures) {
  auto nwk = OmbrixBackend::instance().network();
  ASSERT_TRUE(nodes_known());
  open_panel(MENU_ITEM_INFO::get().ID_APP_FIXLIST);
  ASSERT_TRUE(pump_all_until([&] { return !pane().line().busy(); }));
  auto& selection = pane().artnet_selection();
  ASSERT_TRUE(selection.box()->IsShown());
  ASSERT_EQ(selection.node_box()->GetCount(), static_cast<unsigned>(NODES));
  const std::string second_ip = nwk->get_nodes()[1]->get_ip_addr();
  EXPECT_NE(selection.node_box()->GetString(1).utf8_string().find("(" + second_ip + ")"), std::string::npos)
      << selection.node_box()->GetString(1);
  EXPECT_FALSE(selection.rebuild_button()->IsShown()) << "the panel hides Rebuild";
  EXPECT_TRUE(selection.refresh_button()->IsShown());

  choose(selection.node_box(), 1);
  ASSERT_EQ(selection.universe_box()->GetCount(), static_cast<unsigned>(UNIVERSES + 1));
  EXPECT_EQ(selection.universe_box()->GetString(0), "All");
  choose(selection.universe_box(), 2);
  const int universe = selection.get_sel_universe();
  ASSERT_GE(universe, 0);
  ASSERT_TRUE(pump_all_until([&] { return !pane().line().busy(); }));
  EXPECT_EQ(nwk->interface().selected_node_ip(), second_ip);
  EXPECT_EQ(nwk->interface().selected_universe(), universe);

  click(pane().discovery_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until(
      [&] { return pane().discovery_button()->GetLabel() == "Discovery" && !pane().line().busy(); }, 60s));
  std::set<std::string> listed;
  for (const auto& row : pane().rows()) listed.insert(row.at(0));
  EXPECT_EQ(listed, uids_behind(second_ip, universe));
  EXPECT_EQ(pane().rows().size(), static_cast<size_t>(FIXTURES));
  save_screenshot(frame_.get(), artifacts_dir() / "gui_panels" / "device_list_artnet.png");
}

// The DMX utility panel offers the same selection with both of its buttons
// hidden; the node chosen there is the one the Network sends to.
TEST_F(ArtnetDeviceListTest, DmxUtilityChoosesTheNode) {
  auto nwk = OmbrixBackend::instance().network();
  ASSERT_TRUE(nodes_known());
  const int id = MENU_ITEM_INFO::get().ID_APP_DMXUTILITY;
  open_panel(id);
  auto& selection = dynamic_cast<DmxUtilityPane*>(frame_->main_pane()->cached_panel(id))->artnet_selection();
  ASSERT_TRUE(selection.box()->IsShown());
  EXPECT_FALSE(selection.refresh_button()->IsShown());
  EXPECT_FALSE(selection.rebuild_button()->IsShown());
  ASSERT_EQ(selection.node_box()->GetCount(), static_cast<unsigned>(NODES));
  choose(selection.node_box(), 1);
  const std::string second_ip = nwk->get_nodes()[1]->get_ip_addr();
  ASSERT_TRUE(pump_all_until([&] { return nwk->interface().selected_node_ip() == second_ip; }));
  EXPECT_EQ(selection.get_sel_node(), second_ip);
}
