#pragma once
// Where Art-Net DMX goes: a node and one of its universes (a 15-bit
// Port-Address), as a panel's node and universe selection shows them. Each
// send carries its own target, so two panels with different selections, and
// RDM to a third node, never redirect one another's frames.

#include <string>

namespace ombrix {

struct ArtNetTarget {
  static constexpr const char* ALL_NODES_IP = "255.255.255.255";

  std::string node_ip;  // "" or ALL_NODES_IP: no node chosen
  int universe = -1;    // Port-Address; -1: every universe of the node

  bool all_nodes() const { return node_ip.empty() || node_ip == ALL_NODES_IP; }
  friend bool operator==(const ArtNetTarget&, const ArtNetTarget&) = default;
};

}  // namespace ombrix
