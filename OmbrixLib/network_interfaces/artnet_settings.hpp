#pragma once
// Where the Art-Net interface listens and polls, and how long it waits for an
// RDM answer. Empty addresses take the defaults: the first connected network
// adapter and the directed broadcast of its network (nodes answer there). A
// computer with several adapters picks one in the Network Configuration
// panel; tests keep the traffic inside their own network namespaces.

#include <functional>
#include <string>
#include <vector>

#include "platform/net_interfaces.hpp"

namespace ombrix {

struct ArtNetSettings {
  static constexpr const char* BIND_ENV = "OMBRIX_ARTNET_BIND";
  static constexpr const char* POLL_ENV = "OMBRIX_ARTNET_POLL";
  // Seconds, as in the configuration.
  static constexpr const char* RDM_WAIT_ENV = "OMBRIX_ARTNET_RDM_WAIT";

  // The RDM line gives a fixture about 3 ms to answer and the node adds its
  // own handling and the network's delay: 20 ms suits a quiet network, busy
  // nodes and switches need more. Below 5 ms no node could answer; beyond
  // two seconds a missing fixture would stall every command sent to it.
  static constexpr double DEFAULT_RDM_WAIT_S = 0.02;
  static constexpr double MIN_RDM_WAIT_S = 0.005;
  static constexpr double MAX_RDM_WAIT_S = 2.0;
  static constexpr bool valid_rdm_wait(double seconds) {
    return seconds >= MIN_RDM_WAIT_S && seconds <= MAX_RDM_WAIT_S;
  }

  static constexpr const char* NO_ADAPTER =
      "No network adapter is connected with an IPv4 address: connect this computer to the lighting network, "
      "then press Refresh in Network Configuration.";

  std::string bind_address;
  std::string poll_address;
  double rdm_wait_s = DEFAULT_RDM_WAIT_S;
  // Why Art-Net cannot work with these settings, for the user; empty when it
  // can. Set by resolved().
  std::string problem;

  // The environment's values where set, over these. A wait out of range is
  // ignored with a warning.
  ArtNetSettings with_environment() const;

  using AdapterSource = std::function<std::vector<platform::Ipv4Interface>()>;
  // The addresses to use: an empty bind address becomes the first connected
  // adapter's (platform::artnet_adapters), an empty poll address the directed
  // broadcast of the bind address's network. When that cannot be done the
  // addresses stay empty and `problem` says why. Settings with both
  // addresses are returned as they are, without asking `adapters`.
  ArtNetSettings resolved(const AdapterSource& adapters = platform::ipv4_interfaces) const;

  friend bool operator==(const ArtNetSettings&, const ArtNetSettings&) = default;
};

// True for a dotted-quad IPv4 address.
bool is_ipv4_address(const std::string& text);

}  // namespace ombrix
