// The Art-Net interface against simulated nodes in a pair of network
// namespaces made by the test (nodes on one side of a veth pair, the
// controller on the other): the whole road from the poll to RDM reads and
// writes checked on the simulated fixtures, and DMX levels arriving; then the
// same exchange captured on the link and dissected by tshark.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "platform/process.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "tests/artnet/artnet_test_support.hpp"
#include "tests/sim/child_process.hpp"
#include "tests/support/artnet_sim_netns.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* SIM_CTL_IP = "10.88.0.1";
constexpr const char* SIM_FIRST_NODE = "10.88.1.1";
constexpr const char* DIRECTED_BROADCAST = "10.88.255.255";
// Answers go through the loop of a shared, loaded machine: the tests give
// them more time than the 20 ms of the product (the scripted-node suite
// checks that default on a node that stays silent).
constexpr double TEST_RESPONSE_TIMEOUT = 0.5;

class ArtNetSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (eth_) run_until_complete(eth_->deactivate());
    eth_.reset();
    nodes_.stop();
  }

  void start(int nodes, int universes, int fixtures, const std::string& poll = "",
             bool broadcast_replies = true) {
    sim::ArtNetSimConfig config;
    config.nodes = sim::default_artnet_nodes(SIM_FIRST_NODE, nodes, universes, fixtures, true, 4242);
    config.broadcast_replies = broadcast_replies;
    ASSERT_EQ(nodes_.start(SIM_CTL_IP, config), "");
    eth_ = std::make_shared<Ethernet>(ArtNetSettings{SIM_CTL_IP, poll});
    run_until_complete(eth_->activate());
    ASSERT_TRUE(eth_->is_connected());
    eth_->art_protocol()->set_response_timeout(TEST_RESPONSE_TIMEOUT);
    expected_devices_ = nodes * universes * fixtures;
  }

  // Discovery until every simulated fixture is listed (TODs arrive after the poll).
  bool all_listed(Network& nwk) {
    return pump_until([&] { return nwk.perform_discovery() == expected_devices_; }, 20s);
  }

  template <class F>
  auto on_sim(F&& f) {
    return nodes_.server().inspect(std::forward<F>(f));
  }

  SimulatedNodes nodes_;
  std::shared_ptr<Ethernet> eth_;
  int expected_devices_ = 0;
};

sim::SimFixture* fixture_of(std::vector<std::unique_ptr<sim::ArtNetNodeSim>>& nodes, const Bytes& uid) {
  sim::Uid u{};
  std::copy(uid.begin(), uid.end(), u.begin());
  for (auto& n : nodes)
    if (auto* f = n->find(u)) return f;
  return nullptr;
}

}  // namespace

// Nodes found by the default limited-broadcast poll; every fixture listed
// from the TODs; reads match the simulated fixtures, writes reach them, and
// DMX to one node and universe reaches that line only.
TEST_F(ArtNetSimTest, WholeRoadOnSimulatedNodes) {
  start(3, 2, 4);
  Network nwk(eth_);
  ASSERT_TRUE(all_listed(nwk));
  auto nodes = nwk.get_nodes();
  ASSERT_EQ(nodes.size(), 3u);
  std::set<std::string> ips;
  for (auto& n : nodes) {
    ips.insert(n->get_ip_addr());
    EXPECT_EQ(n->get_all_output_port_addr(), (std::vector<int>{0, 1}));
    EXPECT_EQ(n->get_name_with_ip().find("Ombrix simulated Art-Net node"), 0u);
  }
  EXPECT_EQ(ips, (std::set<std::string>{"10.88.1.1", "10.88.1.2", "10.88.1.3"}));
  pump_until([&] { return nodes[0]->remote_prog_supported(); }, 5s);
  EXPECT_TRUE(nodes[0]->remote_prog_supported()) << "the IP-programming enquiry was answered";

  nwk.set_node_ip("10.88.1.2");
  nwk.set_universe("1");
  ASSERT_EQ(nwk.get_devices().size(), 4u);
  auto device = nwk.get_devices()[2];
  EXPECT_EQ(device->node_ip(), "10.88.1.2");
  EXPECT_EQ(device->port_address(), 1);
  auto [want_label, want_address] = on_sim([&](auto& n) {
    auto* f = fixture_of(n, device->get_uid());
    return std::make_pair(f->software_version_label(), static_cast<int>(f->start_address()));
  });
  run_blocking([&] {
    EXPECT_TRUE(device->get_basic_info());
    EXPECT_EQ(device->get_start_address(), want_address);
    EXPECT_EQ(device->get_software_version_label(true), want_label);
    EXPECT_TRUE(device->set_start_address(100));
    EXPECT_TRUE(device->set_device_label("Art-Net road"));
    EXPECT_EQ(device->get_start_address(), 100);
    EXPECT_EQ(device->get_device_label(true), "Art-Net road");
  });
  on_sim([&](auto& n) {
    auto* f = fixture_of(n, device->get_uid());
    EXPECT_EQ(f->start_address(), 100);
    EXPECT_EQ(f->device_label(), "Art-Net road");
    return 0;
  });

  const Bytes levels{11, 22, 33, 44};
  ASSERT_TRUE(nwk.dmxSend(levels).ok());
  ASSERT_TRUE(pump_until([&] {
    return on_sim([&](auto& n) { return fixture_of(n, device->get_uid())->dmx_levels()[3] == 44; });
  }));
  on_sim([&](auto& n) {
    for (auto& node : n) {
      for (int addr : node->port_addresses()) {
        for (auto& f : node->line(addr)->fixtures()) {
          bool addressed = node->ip() == "10.88.1.2" && addr == 1;
          EXPECT_EQ(f->dmx_levels()[0], addressed ? 11 : 0) << node->ip() << " universe " << addr;
        }
      }
    }
    return 0;
  });
}

