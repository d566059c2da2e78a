#include "platform/net_interfaces.hpp"

namespace ombrix::platform {

std::optional<Ipv4Interface> ipv4_interface_of(const std::string& address) {
  for (auto& i : ipv4_interfaces())
    if (i.address == address) return i;
  return std::nullopt;
}

}  // namespace ombrix::platform
