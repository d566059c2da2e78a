// Where Art-Net binds and polls when the configuration leaves it open, how
// the RDM wait comes from the configuration and the environment, and what
// the factory offers when no adapter is connected. Adapters are given by the
// tests, never this machine's.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"

using namespace ombrix;
using platform::Ipv4Interface;

namespace {

const Ipv4Interface kLoopback{"lo", "127.0.0.1", "255.0.0.0", "", true, true};
const Ipv4Interface kWired{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255", true, false};
const Ipv4Interface kWiredDown{"eth1", "10.0.0.5", "255.0.0.0", "10.255.255.255", false, false};
const Ipv4Interface kWifi{"wlan0", "172.16.4.9", "255.255.0.0", "172.16.255.255", true, false};
// A VPN as Windows gives it: a /32 whose "broadcast" is its own address.
const Ipv4Interface kVpn{"vpn0", "10.8.0.2", "255.255.255.255", "10.8.0.2", true, false};

ArtNetSettings::AdapterSource adapters(std::vector<Ipv4Interface> list) {
  return [list] { return list; };
}

// Clears the Art-Net variables for the test and after it.
struct CleanEnvironment {
  CleanEnvironment() { clear(); }
  ~CleanEnvironment() { clear(); }
  static void clear() {
    for (const char* v : {ArtNetSettings::BIND_ENV, ArtNetSettings::POLL_ENV, ArtNetSettings::RDM_WAIT_ENV}) ::unsetenv(v);
  }
};

}  // namespace

// Empty addresses come from the first connected adapter that is not
// loopback, the poll going to its network's directed broadcast; what was
// given stays; with no such adapter the addresses stay empty and the problem
// says what to do.
TEST(ArtNetSettingsResolved, FillsTheGapsFromTheAdapters) {
  struct Case {
    const char* what;
    ArtNetSettings given;
    std::vector<Ipv4Interface> adapters;
    std::string bind, poll;
    bool problem;
  };
  const Case cases[] = {
      {"first connected adapter", {}, {kLoopback, kWiredDown, kVpn, kWifi, kWired}, "172.16.4.9", "172.16.255.255", false},
      {"only loopback", {}, {kLoopback}, "", "", true},
      {"no adapter at all", {}, {}, "", "", true},
      {"adapters down or point-to-point", {}, {kLoopback, kWiredDown, kVpn}, "", "", true},
      {"bind given, its network's broadcast", {"192.168.1.20", ""}, {kWifi, kWired}, "192.168.1.20", "192.168.1.255",
       false},
      {"poll given, bind from the adapter", {"", "192.168.1.7"}, {kWired}, "192.168.1.20", "192.168.1.7", false},
      {"bind on no adapter", {"10.123.45.67", ""}, {kWired}, "10.123.45.67", "", true},
      {"bind on loopback has no broadcast", {"127.0.0.1", ""}, {kLoopback, kWired}, "127.0.0.1", "", true},
      {"bind on an adapter that is down", {"10.0.0.5", ""}, {kWiredDown, kWired}, "10.0.0.5", "", true},
  };
  for (const auto& c : cases) {
    auto r = c.given.resolved(adapters(c.adapters));
    EXPECT_EQ(r.bind_address, c.bind) << c.what;
    EXPECT_EQ(r.poll_address, c.poll) << c.what;
    EXPECT_EQ(!r.problem.empty(), c.problem) << c.what << ": " << r.problem;
  }
  EXPECT_EQ(ArtNetSettings{}.resolved(adapters({kLoopback})).problem, ArtNetSettings::NO_ADAPTER);
  const ArtNetSettings stray{"10.123.45.67", ""};
  EXPECT_EQ(stray.resolved(adapters({kWired})).problem,
            "No network adapter of this computer has the address 10.123.45.67 on a connected network: choose an "
            "adapter in Network Configuration.");
}

// Settings with both addresses are taken as they are: no adapter is asked,
// an old problem is cleared, and the RDM wait is carried through.
TEST(ArtNetSettingsResolved, CompleteSettingsAskNoAdapter) {
  int asked = 0;
  ArtNetSettings given{"127.0.0.1", "127.0.0.2", 0.25, "stale"};
  auto r = given.resolved([&] {
    ++asked;
    return std::vector<Ipv4Interface>{};
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(r, (ArtNetSettings{"127.0.0.1", "127.0.0.2", 0.25, ""}));
  EXPECT_EQ(ArtNetSettings{}.resolved(adapters({kWired})).rdm_wait_s, ArtNetSettings::DEFAULT_RDM_WAIT_S);
}

// The environment's wait (seconds) replaces the configured one when it is a
// number in range; anything else is ignored with a warning naming it.
TEST(ArtNetSettingsEnvironment, RdmWait) {
  CleanEnvironment env;
  log::ScopedCapture cap;
  const ArtNetSettings configured{"", "", 0.05};
  EXPECT_EQ(configured.with_environment().rdm_wait_s, 0.05);
  struct Case {
    const char* text;
    double wait;
  } cases[] = {{"0.2", 0.2}, {"2", 2.0}, {"0.005", 0.005}, {"20", 0.05}, {"0.001", 0.05}, {"fast", 0.05}, {"0.1s", 0.05}};
  for (const auto& c : cases) {
    ::setenv(ArtNetSettings::RDM_WAIT_ENV, c.text, 1);
    EXPECT_EQ(configured.with_environment().rdm_wait_s, c.wait) << c.text;
  }
  EXPECT_TRUE(cap.contains("OMBRIX_ARTNET_RDM_WAIT='fast' is not a wait from 0.005 to 2 seconds; waiting 0.05 s for RDM "
                           "answers"));
}

// The configuration's artnet section: addresses as text, the wait in
// seconds; a wait out of range or not a number is logged and the default
// used (a file edited by hand is not validated on reading).
TEST(ArtNetSettingsConfiguration, FromTheArtnetSection) {
  log::ScopedCapture cap;
  struct Case {
    const char* section;
    ArtNetSettings settings;
    bool warned;
  } cases[] = {
      {R"({"bind_address": "192.168.1.20", "poll_address": "192.168.1.255", "rdm_wait": 0.1})",
       {"192.168.1.20", "192.168.1.255", 0.1}, false},
      {R"({"bind_address": "", "poll_address": ""})", {}, false},
      {R"({})", {}, false},
      {R"({"rdm_wait": 1})", {"", "", 1.0}, false},
      {R"({"rdm_wait": 0.001})", {}, true},
      {R"({"rdm_wait": 20})", {}, true},
      {R"({"rdm_wait": "0.1"})", {}, true},
      {R"([1])", {}, false},
  };
  for (const auto& c : cases) {
    cap.sink().clear();
    EXPECT_EQ(OmbrixBackend::artnet_settings_of(Json::parse(c.section)), c.settings) << c.section;
    EXPECT_EQ(cap.contains("The Art-Net RDM wait"), c.warned) << c.section;
  }
  cap.sink().clear();
  OmbrixBackend::artnet_settings_of(Json::parse(R"({"rdm_wait": 20})"));
  EXPECT_TRUE(cap.contains("The Art-Net RDM wait 20 in configs.json is not a number of seconds from 0.005 to 2; "
                           "waiting 0.02 s"));
}

// The factory names the Art-Net entry after the adapter it binds and polls
// that adapter's network; with no adapter connected there is no entry, the
// reason is logged, and the backend's list falls back to the null entry.
TEST(ArtNetSettingsFactory, EntryFollowsTheAdapters) {
  CleanEnvironment env;
  NetworkFactory f;
  f.adapters = adapters({kLoopback, kWired});
  auto entries = f.get_ethernet_nwk_interfaces();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Artnet (192.168.1.20)");
  auto& eth = dynamic_cast<Ethernet&>(entries[0].network->interface());
  EXPECT_EQ(eth.bind_address(), "192.168.1.20");
  EXPECT_EQ(eth.poll_address(), "192.168.1.255");
  f.cleanup();

  log::ScopedCapture cap;
  OmbrixBackend b(std::make_unique<NetworkFactory>());
  b.factory().artnet_settings = [] { return ArtNetSettings{}; };
  b.factory().adapters = adapters({kLoopback});
  b.update_network_list(false, true, false, false);
  EXPECT_EQ(b.get_network_name_list(), std::vector<std::string>{"NO INTERFACE SELECTED"});
  EXPECT_TRUE(cap.contains(std::string("No Art-Net interface: ") + ArtNetSettings::NO_ADAPTER));
}

// Forgetting the Art-Net entry makes the next list build a new one with the
// settings then in force.
TEST(ArtNetSettingsFactory, ForgottenEntryIsMadeAnew) {
  CleanEnvironment env;
  NetworkFactory f;
  f.adapters = adapters({kWired});
  ArtNetSettings stored{"", "", 0.05};
  f.artnet_settings = [&] { return stored; };
  auto first = f.get_ethernet_nwk_interfaces().at(0).network;
  EXPECT_EQ(f.get_ethernet_nwk_interfaces().at(0).network, first) << "cached until forgotten";
  stored.bind_address = "172.16.4.9";
  f.adapters = adapters({kWired, kWifi});
  f.forget_artnet_entries();
  auto second = f.get_ethernet_nwk_interfaces();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].network, first);
  EXPECT_EQ(second[0].name, "Artnet (172.16.4.9)");
  EXPECT_EQ(dynamic_cast<Ethernet&>(second[0].network->interface()).poll_address(), "172.16.255.255");
  f.cleanup();
}
