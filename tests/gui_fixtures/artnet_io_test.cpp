// The Art-Net interface under the panels, against four simulated nodes in
// network namespaces made by the test: DMX and RDM go on while the GUI
// thread sits in a modal box, each panel's frames reach its own node and
// universe only, and the Network Configuration panel shows what the nodes
// say of themselves and has them flush a device table. Every check reads
// the simulator's side: what the nodes received and put on their lines.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/pids/standard_pids.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/functionality/artnet_node_details.hpp"
#include "tests/gui_fixtures/artnet_bench.hpp"
#include "ui/application/chase_gradient_pane.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/settings/configuration.hpp"

using namespace ombrix;
using namespace gui_fixtures;
using namespace std::chrono_literals;

namespace {

// DEVICE_INFO asked of one fixture over and over on a thread of its own, as
// a panel's worker does while the user works elsewhere; one transaction
// each, no retries, so a single lost answer shows.
class GetLoop {
 public:
  explicit GetLoop(std::shared_ptr<Device> fixture) {
    run_ = std::async(std::launch::async, [this, fixture] {
      const Bytes uid = fixture->get_uid();
      while (!stop_) {
        auto r = fixture->engine().get_command(uid, StandardPIDs::E120_DEVICE_INFO, {});
        ++(r.ok() && r.value && r.value->size() == 19 ? answered_ : failed_);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~GetLoop() { finish(); }
  void finish() {
    stop_ = true;
    if (run_.valid()) run_.get();
  }
  int answered() const { return answered_; }
  int failed() const { return failed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0}, failed_{0};
  std::future<void> run_;
};

class ArtNetIoTest : public ArtNetBench {
 protected:
  // A and C plain; B on Net 1, Sub-Net 2; C's names with stale bytes after
  // them; D without RDM. Two universes of two fixtures each.
  static constexpr const char* A = "10.89.1.1";
  static constexpr const char* B = "10.89.1.2";
  static constexpr const char* C = "10.89.1.3";
  static constexpr const char* D = "10.89.1.4";

  void SetUp() override {
    sim::ArtNetSimConfig config;
    config.nodes = sim::default_artnet_nodes(FIRST_NODE, 4, 2, 2, true, 7373);
    config.nodes[1].net = 1;
    config.nodes[1].subnet = 2;
    config.nodes[2].name_junk = true;
    config.nodes[3].rdm = false;
    start(config);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(nodes_known()) << "the nodes did not all answer with their device tables";
  }

  static const MENU_ITEM_INFO& ids() { return MENU_ITEM_INFO::get(); }
  DmxUtilityPane& dmx_utility() { return panel<DmxUtilityPane>(ids().ID_APP_DMXUTILITY); }
  FixtureListPane& fixture_list() { return panel<FixtureListPane>(ids().ID_APP_FIXLIST); }
  ConfigurationPane& configuration() { return panel<ConfigurationPane>(ids().ID_OMB_CFG); }

  // The user picks a node by its address and one of its universes by its
  // text in a panel's selection.
  void choose_target(ArtnetDeviceDiscSelection& selection, const std::string& ip, const std::string& universe) {
    const int node = entry_with(selection.node_box(), "(" + ip + ")");
    ASSERT_NE(node, -1) << ip;
    choose(selection.node_box(), node);
    const int u = selection.universe_box()->FindString(universe);
    ASSERT_NE(u, wxNOT_FOUND) << universe;
    choose(selection.universe_box(), u);
  }

  // A chase started from the DMX utility panel's own fields and button.
  void start_chase(const std::string& delay) {
    auto& pane = dmx_utility();
    choose(pane.feature_choice(), CHASE_GRAD);
    auto* chase = pane.chase_view();
    chase->field(LabelStr::DMX_LEVEL)->ChangeValue("200");
    chase->field(LabelStr::NO_OF_LOOPS)->ChangeValue("1000");
    chase->field(LabelStr::DELAY)->ChangeValue(delay);
    chase->field(LabelStr::CHANNEL_COUNT)->ChangeValue("512");
    click(chase->start_button(), wxEVT_BUTTON);
    ASSERT_EQ(chase->start_button()->GetLabel(), "Stop");
  }
  void stop_chase() {
    auto* chase = dmx_utility().chase_view();
    click(chase->start_button(), wxEVT_BUTTON);
    ASSERT_TRUE(pump_all_until([&] { return chase->start_button()->GetLabel() == "Start" && !dmx_utility().line().busy(); }));
  }

  // A fixture behind `ip`'s universe `port_addr`, as an object of the test's
  // own, once the interface knows where it is.
  std::shared_ptr<Device> fixture_behind(const std::string& ip, int port_addr) {
    auto uids = uids_behind(ip, port_addr);
    EXPECT_FALSE(uids.empty());
    if (uids.empty()) return nullptr;
    auto fx = fixture_side(*network(), uids.front());
    EXPECT_TRUE(pump_all_until([&] { return ethernet().route_of(uids.front()).has_value(); }));
    return fx;
  }

  std::uint64_t frames_at(const std::string& ip, int port_addr) {
    return server().monitor().count(monitor_key(ip, port_addr));
  }
};

// A node's universes as whole Port-Addresses.
std::vector<int> universes_of(const sim::ArtNetNodeDesc& node) {
  std::vector<int> out;
  for (const auto& p : node.ports) out.push_back(port_address(node.net, node.subnet, p.universe));
  return out;
}

}  // namespace

// A chase from the DMX utility panel and RDM GETs from a worker go on at
// their pace while the GUI thread sits in a modal box for 2 s: the node gets
// a frame every chase step throughout, none held back and sent in a burst
// afterwards, and every GET is answered. (With the network I/O on the GUI
// loop, nothing went out while the box was open.)
TEST_F(ArtNetIoTest, ChaseAndRdmGoOnWhileAModalBoxIsOpen) {
  constexpr double STEP_S = 0.1;
  const int universe = port_address(0, 0, 0);
  open_panel(ids().ID_APP_DMXUTILITY);
  ASSERT_NO_FATAL_FAILURE(choose_target(dmx_utility().artnet_selection(), A, "0:0:0"));
  ASSERT_NO_FATAL_FAILURE(start_chase(fmt::format("{}", STEP_S)));
  ASSERT_TRUE(pump_all_until([&] { return frames_at(A, universe) >= 5; })) << "the chase does not reach the node";

  auto fx = fixture_behind(A, port_address(0, 0, 1));
  ASSERT_TRUE(fx);
  GetLoop gets(fx);
  ASSERT_TRUE(pump_all_until([&] { return gets.answered() >= 3 || gets.failed() > 0; }));

  wxDialog box(frame(), wxID_ANY, "Please confirm");
  new wxStaticText(&box, wxID_ANY, "A box that waits for the user, closed by a timer after 2 s.");
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { box.EndModal(wxID_OK); });
  const std::uint64_t frames_before = frames_at(A, universe);
  const int gets_before = gets.answered();
  const auto opened = std::chrono::steady_clock::now();
  closer.StartOnce(2000);
  ASSERT_EQ(box.ShowModal(), wxID_OK);
  const double open_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  const std::uint64_t frames_during = frames_at(A, universe) - frames_before;
  const int gets_during = gets.answered() - gets_before;
  ASSERT_GE(open_s, 1.9);

  // The first frame after the box, to measure the gap that ends with it.
  ASSERT_TRUE(pump_all_until([&] { return frames_at(A, universe) > frames_before + frames_during; }));
  gets.finish();
  ASSERT_NO_FATAL_FAILURE(stop_chase());

  EXPECT_GE(frames_during, static_cast<std::uint64_t>(open_s / STEP_S / 2)) << "frames while the box was open";
  auto frames = server().monitor().frames(monitor_key(A, universe), frames_before - 1);
  frames.resize(std::min<std::size_t>(frames.size(), frames_during + 2));
  ASSERT_GE(frames.size(), 2u);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_LT(frames[i].t_s - frames[i - 1].t_s, 4 * STEP_S) << "gap before frame " << frames[i].seq;
    if (i >= 2)
      EXPECT_GE(frames[i].t_s - frames[i - 2].t_s, STEP_S) << "three frames in one step up to " << frames[i].seq;
  }
  EXPECT_EQ(gets.failed(), 0) << gets.answered() << " GETs answered";
  EXPECT_GE(gets_during, 5) << "GETs answered while the box was open";
  EXPECT_TRUE(presenter_->boxes().empty()) << presenter_->boxes().front();
}

// The Device List panel chooses node A, universe 0:0:1, and the DMX utility
// panel node B (Net 1, Sub-Net 2), universe 1:2:1, which its drop-down
// shows as such; the interface's own selection is then B's. The DMX utility
// panel runs a chase; the Device List panel sends no DMX itself, so a frame
// sender aimed by its selection, as the DMX utility panel aims its own,
// sends there; RDM GETs go to a fixture on node C meanwhile. Each stream
// arrives at its own node and universe, and nothing at any other.
TEST_F(ArtNetIoTest, EachPanelsFramesReachItsOwnNodeAndUniverseOnly) {
  open_panel(ids().ID_APP_FIXLIST);
  auto& list_selection = fixture_list().artnet_selection();
  const int b_node = entry_with(list_selection.node_box(), std::string("(") + B + ")");
  ASSERT_NE(b_node, -1);
  choose(list_selection.node_box(), b_node);
  EXPECT_EQ(entries(list_selection.universe_box()), (std::vector<std::string>{"All", "1:2:0", "1:2:1"}));
  ASSERT_NO_FATAL_FAILURE(choose_target(list_selection, A, "0:0:1"));
  const ArtNetTarget list_target{A, port_address(0, 0, 1)};
  ASSERT_EQ(list_selection.target(), list_target);

  open_panel(ids().ID_APP_DMXUTILITY);
  auto& dmx_selection = dmx_utility().artnet_selection();
  ASSERT_NO_FATAL_FAILURE(choose_target(dmx_selection, B, "1:2:1"));
  EXPECT_EQ(entries(dmx_selection.universe_box()), (std::vector<std::string>{"All", "1:2:0", "1:2:1"}));
  const ArtNetTarget dmx_target{B, port_address(1, 2, 1)};
  ASSERT_EQ(dmx_selection.target(), dmx_target);
  ASSERT_TRUE(pump_all_until([&] { return !dmx_utility().line().busy() && ethernet().selection() == dmx_target; }));
  EXPECT_EQ(dmx_utility().sender().target(), dmx_target);

  std::map<std::string, sim::ArtNetNodeSim::Counters> before;
  for (const char* ip : {A, B, C, D}) before[ip] = counters(ip);

  ASSERT_NO_FATAL_FAILURE(start_chase("0.05"));
  auto fx = fixture_behind(C, port_address(0, 0, 1));
  ASSERT_TRUE(fx);
  GetLoop gets(fx);
  DmxFrameSender list_sender([] { return OmbrixBackend::instance().network(); }, "DeviceListFrames");
  list_sender.set_target(list_selection.target());
  constexpr int LIST_FRAMES = 20;
  auto sent = std::async(std::launch::async, [&] {
    int ok = 0;
    for (int i = 0; i < LIST_FRAMES; ++i) ok += list_sender.send(DmxFrame::full(Bytes(512, 0x5A))).ok();
    return ok;
  });
  ASSERT_TRUE(pump_all_until([&] {
    return sent.wait_for(0s) == std::future_status::ready && frames_at(B, dmx_target.universe) >= 20 &&
           gets.answered() >= 10;
  }));
  gets.finish();
  ASSERT_NO_FATAL_FAILURE(stop_chase());
  EXPECT_EQ(sent.get(), LIST_FRAMES);
  settle(300ms);  // frames under way arrive

  const Bytes list_slots(512, 0x5A);
  std::size_t list_frames = 0, chase_frames = 0;
  for (const auto& node : config().nodes) {
    for (int pa : universes_of(node)) {
      SCOPED_TRACE(node.ip + " universe " + port_address_text(pa));
      const ArtNetTarget here{node.ip, pa};
      const auto frames = server().monitor().frames(monitor_key(node.ip, pa));
      auto count = [&](auto is) { return std::count_if(frames.begin(), frames.end(), is); };
      if (here == list_target) {
        list_frames = frames.size();
        EXPECT_EQ(count([&](auto& f) { return Bytes(f.frame.begin() + 1, f.frame.end()) != list_slots; }), 0)
            << "frames other than the Device List's";
      } else if (here == dmx_target) {
        chase_frames = frames.size();
        EXPECT_EQ(count([](auto& f) { return std::count(f.frame.begin() + 1, f.frame.end(), 200) != 1; }), 0)
            << "frames other than chase steps (one slot lit)";
      } else {
        EXPECT_TRUE(frames.empty()) << frames.size() << " frames arrived here";
      }
    }
  }
  EXPECT_GE(list_frames, static_cast<std::size_t>(LIST_FRAMES));
  EXPECT_GE(chase_frames, 20u);
  for (const char* ip : {A, B, C})
    EXPECT_EQ(counters(ip).ignored, before[ip].ignored) << ip << " was sent what it has no port for";
  EXPECT_EQ(gets.failed(), 0);
  EXPECT_EQ(counters(C).rdm - before[C].rdm, gets.answered()) << "each GET went to C once";
  for (const char* ip : {A, B, D}) EXPECT_EQ(counters(ip).rdm, before[ip].rdm) << ip;
}

// The Network Configuration panel lists every node with what it says of
// itself: names without the stale bytes behind them, address, MAC,
// firmware, its universes as Net:Sub-Net:Universe, whether it does RDM and
// its latest report, which Refresh reads again. Flush has the chosen node
// (and no other) flush the chosen universe's device table.
TEST_F(ArtNetIoTest, NodeDetailsAndFlush) {
  open_panel(ids().ID_OMB_CFG);
  // Where the user ticked Ethernet to reach the Art-Net entry.
  auto* ethernet_kind = configuration().selection().kind_box(NetworkSelectionCtrl::ETHERNET);
  if (!ethernet_kind->GetValue()) flip(ethernet_kind);
  ASSERT_TRUE(network()->is_artnet());
  auto& nodes = configuration().nodes();
  ASSERT_TRUE(nodes.box()->IsShown());
  click(nodes.refresh_button(), wxEVT_BUTTON);
  auto rows = nodes.rows();
  ASSERT_EQ(rows.size(), config().nodes.size());

  using Col = ArtNetNodeDetails::Column;
  const std::regex report(R"(#0001 \[(\d+)\] Power On Tests successful)");
  auto report_count = [&](const std::string& ip) {
    for (const auto& row : nodes.rows()) {
      std::smatch m;
      if (row[Col::IP] == ip && std::regex_match(row[Col::NODE_REPORT], m, report)) return std::stoi(m[1]);
    }
    return -1;
  };
  for (const auto& desc : config().nodes) {
    SCOPED_TRACE(desc.ip);
    auto row = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r[Col::IP] == desc.ip; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)[Col::SHORT_NAME], desc.short_name);
    EXPECT_EQ((*row)[Col::LONG_NAME], desc.long_name);
    const auto mac = server().inspect([&](auto& sims) {
      for (auto& n : sims)
        if (n->ip() == desc.ip) return n->mac();
      return std::array<std::uint8_t, 6>{};
    });
    EXPECT_EQ((*row)[Col::MAC], fmt::format("{:02x}", fmt::join(mac, ":")));
    EXPECT_EQ((*row)[Col::FIRMWARE], "1.0");
    EXPECT_EQ((*row)[Col::RDM], desc.rdm ? "Yes" : "No");
    std::vector<std::string> universes;
    for (int pa : universes_of(desc)) universes.push_back(port_address_text(pa));
    EXPECT_EQ((*row)[Col::UNIVERSES], fmt::format("{}", fmt::join(universes, ", ")));
    EXPECT_GE(report_count(desc.ip), 0) << (*row)[Col::NODE_REPORT];
  }

