#pragma once
// Simulated Art-Net nodes served from the node side of a namespace pair made
// for them, with the calling thread on the controller's side, where the
// interface under test opens its sockets.

#include <memory>
#include <string>
#include <vector>

#include "sim/lib/artnet_sim_server.hpp"
#include "tests/support/netns.hpp"

namespace ombrix::test {

class SimulatedNodes {
 public:
  SimulatedNodes() = default;
  SimulatedNodes(const SimulatedNodes&) = delete;
  SimulatedNodes& operator=(const SimulatedNodes&) = delete;
  ~SimulatedNodes() { stop(); }

  // The pair, the nodes and the move to the controller's side; empty when
  // all went well, else what failed.
  std::string start(const std::string& ctl_ip, const sim::ArtNetSimConfig& config) {
    std::vector<std::string> ips;
    for (auto& n : config.nodes) ips.push_back(n.ip);
    if (auto e = make_pair(ctl_ip, ips); !e.empty()) return e;
    return serve(config);
  }
  // The two steps apart, for a test that does something in between (a
  // capture on the link before the first packet).
  std::string make_pair(const std::string& ctl_ip, const std::vector<std::string>& node_ips) {
    pair_ = std::make_unique<NetnsPair>(ctl_ip, node_ips);
    return pair_->ok() ? std::string() : pair_->error();
  }
  std::string serve(const sim::ArtNetSimConfig& config) {
    const std::string node_ns = pair_->node_ns();
    sim_ = std::make_unique<sim::ThreadedArtNetSim>(config, [node_ns] { return enter_netns(node_ns); });
    if (!sim_->ok()) return sim_->error();
    in_ctl_ = std::make_unique<InNetns>(pair_->ctl_ns());
    return in_ctl_->ok() ? std::string() : "cannot enter the namespace " + pair_->ctl_ns();
  }
  // The thread back in its own namespace, the nodes stopped, the namespaces
  // removed, in that order.
  void stop() {
    in_ctl_.reset();
    sim_.reset();
    pair_.reset();
  }

  NetnsPair& pair() { return *pair_; }
  sim::ArtNetSimServer& server() { return sim_->server(); }

 private:
  std::unique_ptr<NetnsPair> pair_;
  std::unique_ptr<sim::ThreadedArtNetSim> sim_;
  std::unique_ptr<InNetns> in_ctl_;
};

}  // namespace ombrix::test
