// The Art-Net interface's receiving side across many datagrams: arbitrary
// poll replies, TOD blocks, RDM answers and anything else from a few
// senders, with polls going out between them, never leave it with a node
// list, TODs or a device list that disagree with one another. A node is
// listed once and never under the controller's own address; a TOD holds each
// UID once; every Port-Address is 15 bits; each TOD UID leads back to a port
// that lists it; the device list holds each UID once, on a node and port
// whose TOD lists it, and a node's or universe's devices are that node's.
//
// The input is read from the front as records: a byte naming the sender
// (POLL instead: a poll goes out, on_poll()), a two-byte big-endian length
// and that many bytes of datagram. The interface is never activated: no
// socket is opened and nothing it would send leaves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"

namespace {

using namespace ombrix;

constexpr uint8_t POLL = 0xFF;
constexpr const char* BIND = "127.0.0.1";
// Three nodes and, last, the controller itself (its own broadcasts come back).
const char* const SENDERS[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", BIND};

// Names the broken promise by its line before stopping.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed on line %d\n", line);
  __builtin_trap();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  Bytes take(size_t n) {
    n = std::min(n, size_ - pos_);
    Bytes b(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return b;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool is_port_address(int pa) { return pa >= 0 && pa <= PORT_ADDRESS_MAX; }

// Every node's TODs, read once: (node, Port-Address) -> UIDs.
using Tods = std::map<std::pair<std::string, int>, std::set<Bytes>>;

Tods read_tods(Ethernet& eth) {
  Tods tods;
  for (auto& node : eth.nodes())
    for (int pa : node->get_tod_port_addrs()) {
      auto tod = node->get_devices_uid_from_port_addr(pa).value_or(std::vector<Bytes>{});
      tods[{node->get_ip_addr(), pa}] = std::set<Bytes>(tod.begin(), tod.end());
    }
  return tods;
}

bool lists(const Tods& tods, const std::string& ip, int port_addr, const Bytes& uid) {
  auto it = tods.find({ip, port_addr});
  return it != tods.end() && it->second.count(uid) == 1;
}

bool is_maker_uid(const Bytes& uid) {
  return uid.size() == SIZE_UID && uid[0] == static_cast<uint8_t>(MFR_OMBRIX_ID >> 8) &&
         uid[1] == static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF);
}

// The nodes, their ports and TODs, and the routes to each TOD's fixtures.
void check_nodes(Ethernet& eth) {
  const Tods tods = read_tods(eth);
  std::set<std::string> ips;
  for (auto& node : eth.nodes()) {
    const auto& ip = node->get_ip_addr();
    check(ip != BIND);
    check(ips.insert(ip).second);
    check(eth.find_node(ip) == node);
    check(node->missed_polls() <= Ethernet::MISSED_POLLS_GONE);

    const auto all_ports = node->get_all_output_port_addr();
    check(std::set<int>(all_ports.begin(), all_ports.end()).size() == all_ports.size());
    for (int pa : all_ports) check(is_port_address(pa));
    for (int b : node->bind_indexes()) {
      check(b >= 1);
      for (int pa : node->get_bind_ports(b))
        check(std::find(all_ports.begin(), all_ports.end(), pa) != all_ports.end());
    }

    const auto tod_ports = node->get_tod_port_addrs();
    check(std::set<int>(tod_ports.begin(), tod_ports.end()).size() == tod_ports.size());
    for (int pa : tod_ports) {
      check(std::find(all_ports.begin(), all_ports.end(), pa) != all_ports.end());
      auto tod = node->get_devices_uid_from_port_addr(pa);
      check(tod.has_value());
      check(std::set<Bytes>(tod->begin(), tod->end()).size() == tod->size());
      for (auto& uid : *tod) {
        check(uid.size() == SIZE_UID);
        // The first node and port listing the fixture: it lists it there.
        auto route = eth.route_of(uid);
        check(route.has_value());
        check(is_port_address(route->universe));
        check(eth.find_node(route->node_ip) != nullptr);
        check(lists(tods, route->node_ip, route->universe, uid));
      }
    }

    auto ports = eth.ports_of({ip, -1});
    check(ports.size() == tod_ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) check(ports[i].node_ip == ip && ports[i].universe == tod_ports[i]);
  }
  std::size_t every_port = 0;
  for (auto& node : eth.nodes()) every_port += node->get_tod_port_addrs().size();
  check(eth.ports_of({}).size() == every_port);
}

// The device list against the TODs it was built from.
void check_devices(Ethernet& eth, int count) {
  const Tods tods = read_tods(eth);
  auto& all = eth.all_devices();
  check(count == static_cast<int>(eth.devices().size()));
  // Nothing is selected: the current list is every device.
  check(eth.devices().size() == all.size());
  std::set<Bytes> uids;
  for (auto& d : all) {
    check(uids.insert(d->get_uid()).second);
    check(is_maker_uid(d->get_uid()));
    check(is_port_address(d->port_address()));
    auto node = eth.find_node(d->node_ip());
    check(node != nullptr);
    check(lists(tods, d->node_ip(), d->port_address(), d->get_uid()));
    check(node->get_device(d->get_uid()) == d);
  }
  // Every fixture of the maker in a TOD is in the list.
  for (auto& [where, tod] : tods)
    for (auto& uid : tod)
      if (is_maker_uid(uid)) check(uids.count(uid) == 1);

  for (auto& node : eth.nodes()) {
    const auto& ip = node->get_ip_addr();
    for (auto& d : eth.devices_for({ip, -1})) check(d->node_ip() == ip);
    for (int pa : node->get_all_output_port_addr()) {
      auto in_universe = eth.devices_for({ip, pa});
      std::set<Device*> seen;
      for (auto& d : in_universe) {
        check(d->node_ip() == ip);
        check(lists(tods, ip, pa, d->get_uid()));
        check(seen.insert(d.get()).second);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto eth = std::make_shared<Ethernet>(ArtNetSettings{BIND, "127.0.0.255"});
  Input in(data, size);
  while (!in.empty()) {
    const uint8_t op = in.byte();
    if (op == POLL) {
      eth->on_poll();
      continue;
    }
    const std::string from = SENDERS[op % std::size(SENDERS)];
    const size_t n = static_cast<size_t>(in.byte()) << 8 | in.byte();
    eth->handle_datagram(in.take(n), UdpAddress{from, 6454});
  }
  eth->keep_dmx_alive();
  check_nodes(*eth);

  const int full = eth->discover_devices(false);
  check_devices(*eth, full);
  // Again with nothing new: the same list.
  std::vector<std::shared_ptr<Device>> before = eth->all_devices();
  const int again = eth->discover_devices(true);
  check(again == full);
  check(eth->all_devices() == before);
  check_devices(*eth, again);
  // After a poll that drops nodes, only the devices of those left remain.
  for (int i = 0; i <= Ethernet::MISSED_POLLS_GONE; ++i) eth->on_poll();
  check(eth->nodes().empty());
  check(eth->discover_devices(true) == 0);
  check(eth->all_devices().empty());
  return 0;
}
