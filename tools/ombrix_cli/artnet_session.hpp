#pragma once
// ombrix-cli --type artnet: opens the Art-Net interface on the address asked
// for, waits for the nodes' replies and TODs, and finds which node and
// universe a fixture is behind.

#include <optional>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"

namespace ombrix::cli {

struct ArtNetOptions {
  std::string bind;   // empty: OMBRIX_ARTNET_BIND, else the computer's own address
  std::string poll;   // empty: OMBRIX_ARTNET_POLL, else 255.255.255.255
  std::string node;   // empty: every node
  int universe = -1;  // -1: every universe of the node
  double wait = 3.0;  // longest wait for the nodes (one poll period)
  double rdm_wait = ArtRDM::RESPONSE_TIMEOUT_SEC;  // wait for each RDM answer
};

// Adds --bind, --poll, --node, --universe, --wait and --rdm-wait to `app`.
void add_artnet_options(CLI::App& app, ArtNetOptions& t);
// The values of those options as given on `app` (for subcommands that see
// only the application).
ArtNetOptions artnet_options_of(CLI::App& app);

// The activated Art-Net interface once the nodes have answered (the node
// asked for, with its TODs; or every node that answered within the wait, the
// replies having settled); nothing with `error` set when the endpoint cannot
// be opened or the node asked for never answered.
std::shared_ptr<Network> open_artnet(const ArtNetOptions& t, std::string& error);

// Node IP and port address of the TOD that lists `uid`; nothing when no TOD does.
std::optional<std::pair<std::string, int>> locate_fixture(Ethernet& eth, const Bytes& uid);

// Where commands to `uid` go: --node/--universe when given, else the TOD that
// lists it. Nothing with `error` set when it cannot be told.
std::optional<std::pair<std::string, int>> route_to(Ethernet& eth, const ArtNetOptions& t, const Bytes& uid,
                                                    std::string& error);

// Lets the send task put out what is still queued (DMX frames, RDM), then deactivates.
void close_artnet(Network& network);

}  // namespace ombrix::cli
