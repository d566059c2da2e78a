#pragma once
// What the Art-Net panel tests share: simulated nodes in a pair of network
// namespaces made by the test, the Engineering edition's main window, and
// the program's own Art-Net entry switched to, bound on the controller's
// side of the pair. Needs root (the namespaces); skipped otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "tests/gui_fixtures/fixtures_support.hpp"
#include "tests/support/artnet_sim_netns.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_fixtures {

class ArtNetBench : public ::testing::Test {
 protected:
  static constexpr const char* CTL_IP = "10.89.0.1";
  static constexpr const char* FIRST_NODE = "10.89.1.1";
  static constexpr const char* DIRECTED_BROADCAST = "10.89.255.255";

  // The nodes served, the window shown and the Art-Net entry in use; the
  // test is skipped without namespaces.
  void start(const ombrix::sim::ArtNetSimConfig& config);
  void TearDown() override;

  // Until every node has answered the poll with all its universes and the
  // nodes with RDM have told the device table of each.
  bool nodes_known(std::chrono::seconds limit = std::chrono::seconds(30));
  // Chooses a menu entry and waits until its panel is shown and idle.
  void open_panel(int id);
  template <class Panel>
  Panel& panel(int id) {
    return *dynamic_cast<Panel*>(cached_panel_(id));
  }

  std::shared_ptr<ombrix::Network> network();
  ombrix::Ethernet& ethernet();
  ombrix::MainFrame* frame() const { return frame_.get(); }
  ombrix::sim::ArtNetSimServer& server() { return nodes_.server(); }
  const ombrix::sim::ArtNetSimConfig& config() const { return config_; }

  // The node's place in the configuration (its DMX monitor keys go by it).
  int node_index(const std::string& ip) const;
  // The monitor key of one universe (a whole Port-Address) of one node.
  int monitor_key(const std::string& ip, int port_addr) const;
  // The UIDs behind one universe of one node, as the simulator has them.
  std::vector<ombrix::Bytes> uids_behind(const std::string& ip, int port_addr);
  ombrix::sim::ArtNetNodeSim::Counters counters(const std::string& ip);

  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();

 private:
  wxWindow* cached_panel_(int id);

  ombrix::sim::ArtNetSimConfig config_;
  ombrix::test::SimulatedNodes nodes_;
  wxWeakRef<ombrix::MainFrame> frame_;
  ombrix::BuildType previous_build_ = ombrix::BuildType::CUSTOMER;
};

// The entry of a drop-down whose text contains `part`; -1 when none does.
int entry_with(wxChoice* box, const std::string& part);
// Every entry of a drop-down.
std::vector<std::string> entries(wxChoice* box);

}  // namespace gui_fixtures
