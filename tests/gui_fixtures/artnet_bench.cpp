/*
 * Brings up the simulated Art-Net nodes, switches the program to the Engineering build, opens its
 * main window and has the backend create and switch to one Art-Net entry bound to CTL_IP. TearDown
 * undoes these steps, closing the window before restoring the build and stopping the nodes. The
 * remaining helpers read state on two sides: the backend's current network for what the program
 * knows, and the simulator server's inspect callback for what the nodes hold and counted.
 * entry_with and entries read the text of wxChoice drop-downs.
 */
#include "tests/gui_fixtures/artnet_bench.hpp"

#include <wx/choice.h>

#include <algorithm>
#include <cstdlib>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_pane.hpp"

namespace gui_fixtures {

using namespace ombrix;
using namespace std::chrono_literals;

void ArtNetBench::start(const sim::ArtNetSimConfig& config) {
  // GTEST_SKIP only returns from start, so a caller must check IsSkipped before going on.
  if (auto why = test::netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  config_ = config;
  ASSERT_EQ(nodes_.start(CTL_IP, config), "");
  // The edition that offers Art-Net.
  previous_build_ = AppConfig::get_build();
  AppConfig::set_build(BuildType::ENGINEERING);

  auto* f = new MainFrame("OmbrixTool - Art-Net under test", BuildType::ENGINEERING, false);
  frame_ = f;
  presenter_->answer(false);
  set_dlg_presenter(presenter_);
  wxTheApp->SetTopWindow(f);
  f->SetSize(0, 0, 1600, 1000);
  f->Show();
  settle(200ms);

  // The settings a technician with several adapters would give, through
  // the program's own factory, so the entry is named after its address.
  // The interface's I/O thread is started from this thread, which is on the
  // controller's side of the pair: its sockets are there too.
  ::setenv(ArtNetSettings::BIND_ENV, CTL_IP, 1);
  ::setenv(ArtNetSettings::POLL_ENV, DIRECTED_BROADCAST, 1);
  // The environment must be set before update_network_list, which builds the Art-Net entry from
  // it.
  auto& backend = OmbrixBackend::instance();
  // Dropping earlier Art-Net entries leaves exactly one after the rebuild, which the next
  // assertion checks by name.
  backend.factory().forget_artnet_entries();
  backend.update_network_list(false, true, false, false);
  ASSERT_EQ(backend.get_network_name_list(), std::vector<std::string>{std::string("Artnet (") + CTL_IP + ")"});
  // The switch completes later, so the loop below pumps events until it is done and the new
  // network is Art-Net.
  backend.set_network(0);
  ASSERT_TRUE(pump_all_until([&] { return !backend.switching() && backend.network() && backend.network()->is_artnet(); }));
  ASSERT_TRUE(ethernet().is_connected());
  // Answers go through the nodes' thread on a shared, loaded machine.
  ethernet().art_protocol()->set_response_timeout(0.5);
}

void ArtNetBench::TearDown() {
  // The window and its line close first, while the nodes are still served.
  close_window_and_line(frame_);
  OmbrixBackend::instance().factory().forget_artnet_entries();
  ::unsetenv(ArtNetSettings::BIND_ENV);
  ::unsetenv(ArtNetSettings::POLL_ENV);
  AppConfig::set_build(previous_build_);
  nodes_.stop();
}

bool ArtNetBench::nodes_known(std::chrono::seconds limit) {
  auto nwk = network();
  return pump_all_until(
      [&] {
        auto nodes = nwk->get_nodes();
        // A node counts as known once its output ports match its description; TOD port addresses
        // are required only when it does RDM. For example, a node with two ports and rdm false
        // passes as soon as two output addresses are known.
        if (nodes.size() != config_.nodes.size()) return false;
        return std::all_of(nodes.begin(), nodes.end(), [&](const auto& n) {
          // An unknown address records a failure and yields -1, which becomes an out-of-range
          // index that at() rejects by throwing.
          const auto& desc = config_.nodes.at(static_cast<std::size_t>(node_index(n->get_ip_addr())));
          const std::size_t ports = desc.ports.size();
          return n->get_all_output_port_addr().size() == ports && (!desc.rdm || n->get_tod_port_addrs().size() == ports);
        });
      },
      limit);
}

void ArtNetBench::open_panel(int id) {
  ASSERT_TRUE(frame_->ProcessCommand(id));
  ASSERT_TRUE(pump_all_until([&] {
    auto* p = frame_->main_pane()->current_panel();
    // Comparing with the cached panel for this id keeps a previously shown panel from satisfying
    // the wait.
    return p && p == cached_panel_(id) && p->IsShown();
  })) << "panel " << id << " did not open";
  auto* p = dynamic_cast<OmbrixPanel*>(cached_panel_(id));
  // Waits until the panel's line has no work pending.
  ASSERT_TRUE(pump_all_until([&] { return !p->line().busy(); }));
}

wxWindow* ArtNetBench::cached_panel_(int id) { return frame_->main_pane()->cached_panel(id); }

std::shared_ptr<Network> ArtNetBench::network() { return OmbrixBackend::instance().network(); }

Ethernet& ArtNetBench::ethernet() { return dynamic_cast<Ethernet&>(network()->interface()); }

int ArtNetBench::node_index(const std::string& ip) const {
  for (std::size_t i = 0; i < config_.nodes.size(); ++i)
    if (config_.nodes[i].ip == ip) return static_cast<int>(i);
  ADD_FAILURE() << ip << " is no simulated node";
  return -1;
}

int ArtNetBench::monitor_key(const std::string& ip, int port_addr) const {
  // Keys go by the node's position in the configuration, so reordering config_.nodes changes them.
  return sim::ArtNetSimServer::monitor_key(node_index(ip), port_addr);
}

std::vector<Bytes> ArtNetBench::uids_behind(const std::string& ip, int port_addr) {
  return nodes_.server().inspect([&](auto& nodes) {
    std::vector<Bytes> out;
    for (auto& n : nodes) {
      // A node matches only when its Net is the one in the Port-Address; the low byte then picks
      // the line.
      if (n->ip() != ip || port_net(port_addr) != n->desc().net) continue;
      if (auto* line = n->line(port_low_byte(port_addr)))
        for (auto& fx : line->fixtures()) out.emplace_back(fx->uid().begin(), fx->uid().end());
    }
    return out;
  });
}

sim::ArtNetNodeSim::Counters ArtNetBench::counters(const std::string& ip) {
  return nodes_.server().inspect([&](auto& nodes) {
    for (auto& n : nodes)
      if (n->ip() == ip) return n->counters();
    // An address with no simulated node gives zeroed counters.
    return sim::ArtNetNodeSim::Counters{};
  });
}

int entry_with(wxChoice* box, const std::string& part) {
  for (unsigned i = 0; i < box->GetCount(); ++i)
    if (box->GetString(i).utf8_string().find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> entries(wxChoice* box) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

}  // namespace gui_fixtures
