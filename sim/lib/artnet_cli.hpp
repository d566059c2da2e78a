#pragma once
// ombrix-sim --artnet: the options that describe an installation of
// simulated Art-Net nodes and the loop that serves it.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "sim/lib/line_config.hpp"

namespace ombrix::sim {

struct ArtNetOptions {
  bool enabled = false;
  std::string first_ip;
  int nodes = 1;
  int universes = 2;
  int first_universe = 0;
  int net = 0;
  int subnet = 0;
  std::string replies = "broadcast";
};

// Adds --artnet and the options of the nodes to `app`.
void add_artnet_options(CLI::App& app, ArtNetOptions& o);

class ArtNetSimServer;

// Serves the nodes until the server is stopped (`*serving` points to it
// meanwhile, for a signal handler); prints the nodes, their port addresses
// and the fixtures' UIDs, then "ready". The exit code of ombrix-sim.
int serve_artnet(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids, std::uint32_t seed,
                 const FaultSettings& faults, ArtNetSimServer* volatile* serving);

}  // namespace ombrix::sim
