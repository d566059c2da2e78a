// The Art-Net interface against a node no one here wrote: olad (Open
// Lighting Architecture) as an Art-Net node with its dummy RDM responders,
// started by the shared peer script in namespaces of its own. Our side runs
// in the controller namespace the script prints.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <regex>
#include <set>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "platform/process.hpp"
#include "tests/artnet/artnet_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* PEER_NODE_IP = "10.99.0.1";
constexpr const char* PEER_CTL_IP = "10.99.0.2";
constexpr int PEER_UNIVERSE = 1;  // olad's universe, Art-Net universe 1 of the peer's Net and Sub-Net
constexpr uint16_t OLA_DUMMY_MANUFACTURER = 0x7A70;

fs::path peer_script() {
  if (const char* p = std::getenv("OMBRIX_ARTNET_PEER"); p && *p) return p;
  const fs::path src = OMBRIX_SOURCE_DIR;
  for (auto& c : {src / ".." / "shared" / "peers" / "artnet-peer.sh", src / ".." / ".." / "shared" / "peers" / "artnet-peer.sh"})
    if (fs::exists(c)) return fs::weakly_canonical(c);
  return {};
}

platform::ProcessResult run_peer(const fs::path& script, const std::string& action,
                                 const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{"env"};
  for (auto& [k, v] : env) argv.push_back(k + "=" + v);
  argv.insert(argv.end(), {"bash", script.string(), action});
  platform::ProcessOptions o;
  o.timeout = 120s;
  o.merge_stderr = true;
  return platform::run_process(argv, o);
}

// olad as a node for the life of the object. The script's link and
// addresses are fixed, so runs of this suite take turns (a lock file); its
// namespaces and folder get names of this process.
class OladPeer {
 public:
  OladPeer(int net, int sub_net) {
    script_ = peer_script();
    if (script_.empty()) {
      skip_ = "the peer script shared/peers/artnet-peer.sh was not found (set OMBRIX_ARTNET_PEER)";
      return;
    }
    lock_ = ::open("/tmp/ombrix-artnet-peer.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
      skip_ = "cannot take /tmp/ombrix-artnet-peer.lock";
      return;
    }
    remove_stale_netns();
    const std::string base = std::string(NETNS_PREFIX) + std::to_string(getpid()) + "-peer";
    env_ = {{"NODE_NS", base + "-n"},
            {"CTL_NS", base + "-c"},
            {"ARTNET_PEER_DIR", "/tmp/" + base},
            {"ARTNET_PEER_NET", std::to_string(net)},
            {"ARTNET_PEER_SUBNET", std::to_string(sub_net)}};
    auto r = run_peer(script_, "start", env_);
    started_ = true;
    output_ = r.output;
    if (r.exit_code != 0) {
      error_ = "artnet-peer.sh start failed:\n" + r.output;
      return;
    }
    std::smatch m;
    std::string out = r.output;
    if (std::regex_search(out, m, std::regex("UIDS=([^\\n]*)"))) {
      std::istringstream in(m[1].str());
      for (std::string u; in >> u;) {
        u.erase(std::remove(u.begin(), u.end(), ':'), u.end());
        uids_.insert(u);
      }
    }
  }
  ~OladPeer() {
    if (started_) run_peer(script_, "stop", env_);
    if (lock_ >= 0) ::close(lock_);
  }
  const std::string& skip() const { return skip_; }
  const std::string& error() const { return error_; }
  std::string node_ns() const { return env_.at("NODE_NS"); }
  std::string ctl_ns() const { return env_.at("CTL_NS"); }
  const std::set<std::string>& uids() const { return uids_; }

 private:
  fs::path script_;
  int lock_ = -1;
  bool started_ = false;
  std::map<std::string, std::string> env_;
  std::string skip_, error_, output_;
  std::set<std::string> uids_;
};

// What olad's own RDM client reads from one of its responders.
std::string ola_rdm_get(const OladPeer& peer, const std::string& uid, const std::string& pid) {
  platform::ProcessOptions o;
  o.timeout = 30s;
  o.merge_stderr = true;
  std::string colon = uid.substr(0, 4) + ":" + uid.substr(4);
  return platform::run_process({"ip", "netns", "exec", peer.node_ns(), "ola_rdm_get", "-u",
                                std::to_string(PEER_UNIVERSE), "--uid", colon, pid},
                               o)
      .output;
}

}  // namespace

struct PeerAddress {
  int net, sub_net;
};