  // The reports count the polls: after the next poll, Refresh shows a later one.
  const int first_report = report_count(A);
  const int polls = counters(A).polls;
  ASSERT_TRUE(pump_all_until([&] { return counters(A).polls > polls; }, 10s));
  settle(200ms);
  click(nodes.refresh_button(), wxEVT_BUTTON);
  EXPECT_GT(report_count(A), first_report);

  // Flush on B's second universe: B alone gets the TOD control, for its
  // whole Port-Address (another Net would be ignored).
  const auto shown = nodes.rows();
  const long b_row = std::find_if(shown.begin(), shown.end(), [](auto& r) { return r[Col::IP] == B; }) - shown.begin();
  select_row(nodes.node_list(), b_row);
  ASSERT_EQ(entries(nodes.universe_box()), (std::vector<std::string>{"1:2:0", "1:2:1"}));
  choose(nodes.universe_box(), 1);
  std::map<std::string, int> flushes;
  for (const auto& desc : config().nodes) flushes[desc.ip] = counters(desc.ip).tod_controls;
  click(nodes.flush_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return counters(B).tod_controls > flushes[B]; }, 10s)) << nodes.status();
  settle(300ms);
  for (const auto& desc : config().nodes)
    EXPECT_EQ(counters(desc.ip).tod_controls, flushes[desc.ip] + (desc.ip == B)) << desc.ip;
  EXPECT_EQ(nodes.status().rfind("Flush sent to", 0), 0u) << nodes.status();
  EXPECT_NE(nodes.status().find("1:2:1"), std::string::npos) << nodes.status();
  EXPECT_TRUE(nodes.flush_button()->IsEnabled());
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "configuration_artnet_nodes.png");

  // Off Art-Net the module goes.
  auto& backend = OmbrixBackend::instance();
  backend.update_network_list(false, false, false, false);
  backend.set_network(0);
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching(); }));
  EXPECT_TRUE(pump_all_until([&] { return !nodes.box()->IsShown(); }, 5s));
}