// Polling the directed broadcast with nodes that answer the poller alone
// finds the same installation.
TEST_F(ArtNetSimTest, DirectedPollAndUnicastReplies) {
  start(2, 1, 2, DIRECTED_BROADCAST, false);
  EXPECT_EQ(eth_->poll_address(), DIRECTED_BROADCAST);
  Network nwk(eth_);
  ASSERT_TRUE(all_listed(nwk));
  EXPECT_EQ(nwk.get_nodes().size(), 2u);
}

// A whole exchange (poll, TODs, RDM GET and SET, DMX) captured on the link
// is dissected by tshark without a malformed packet or a warning.
TEST_F(ArtNetSimTest, CaptureDissectsCleanly) {
  platform::ProcessOptions quick;
  quick.timeout = 60s;
  if (!platform::run_process({"tshark", "-v"}, quick).started) GTEST_SKIP() << "tshark is not installed";
  auto dir = fs::path(OMBRIX_BINARY_DIR) / "test_output" / "artnet";
  fs::create_directories(dir);
  auto pcap = dir / "artnet_exchange.pcap";
  fs::remove(pcap);

  sim::ArtNetSimConfig config;
  std::vector<std::string> ips{SIM_FIRST_NODE, "10.88.1.2"};
  ASSERT_EQ(nodes_.make_pair(SIM_CTL_IP, ips), "");
  sim::test::ChildProcess dumpcap;
  ASSERT_TRUE(dumpcap.start({"ip", "netns", "exec", nodes_.pair().ctl_ns(), "dumpcap", "-q", "-P", "-i",
                             NetnsPair::CTL_LINK, "-f", "udp port 6454", "-w", pcap.string()},
                            (dir / "dumpcap.log").string()));
  ASSERT_TRUE(pump_until([&] { return fs::exists(pcap) && fs::file_size(pcap) >= 24; }, 30s)) << "dumpcap did not start";
  config.nodes = sim::default_artnet_nodes(SIM_FIRST_NODE, 2, 2, 2, true, 99);
  ASSERT_EQ(nodes_.serve(config), "");
  eth_ = std::make_shared<Ethernet>(ArtNetSettings{SIM_CTL_IP, ""});
  run_until_complete(eth_->activate());
  eth_->art_protocol()->set_response_timeout(TEST_RESPONSE_TIMEOUT);
  expected_devices_ = 8;
  Network nwk(eth_);
  ASSERT_TRUE(all_listed(nwk));
  auto device = nwk.get_devices()[0];
  run_blocking([&] {
    EXPECT_TRUE(device->get_basic_info());
    EXPECT_TRUE(device->set_start_address(42));
    EXPECT_FALSE(device->get_software_version_label(true).empty());
  });
  nwk.set_node_ip(device->node_ip());
  ASSERT_TRUE(nwk.dmxSend(Bytes{1, 2, 3}).ok());
  EXPECT_TRUE(nwk.rebuild());
  pump_for(500ms);
  run_until_complete(eth_->deactivate());
  eth_.reset();
  pump_for(200ms);
  dumpcap.stop();

  platform::ProcessOptions o;
  o.timeout = 120s;
  auto r = platform::run_process({"tshark", "-n", "-r", pcap.string(), "-T", "fields", "-E", "separator=/t", "-e",
                                  "artnet.header.opcode", "-e", "rdm.pid", "-e", "_ws.malformed", "-e",
                                  "_ws.expert.severity"},
                                 o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::set<std::string> opcodes;
  int rows = 0, rdm_rows = 0;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++rows;
    std::vector<std::string> f;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, '\t')) f.push_back(cell);
    f.resize(4);
    opcodes.insert(f[0]);
    if (!f[1].empty()) ++rdm_rows;
    EXPECT_TRUE(f[2].empty()) << "malformed: " << line;
    if (!f[3].empty()) EXPECT_LT(std::stoul(f[3], nullptr, 0), 0x00600000ul) << "expert warning: " << line;
  }
  EXPECT_GT(rows, 10);
  for (const char* op : {"0x2000", "0x2100", "0xf800", "0xf900", "0x8000", "0x8100", "0x8200", "0x8300", "0x5000"})
    EXPECT_TRUE(opcodes.count(op)) << "no packet with opcode " << op << " in the capture";
  EXPECT_GE(rdm_rows, 6) << "RDM inside ArtRdm was not dissected";
}
