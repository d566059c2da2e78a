#pragma once
// ombrix-sim --artnet: the options that describe an installation of
// simulated Art-Net nodes and the loop that serves it.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/lib/artnet_sim_server.hpp"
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
  // How single nodes misbehave. NODES is "all" or node numbers from 1 in
  // start order ("2", "1,3", "2-4"); a value without "@NODES" is for all.
  std::vector<std::string> rdm_delay_ms;   // MS[@NODES]
  std::vector<std::string> dmx_timeout_s;  // S[@NODES]
  std::string no_rdm;                      // NODES
  std::string name_junk;                   // NODES
  std::string invalid_utf8_names;          // NODES
  std::string tod_interleave;              // NODES
  std::string monitor;  // the side channel's socket path (ombrix-sim --monitor)
};

// Adds --artnet and the options of the nodes to `app`.
void add_artnet_options(CLI::App& app, ArtNetOptions& o);

// The installation the options describe; std::invalid_argument naming the
// option at fault.
ArtNetSimConfig artnet_sim_config(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids,
                                  std::uint32_t seed, const FaultSettings& faults);

// Serves the nodes until the server is stopped (`*serving` points to it
// meanwhile, for a signal handler); prints the nodes, their port addresses
// and the fixtures' UIDs, then "ready". The exit code of ombrix-sim.
int serve_artnet(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids, std::uint32_t seed,
                 const FaultSettings& faults, ArtNetSimServer* volatile* serving);

}  // namespace ombrix::sim
