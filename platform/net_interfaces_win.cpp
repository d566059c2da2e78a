/*
 * Builds the IPv4 interface list from GetAdaptersAddresses, with one entry per IPv4 unicast
 * address of each adapter. The netmask comes from the prefix length, the broadcast from address
 * and mask, and the adapter's wide friendly name is converted to UTF-8.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/net_interfaces.hpp"

#pragma comment(lib, "iphlpapi.lib")
#pragma comment(lib, "ws2_32.lib")

namespace ombrix::platform {

namespace {
std::string text_of(uint32_t addr_network_order) {
  in_addr a{};
  a.s_addr = addr_network_order;
  char buf[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) return {};
  return buf;
}

std::string narrow(const wchar_t* w) {
  if (!w) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminating zero, so 1 or less means an empty name or a failed conversion; the
  // string is sized without that zero.
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}
}  // namespace

std::vector<Ipv4Interface> ipv4_interfaces() {
  std::vector<Ipv4Interface> out;
  // On ERROR_BUFFER_OVERFLOW the call stores the needed size in size, and the loop retries up to
  // three times in case adapters change between calls.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      auto* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      uint32_t addr = reinterpret_cast<sockaddr_in*>(sa)->sin_addr.s_addr;
      uint32_t mask = 0;
      ConvertLengthToIpv4Mask(u->OnLinkPrefixLength, reinterpret_cast<PULONG>(&mask));
      Ipv4Interface i;
      i.name = narrow(a->FriendlyName);
      i.address = text_of(addr);
      i.netmask = text_of(mask);
      i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      if (!i.loopback) i.broadcast = text_of(addr | ~mask);
      i.up = a->OperStatus == IfOperStatusUp;
      out.push_back(std::move(i));
    }
  }
  return out;
}

// Windows delivers the broadcasts of a network to a socket bound to one of
// its addresses; nothing more to listen to.
std::vector<std::string> broadcast_listen_addresses(const std::string&) { return {}; }

}  // namespace ombrix::platform
