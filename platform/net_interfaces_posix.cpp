/*
 * Lists IPv4 addresses from getifaddrs and decides which broadcast addresses a bound socket must
 * also listen on. ipv4_interfaces makes one entry per AF_INET record, and
 * broadcast_listen_addresses finds its address through ipv4_interface_of, which enumerates the
 * interfaces again on each call.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/net_interfaces.hpp"

namespace ombrix::platform {

namespace {
std::string text_of(const sockaddr* sa) {
  // A null pointer or a non-IPv4 address, such as a missing netmask, gives an empty string instead
  // of being read as sockaddr_in.
  if (!sa || sa->sa_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN] = {};
  auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) return {};
  return buf;
}
}  // namespace

std::vector<Ipv4Interface> ipv4_interfaces() {
  std::vector<Ipv4Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    Ipv4Interface i;
    i.name = a->ifa_name ? a->ifa_name : "";
    i.address = text_of(a->ifa_addr);
    i.netmask = text_of(a->ifa_netmask);
    // Left empty unless the interface flags broadcast, as for loopback.
    if (a->ifa_flags & IFF_BROADCAST) i.broadcast = text_of(a->ifa_broadaddr);
    i.up = (a->ifa_flags & IFF_UP) != 0;
    i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(i));
  }
  // Freed only after every entry's strings have been copied out of the list.
  freeifaddrs(list);
  return out;
}

std::vector<std::string> broadcast_listen_addresses(const std::string& address) {
  if (address.empty() || address == "0.0.0.0") return {};
  // Loopback and point-to-point links carry no broadcasts.
  auto i = ipv4_interface_of(address);
  if (!i || i->broadcast.empty() || i->broadcast == address) return {};
  return {i->broadcast, "255.255.255.255"};
}

}  // namespace ombrix::platform
