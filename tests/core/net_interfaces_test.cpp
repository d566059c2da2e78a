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
  test::LoopbackNetns alone;
  ASSERT_TRUE(alone.ok()) << alone.error();
  test::InNetns in(alone.name());
  ASSERT_TRUE(in.ok());
  const auto all = platform::ipv4_interfaces();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].loopback);
  EXPECT_FALSE(platform::default_artnet_adapter());
}
