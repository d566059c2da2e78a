#include "platform/net_interfaces.hpp"

namespace ombrix::platform {

std::optional<Ipv4Interface> ipv4_interface_of(const std::string& address) {
  for (auto& i : ipv4_interfaces())
    if (i.address == address) return i;
  return std::nullopt;
}

std::vector<Ipv4Interface> artnet_adapters(const std::vector<Ipv4Interface>& all) {
  std::vector<Ipv4Interface> out;
  // A point-to-point link (a VPN) has no network to broadcast to; Windows
  // gives it its own address as broadcast.
  for (const auto& i : all)
    if (i.up && !i.loopback && !i.address.empty() && !i.broadcast.empty() && i.broadcast != i.address)
      out.push_back(i);
  return out;
}

std::optional<Ipv4Interface> default_artnet_adapter() {
  auto usable = artnet_adapters(ipv4_interfaces());
  if (usable.empty()) return std::nullopt;
  return usable.front();
}

}  // namespace ombrix::platform
