#include "sim/lib/artnet_cli.hpp"

#include <iostream>

#include "sim/lib/artnet_sim_server.hpp"

namespace ombrix::sim {

void add_artnet_options(CLI::App& app, ArtNetOptions& o) {
  auto* on = app.add_flag("--artnet", o.enabled,
                          "Serve simulated Art-Net nodes (UDP 6454) instead of a widget; their addresses must exist "
                          "on this machine (a network namespace made for them)");
  app.add_option("--node-ip", o.first_ip, "Address of the first node; the next nodes take the following addresses")
      ->needs(on);
  app.add_option("--nodes", o.nodes, "Number of nodes")->check(CLI::Range(1, 1000))->needs(on);
  app.add_option("--universes", o.universes, "Output ports (universes) per node")->check(CLI::Range(1, 4))->needs(on);
  app.add_option("--first-universe", o.first_universe, "Universe (SwOut) of each node's first port")
      ->check(CLI::Range(0, 15))
      ->needs(on);
  app.add_option("--net", o.net, "Net switch of the nodes")->check(CLI::Range(0, 127))->needs(on);
  app.add_option("--subnet", o.subnet, "Sub-Net switch of the nodes")->check(CLI::Range(0, 15))->needs(on);
  app.add_option("--replies", o.replies, "Where polls and TODs are answered: broadcast or unicast")
      ->check(CLI::IsMember({"broadcast", "unicast"}))
      ->needs(on);
}

int serve_artnet(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids, std::uint32_t seed,
                 const FaultSettings& faults, ArtNetSimServer* volatile* serving) {
  ArtNetSimConfig config;
  try {
    if (o.first_ip.empty()) throw std::invalid_argument("--artnet needs --node-ip");
    if (o.first_universe + o.universes > 16) throw std::invalid_argument("the universes must lie within 0..15");
    config.nodes = default_artnet_nodes(o.first_ip, o.nodes, o.universes, fixtures_per_universe, random_uids, seed,
                                        o.first_universe);
    for (auto& n : config.nodes) {
      n.net = static_cast<std::uint8_t>(o.net);
      n.subnet = static_cast<std::uint8_t>(o.subnet);
      for (auto& p : n.ports) {
        auto line_seed = p.line.faults.seed;
        p.line.faults = faults;
        p.line.faults.seed = line_seed;
      }
    }
    config.broadcast_replies = o.replies == "broadcast";
  } catch (const std::exception& e) {
    std::cerr << "ombrix-sim: " << e.what() << "\n";
    return 2;
  }
  ArtNetSimServer server(config);
  if (!server.open()) {
    std::cerr << "ombrix-sim: " << server.error() << "\n";
    return 1;
  }
  std::cout << "ARTNET " << config.nodes.size() << " nodes" << std::endl;
  server.inspect([](auto& nodes) {
    for (auto& n : nodes) {
      auto addrs = n->port_addresses();
      for (std::size_t i = 0; i < addrs.size(); ++i) {
        std::cout << n->ip() << " universe " << addrs[i] << ":";
        for (auto& f : n->desc().ports[i].line.fixtures) std::cout << " " << uid_text(f.uid);
        std::cout << "\n";
      }
    }
    return 0;
  });
  std::cout << "ready" << std::endl;
  if (serving) *serving = &server;
  server.run();
  if (serving) *serving = nullptr;
  return 0;
}

}  // namespace ombrix::sim
