// This computer's IPv4 adapters as the system lists them, and the one
// Art-Net takes by default. The namespace cases need root and make their own
// namespaces; nothing is sent anywhere.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include "platform/net_interfaces.hpp"
#include "tests/support/netns.hpp"

using namespace ombrix;
using platform::Ipv4Interface;

namespace {

bool dotted_quad(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// A namespace of its own with only loopback up: a computer connected to no
// network.
class LoopbackNetns {
 public:
  LoopbackNetns() : name_(std::string(test::NETNS_PREFIX) + std::to_string(getpid()) + "-lo") {
    test::remove_stale_netns();
    for (const auto& args : {std::vector<std::string>{"netns", "add", name_},
                             std::vector<std::string>{"-n", name_, "link", "set", "lo", "up"}}) {
      auto r = test::run_ip(args);
      if (!r.started || r.exit_code != 0) {
        error_ = "ip " + args[0] + " " + args[1] + ": " + r.output + r.error;
        return;
      }
      made_ = true;
    }
  }
  ~LoopbackNetns() {
    if (made_) test::run_ip({"netns", "del", name_});
  }
  LoopbackNetns(const LoopbackNetns&) = delete;
  LoopbackNetns& operator=(const LoopbackNetns&) = delete;
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_, error_;
  bool made_ = false;
};

}  // namespace

// Every entry has a name and dotted addresses; loopback is listed, flagged
// and without broadcast; the default adapter, when there is one, is a
// connected adapter with a broadcast address.
TEST(NetInterfaces, ListsThisComputersAdapters) {
  const auto all = platform::ipv4_interfaces();
  ASSERT_FALSE(all.empty());
  auto lo = std::find_if(all.begin(), all.end(), [](const auto& i) { return i.address == "127.0.0.1"; });
  ASSERT_NE(lo, all.end());
  EXPECT_TRUE(lo->loopback);
  EXPECT_TRUE(lo->up);
  EXPECT_EQ(lo->netmask, "255.0.0.0");
  EXPECT_EQ(lo->broadcast, "");
  for (const auto& i : all) {
    EXPECT_FALSE(i.name.empty());
    EXPECT_TRUE(dotted_quad(i.address)) << i.name << " " << i.address;
    EXPECT_TRUE(dotted_quad(i.netmask)) << i.name << " " << i.netmask;
    EXPECT_TRUE(i.broadcast.empty() || dotted_quad(i.broadcast)) << i.name << " " << i.broadcast;
  }
  if (auto d = platform::default_artnet_adapter()) {
    EXPECT_FALSE(d->loopback);
    EXPECT_TRUE(d->up);
    EXPECT_TRUE(dotted_quad(d->broadcast)) << d->name;
  }
}

// Only adapters that are up, not loopback and have a broadcast address of
// their own network are for Art-Net, in the system's order.
TEST(NetInterfaces, ArtNetAdaptersAreConnectedBroadcastNetworks) {
  const Ipv4Interface lo{"lo", "127.0.0.1", "255.0.0.0", "", true, true};
  const Ipv4Interface down{"eth1", "10.0.0.5", "255.0.0.0", "10.255.255.255", false, false};
  const Ipv4Interface vpn{"vpn0", "10.8.0.2", "255.255.255.255", "10.8.0.2", true, false};
  const Ipv4Interface ptp{"ppp0", "10.9.0.2", "255.255.255.255", "", true, false};
  const Ipv4Interface wifi{"wlan0", "172.16.4.9", "255.255.0.0", "172.16.255.255", true, false};
  const Ipv4Interface wired{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255", true, false};
  EXPECT_EQ(platform::artnet_adapters({lo, down, wifi, vpn, ptp, wired}), (std::vector<Ipv4Interface>{wifi, wired}));
  EXPECT_TRUE(platform::artnet_adapters({lo, down, vpn, ptp}).empty());
}

// In a namespace joined to another by a veth pair, the adapter is listed with
// its mask and broadcast and is the default; in a namespace with only
// loopback there is no default adapter.
TEST(NetInterfaces, AdaptersOfNamespaces) {
  if (auto why = test::netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::NetnsPair pair("10.91.0.1", {"10.91.1.1"});
  ASSERT_TRUE(pair.ok()) << pair.error();
  {
    test::InNetns in(pair.ctl_ns());
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(platform::ipv4_interfaces().size(), 2u) << "loopback and the veth";
    auto d = platform::default_artnet_adapter();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (Ipv4Interface{test::NetnsPair::CTL_LINK, "10.91.0.1", "255.255.0.0", "10.91.255.255", true, false}));
  }
  LoopbackNetns alone;
  ASSERT_EQ(alone.error(), "");
  test::InNetns in(alone.name());
  ASSERT_TRUE(in.ok());
  const auto all = platform::ipv4_interfaces();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].loopback);
  EXPECT_FALSE(platform::default_artnet_adapter());
}
