#pragma once
// Where the Art-Net interface listens and where it polls. Empty members take
// the defaults: the computer's own IPv4 address (its host name resolved) and
// the limited broadcast 255.255.255.255. A computer with several adapters
// picks one; tests keep the traffic inside their own network namespaces.

#include <string>

namespace ombrix {

struct ArtNetSettings {
  static constexpr const char* BIND_ENV = "OMBRIX_ARTNET_BIND";
  static constexpr const char* POLL_ENV = "OMBRIX_ARTNET_POLL";

  std::string bind_address;
  std::string poll_address;

  // The environment's values where set, over these.
  ArtNetSettings with_environment() const;
  friend bool operator==(const ArtNetSettings&, const ArtNetSettings&) = default;
};

// True for a dotted-quad IPv4 address.
bool is_ipv4_address(const std::string& text);

}  // namespace ombrix
