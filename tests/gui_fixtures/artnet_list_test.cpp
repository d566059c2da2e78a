// The Device List panel on the Art-Net interface, against simulated nodes in
// a pair of network namespaces made by the test: the node and universe
// selection lists the nodes that answered the poll, and a discovery lists
// the fixtures of the chosen node and universe only. Needs root (the
// namespaces); skipped otherwise.

#include <gtest/gtest.h>

#include <set>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_fixtures/artnet_bench.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

constexpr int NODES = 2, UNIVERSES = 2, FIXTURES = 3;

class ArtnetDeviceListTest : public ArtNetBench {
 protected:
  void SetUp() override {
    sim::ArtNetSimConfig config;
    config.nodes = sim::default_artnet_nodes(FIRST_NODE, NODES, UNIVERSES, FIXTURES, true, 5151);
    start(config);
  }

  FixtureListPane& pane() { return panel<FixtureListPane>(MENU_ITEM_INFO::get().ID_APP_FIXLIST); }

  // The UIDs (as log lines show them) behind one port address of one node.
  std::set<std::string> uid_texts_behind(const std::string& ip, int port_addr) {
    std::set<std::string> out;
    for (const auto& uid : uids_behind(ip, port_addr)) out.insert(uid_to_text(uid));
    return out;
  }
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
  EXPECT_EQ(listed, uid_texts_behind(second_ip, universe));
  EXPECT_EQ(pane().rows().size(), static_cast<size_t>(FIXTURES));
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "device_list_artnet.png");
}

// The DMX utility panel offers the same selection with both of its buttons
// hidden; the node chosen there is the one the Network sends to.
TEST_F(ArtnetDeviceListTest, DmxUtilityChoosesTheNode) {
  auto nwk = OmbrixBackend::instance().network();
  ASSERT_TRUE(nodes_known());
  const int id = MENU_ITEM_INFO::get().ID_APP_DMXUTILITY;
  open_panel(id);
  auto& selection = panel<DmxUtilityPane>(id).artnet_selection();
  ASSERT_TRUE(selection.box()->IsShown());
  EXPECT_FALSE(selection.refresh_button()->IsShown());
  EXPECT_FALSE(selection.rebuild_button()->IsShown());
  ASSERT_EQ(selection.node_box()->GetCount(), static_cast<unsigned>(NODES));
  choose(selection.node_box(), 1);
  const std::string second_ip = nwk->get_nodes()[1]->get_ip_addr();
  ASSERT_TRUE(pump_all_until([&] { return nwk->interface().selected_node_ip() == second_ip; }));
  EXPECT_EQ(selection.get_sel_node(), second_ip);
}
