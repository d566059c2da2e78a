#pragma once
// The machine's IPv4 addresses with their netmasks and broadcast addresses,
// so that a chosen bind address can be checked and the broadcasts of its
// network received, and an adapter for Art-Net found without asking the
// host name (which resolves to a loopback address on many Linux systems).

#include <optional>
#include <string>
#include <vector>

namespace ombrix::platform {

struct Ipv4Interface {
  std::string name;       // "eth0", "Ethernet 2"
  std::string address;    // "192.168.1.20"
  std::string netmask;    // "255.255.255.0"
  std::string broadcast;  // "192.168.1.255"; empty when the interface has none (loopback)
  bool up = false;
  bool loopback = false;
  friend bool operator==(const Ipv4Interface&, const Ipv4Interface&) = default;
};

// Every IPv4 address of this computer (one entry per address).
std::vector<Ipv4Interface> ipv4_interfaces();

// The interface that holds `address`, or nothing when no interface of this
// computer has it.
std::optional<Ipv4Interface> ipv4_interface_of(const std::string& address);

// The entries of `all` that can reach Art-Net nodes: up, not loopback, with
// a broadcast address of their network (nodes answer polls on the directed
// broadcast), in the system's order.
std::vector<Ipv4Interface> artnet_adapters(const std::vector<Ipv4Interface>& all);
// The first such adapter of this computer, or nothing when none is connected.
std::optional<Ipv4Interface> default_artnet_adapter();

// Where broadcasts to a socket bound to `address` must be received
// separately: on POSIX systems a socket bound to one address does not get
// the broadcasts of its network, so the network's broadcast address and the
// limited broadcast are listened to as well. Empty where the system delivers
// them to the bound socket itself (Windows), for the wildcard address and for
// addresses on links without broadcasts (loopback).
std::vector<std::string> broadcast_listen_addresses(const std::string& address);

}  // namespace ombrix::platform