class OladArtNetNode : public ::testing::TestWithParam<PeerAddress> {};

// Listed node, responders found from its TOD, their DEVICE_INFO and labels
// read, a start address written and read back by olad itself, and DMX levels
// arriving at olad's universe: on Port-Address 0:0:1 and on 1:2:1, where
// every packet must carry the Net and Sub-Net.
TEST_P(OladArtNetNode, ToolTalksToARealNode) {
  if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!fs::exists("/usr/bin/olad") && !fs::exists("/usr/sbin/olad"))
    GTEST_SKIP() << "olad is not installed (Debian packages ola, ola-python; scripts/setup.sh)";
  if (MFR_OMBRIX_ID != OLA_DUMMY_MANUFACTURER)
    GTEST_SKIP() << "olad's dummy responders carry manufacturer ID 0x7a70, this build's fixtures another";
  const auto [net, sub_net] = GetParam();
  const int port_addr = port_address(net, sub_net, PEER_UNIVERSE);
  OladPeer peer(net, sub_net);
  if (!peer.skip().empty()) GTEST_SKIP() << peer.skip();
  ASSERT_TRUE(peer.error().empty()) << peer.error();
  ASSERT_FALSE(peer.uids().empty());

  InNetns ctl(peer.ctl_ns());
  ASSERT_TRUE(ctl.ok());
  auto eth = std::make_shared<Ethernet>(ArtNetSettings{PEER_CTL_IP, ""});
  run_until_complete(eth->activate());
  ASSERT_TRUE(eth->is_connected());
  eth->art_protocol()->set_response_timeout(0.5);  // bounds a hang on a loaded machine
  Network nwk(eth);
  ASSERT_TRUE(pump_until([&] { return nwk.perform_discovery() == static_cast<int>(peer.uids().size()); }, 20s));
  ASSERT_EQ(nwk.get_nodes().size(), 1u);
  auto node = nwk.get_nodes()[0];
  EXPECT_EQ(node->get_ip_addr(), PEER_NODE_IP);
  EXPECT_EQ(node->get_tod_port_addrs(), (std::vector<int>{port_addr}));
  auto universes = nwk.get_node_universes(PEER_NODE_IP);
  EXPECT_NE(std::find(universes.begin(), universes.end(), port_addr), universes.end());
  std::set<std::string> found;
  for (auto& d : nwk.get_devices()) {
    found.insert(d->get_uid_str());
    EXPECT_EQ(d->port_address(), port_addr);
  }
  EXPECT_EQ(found, peer.uids());

  auto device = nwk.get_devices()[0];
  int address = 0;
  run_blocking([&] {
    EXPECT_TRUE(device->get_basic_info());
    EXPECT_GT(device->get_footprint(), 0);
    EXPECT_FALSE(device->get_software_version_label(true).empty());
    EXPECT_FALSE(device->get_device_label(true).empty());
    address = device->get_start_address() == 42 ? 43 : 42;
    EXPECT_TRUE(device->set_start_address(address));
    EXPECT_EQ(device->get_start_address(), address);
  });
  // olad's own client reads the address we wrote.
  EXPECT_NE(ola_rdm_get(peer, device->get_uid_str(), "dmx_start_address").find(std::to_string(address)),
            std::string::npos);

  // The levels go to the universe passed with the send, whatever was selected.
  ASSERT_TRUE(nwk.dmxSend(Bytes{9, 8, 7, 6}, ArtNetTarget{PEER_NODE_IP, port_addr}).ok());
  std::string dmx;
  ASSERT_TRUE(pump_until([&] {
    platform::ProcessOptions o;
    o.timeout = 30s;
    auto r = platform::run_process({"ip", "netns", "exec", peer.node_ns(), "python3", "-c",
                                    "import urllib.request;print(urllib.request.urlopen('http://" +
                                        std::string(PEER_NODE_IP) + ":9090/get_dmx?u=" +
                                        std::to_string(PEER_UNIVERSE) + "').read().decode())"},
                                   o);
    dmx = r.output;
    return dmx.find("[9,8,7,6,0") != std::string::npos;
  }, 20s)) << dmx;
  run_until_complete(eth->deactivate());
}

INSTANTIATE_TEST_SUITE_P(PortAddresses, OladArtNetNode, ::testing::Values(PeerAddress{0, 0}, PeerAddress{1, 2}),
                         [](const auto& info) {
                           return "Net" + std::to_string(info.param.net) + "SubNet" + std::to_string(info.param.sub_net);
                         });
