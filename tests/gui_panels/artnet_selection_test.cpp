// The Art-Net node and universe selection: hidden on other interfaces, an
// empty disabled selection while no node is known, and node and universe
// choices passed on to the Network. The nodes are the Network's: a stand-in
// Art-Net interface without a line lists nodes the test makes.

#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/artnet_device_disc_selection.hpp"
#include "tests/gui_panels/panels_support.hpp"

using namespace ombrix;
using gui_panels::click;
using gui_panels::finish_line_work;

namespace {

// Stands in for the Art-Net interface: it lists the nodes the test gives
// it, keeps the node and universe it is given and has no line to open.
class StandInArtNet final : public RdmDmxNetworkBase, public ArtNetNodeSource {
 public:
  std::string class_name() const override { return "Ethernet"; }
  std::string USB_STR_DESC() const override { return "Ethernet - ArtNet"; }
  awaitable<void> activate() override { co_return; }
  awaitable<void> deactivate() override { co_return; }
  std::vector<std::shared_ptr<ArtNetNode>> nodes() const override { return nodes_; }
  std::vector<int> get_node_universes(const std::string& ip) const override {
    for (const auto& n : nodes_)
      if (n->get_ip_addr() == ip) return n->get_all_output_port_addr();
    return {};
  }
  std::vector<std::shared_ptr<ArtNetNode>> nodes_;
};

std::shared_ptr<StandInArtNet> g_artnet;

void switch_backend(bool artnet) {
  auto& backend = OmbrixBackend::instance();
  backend.factory().set_creator(std::string(SupportedNwkInterfaces::ARTNET), [](const std::string&, const std::string&) {
    g_artnet = std::make_shared<StandInArtNet>();
    return g_artnet;
  });
  // The entry is offered only with a connected adapter, whatever this machine has.
  backend.factory().adapters = [] {
    return std::vector<platform::Ipv4Interface>{{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255", true}};
  };
  backend.update_network_list(false, artnet, false, false);
  backend.set_network(0);
  while (backend.switching()) run_until_complete(async_sleep(0.01));
}

// A node as the interface knows it after its poll reply and its TODs.
std::shared_ptr<ArtNetNode> node(const std::string& ip, const std::string& long_name, std::vector<int> universes) {
  auto n = std::make_shared<ArtNetNode>(ip, long_name.substr(0, 4), long_name);
  for (int u : universes) n->set_devices_uid(u, {});
  return n;
}

class ArtnetSelectionTest : public ::testing::Test {
 protected:
  ~ArtnetSelectionTest() override { switch_backend(false); }
  gui_panels::TestFrame frame_;
  gui_panels::ScopedPresenter presenter_;
  int handler_calls_ = 0;

  std::unique_ptr<ArtnetDeviceDiscSelection> make() {
    auto m = std::make_unique<ArtnetDeviceDiscSelection>(frame_.get());
    m->initialise([this] { ++handler_calls_; });
    return m;
  }
  RdmDmxNetworkBase& iface() { return OmbrixBackend::instance().network()->interface(); }
};

}  // namespace

// Any other interface: the module disables and hides itself.
TEST_F(ArtnetSelectionTest, HiddenUnlessArtNet) {
  switch_backend(false);
  auto m = make();
  m->refresh();
  EXPECT_FALSE(m->enabled());
  EXPECT_FALSE(m->box()->IsShown());
}

// An Art-Net interface that knows no node yet: "No Nodes Found", both
// drop-downs disabled, no universe, and the Network aimed at all nodes.
TEST_F(ArtnetSelectionTest, NoNodesShowsAnEmptyDisabledSelection) {
  switch_backend(true);
  auto m = make();
  m->refresh();
  EXPECT_TRUE(m->box()->IsShown());
  ASSERT_EQ(m->node_box()->GetCount(), 1u);
  EXPECT_EQ(m->node_box()->GetString(0), "No Nodes Found");
  EXPECT_FALSE(m->node_box()->IsEnabled());
  EXPECT_FALSE(m->universe_box()->IsEnabled());
  EXPECT_EQ(m->universe_box()->GetCount(), 0u);
  EXPECT_EQ(m->get_sel_node(), "");
  EXPECT_EQ(m->get_sel_universe(), -1);
}

// A node with two universes offers "All" first (universe -1); one with a
// single universe offers just that. Each choice reaches the Network and the
// panel's handler; "Refresh" calls the handler too. A button the panel took
// away stays away when the module shows itself.
TEST_F(ArtnetSelectionTest, NodeAndUniverseChoicesReachTheNetwork) {
  switch_backend(true);
  g_artnet->nodes_ = {node("10.0.0.5", "Node A", {1, 2}), node("10.0.0.9", "Node B", {3})};
  auto m = make();
  m->disable_btn(false, true);  // as the Device List panel does
  m->refresh();
  finish_line_work(*m);
  EXPECT_FALSE(m->rebuild_button()->IsShown()) << "showing the module brought back the button taken away";
  EXPECT_TRUE(m->refresh_button()->IsShown());
  ASSERT_EQ(m->node_box()->GetCount(), 2u);
  EXPECT_EQ(m->node_box()->GetString(0), "Node A (10.0.0.5)");
  EXPECT_TRUE(m->node_box()->IsEnabled());
  ASSERT_EQ(m->universe_box()->GetCount(), 3u);
  EXPECT_EQ(m->universe_box()->GetString(0), "All");
  EXPECT_EQ(m->get_sel_node(), "10.0.0.5");
  EXPECT_EQ(m->get_sel_universe(), -1);
  EXPECT_EQ(iface().selected_node_ip(), "10.0.0.5");
  EXPECT_EQ(iface().selected_universe(), -1);
  EXPECT_EQ(handler_calls_, 1);

  // The same node object read again is no new choice.
  m->refresh();
  finish_line_work(*m);
  EXPECT_EQ(handler_calls_, 1);

  m->node_box()->SetSelection(1);
  click(m->node_box(), wxEVT_CHOICE);
  finish_line_work(*m);
  ASSERT_EQ(m->universe_box()->GetCount(), 1u);
  EXPECT_EQ(m->universe_box()->GetString(0), "0:0:3") << "universes read as Net:Sub-Net:Universe";
  EXPECT_EQ(iface().selected_node_ip(), "10.0.0.9");
  EXPECT_EQ(iface().selected_universe(), 3);
  EXPECT_EQ(handler_calls_, 2);
  // The panel's own target, for its DMX and its list, whatever another panel chose.
  EXPECT_EQ(m->target(), (ArtNetTarget{"10.0.0.9", 3}));

  click(m->refresh_button(), wxEVT_BUTTON);
  EXPECT_EQ(handler_calls_, 3);

  // A node on Net 1, Sub-Net 2: the whole Port-Address is chosen.
  g_artnet->nodes_ = {node("10.0.0.7", "Node C", {0x120, 0x121})};
  m->refresh();
  finish_line_work(*m);
  ASSERT_EQ(m->universe_box()->GetCount(), 3u);
  EXPECT_EQ(m->universe_box()->GetString(2), "1:2:1");
  m->universe_box()->SetSelection(2);
  click(m->universe_box(), wxEVT_CHOICE);
  finish_line_work(*m);
  EXPECT_EQ(m->get_sel_universe(), 0x121);
  EXPECT_EQ(iface().selected_universe(), 0x121);
  EXPECT_EQ(m->target(), (ArtNetTarget{"10.0.0.7", 0x121}));
}
