// The Art-Net interface against nodes that behave as real ones on a
// lighting network do, where our own quiet simulated nodes never would:
// more than four ports behind one address (several bind indexes) on a Net
// and Sub-Net other than 0, TODs of hundreds of fixtures sent twice and out
// of order, names with leftover and non-UTF-8 bytes, nodes without RDM,
// answers later than the RDM wait, a data-loss fail-safe, nodes that go
// silent or are renumbered. Simulated nodes in a namespace pair of the test;
// the node table's own rules (expiry, renumbering) are fed datagrams
// directly.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/artnet_node_sim.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "tests/artnet/artnet_test_support.hpp"
#include "tests/support/artnet_sim_netns.hpp"
#include "tests/wire/artnet_samples.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;
using P = PidLoader;

namespace {

constexpr const char* REAL_CTL_IP = "10.87.0.1";
constexpr const char* REAL_FIRST_NODE = "10.87.1.1";
constexpr const char* REAL_BROADCAST = "10.87.255.255";

class RealNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (eth_) run_until_complete(eth_->deactivate());
    eth_.reset();
    nodes_.stop();
  }

  // Nodes as `shape` makes them from the default ones, and the interface on
  // the controller's side with `rdm_wait` seconds for each answer.
  void start(std::vector<sim::ArtNetNodeDesc> descs, double rdm_wait = 0.5) {
    sim::ArtNetSimConfig config;
    config.nodes = std::move(descs);
    ASSERT_EQ(nodes_.start(REAL_CTL_IP, config), "");
    ArtNetSettings s{REAL_CTL_IP, REAL_BROADCAST};
    s.rdm_wait_s = rdm_wait;
    eth_ = std::make_shared<Ethernet>(s);
    run_until_complete(eth_->activate());
    ASSERT_TRUE(eth_->is_connected());
  }
  static std::vector<sim::ArtNetNodeDesc> default_nodes(int nodes, int universes, int fixtures) {
    return sim::default_artnet_nodes(REAL_FIRST_NODE, nodes, universes, fixtures, true, 2026);
  }
  bool listed(Network& nwk, int count) {
    return pump_until([&] { return nwk.perform_discovery() == count; }, 20s);
  }
  template <class F>
  auto on_sim(F&& f) {
    return nodes_.server().inspect(std::forward<F>(f));
  }
  std::uint64_t frames_at(int node_index, int port_addr) {
    return nodes_.server().monitor().count(sim::ArtNetSimServer::monitor_key(node_index, port_addr));
  }

  SimulatedNodes nodes_;
  std::shared_ptr<Ethernet> eth_;
};

}  // namespace

// Eight ports on Net 1, Sub-Net 2 come in two poll replies (bind indexes 1
// and 2) from one address: one node with all eight universes, each a whole
// Port-Address; a fixture behind the second bind index answers RDM, and DMX
// reaches the universe named.
TEST_F(RealNodesTest, BindIndexesMergeIntoOneNodeOnItsNet) {
  auto descs = default_nodes(1, 8, 2);
  descs[0].net = 1;
  descs[0].subnet = 2;
  start(descs);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 16));
  ASSERT_EQ(nwk.get_nodes().size(), 1u);
  std::vector<int> expected;
  for (int u = 0; u < 8; ++u) expected.push_back(port_address(1, 2, u));
  EXPECT_EQ(nwk.get_node_universes(REAL_FIRST_NODE), expected);
  EXPECT_EQ(nwk.get_nodes()[0]->get_tod_port_addrs().size(), 8u);

  auto on_port_6 = nwk.get_devices(ArtNetTarget{REAL_FIRST_NODE, port_address(1, 2, 6)});
  ASSERT_EQ(on_port_6.size(), 2u);
  auto device = on_port_6[0];
  run_blocking([&] {
    const int address = device->get_start_address() == 42 ? 43 : 42;
    EXPECT_TRUE(device->set_start_address(address));
    EXPECT_EQ(on_sim([&](auto& nodes) {
                sim::Uid u{};
                auto uid = device->get_uid();
                std::copy(uid.begin(), uid.end(), u.begin());
                return static_cast<int>(nodes[0]->find(u)->start_address());
              }),
              address);
  });

  ASSERT_TRUE(nwk.dmxSend(Bytes{5, 6, 7}, ArtNetTarget{REAL_FIRST_NODE, port_address(1, 2, 5)}).ok());
  ASSERT_TRUE(pump_until([&] { return frames_at(0, port_address(1, 2, 5)) >= 1; }));
  EXPECT_EQ(frames_at(0, port_address(1, 2, 4)), 0u);
  EXPECT_EQ(port_address_text(nwk.get_devices()[0]->port_address()).substr(0, 4), "1:2:");
}

// 450 fixtures behind one port: the TOD comes in three blocks, each sent
// twice and one out of order, as when a second controller asks too; the
// list holds every fixture once.
TEST_F(RealNodesTest, LargeInterleavedTodIsAssembledWhole) {
  auto descs = default_nodes(1, 1, 450);
  descs[0].tod_interleave = true;
  start(descs);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 450));
  std::set<Bytes> uids;
  for (auto& d : nwk.get_devices()) uids.insert(d->get_uid());
  EXPECT_EQ(uids.size(), 450u);
  // The next poll's TOD, interleaved again, changes nothing.
  pump_for(3500ms);
  EXPECT_EQ(nwk.perform_discovery(), 450);
}

// Leftover bytes after the names' NUL and bytes that are no UTF-8 never end
// the parse: the node is listed with its universes and fixtures, and its
// names are valid text with the bad bytes replaced.
TEST_F(RealNodesTest, NamesWithLeftoversAndBadBytes) {
  auto descs = default_nodes(2, 1, 1);
  descs[0].name_junk = true;
  descs[1].invalid_utf8_names = true;
  start(descs);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 2));
  ASSERT_EQ(nwk.get_nodes().size(), 2u);
  for (auto& n : nwk.get_nodes()) {
    EXPECT_EQ(n->get_all_output_port_addr().size(), 1u) << n->get_ip_addr();
    auto d = n->details();
    EXPECT_EQ(d.long_name.find('\0'), std::string::npos);
  }
  EXPECT_EQ(eth_->find_node(REAL_FIRST_NODE)->details().long_name, descs[0].long_name) << "text up to the NUL only";
  auto bad = eth_->find_node(descs[1].ip)->details();
  EXPECT_NE(bad.long_name.find("\xEF\xBF\xBD"), std::string::npos) << "bad bytes replaced";
}

// A node without RDM can still be chosen: its universes come from its poll
// reply, DMX reaches it, it lists no fixtures and says it has no RDM. A
// send with no universe to choose from is an error, not a silent success.
TEST_F(RealNodesTest, NodeWithoutRdmTakesDmx) {
  auto descs = default_nodes(2, 2, 1);
  descs[1].rdm = false;
  start(descs);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 2));
  auto node = eth_->find_node(descs[1].ip);
  ASSERT_TRUE(node);
  EXPECT_FALSE(node->details().rdm_capable);
  EXPECT_TRUE(eth_->find_node(REAL_FIRST_NODE)->details().rdm_capable);
  EXPECT_EQ(node->get_all_output_port_addr().size(), 2u);
  EXPECT_TRUE(node->get_tod_port_addrs().empty());
  EXPECT_TRUE(nwk.get_devices(ArtNetTarget{descs[1].ip, -1}).empty());
  const int pa = node->get_all_output_port_addr()[1];
  ASSERT_TRUE(nwk.dmxSend(Bytes{1, 2, 3}, ArtNetTarget{descs[1].ip, pa}).ok());
  ASSERT_TRUE(pump_until([&] { return frames_at(1, pa) >= 1; }));

  log::ScopedCapture log;
  EXPECT_FALSE(nwk.dmxSend(Bytes{1}, ArtNetTarget{"", -1}).ok());
  EXPECT_FALSE(nwk.dmxSend(Bytes{1}, ArtNetTarget{descs[1].ip, -2}).ok());
  EXPECT_GE(count_logged(log, "DMX", spdlog::level::err), 2);
}

// DMX sent once stays on: the last frame of the universe goes out again
// about once a second, so a node with a 1.5 s fail-safe keeps its levels;
// once DMX is stopped the node's fail-safe puts the line to zero.
TEST_F(RealNodesTest, KeepAliveHoldsTheNodesFailSafe) {
  auto descs = default_nodes(1, 1, 1);
  descs[0].dmx_timeout_s = 1.5;
  start(descs);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 1));
  const int pa = eth_->find_node(REAL_FIRST_NODE)->get_all_output_port_addr()[0];
  ASSERT_TRUE(nwk.dmxSend(Bytes{200, 100}, ArtNetTarget{REAL_FIRST_NODE, pa}).ok());
  pump_for(4s);
  EXPECT_EQ(on_sim([](auto& nodes) { return nodes[0]->counters().failsafes; }), 0);
  EXPECT_GE(frames_at(0, pa), 4u) << "the frame and about one a second after it";
  auto last = nodes_.server().monitor().last(sim::ArtNetSimServer::monitor_key(0, pa));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->frame[1], 200);

  nwk.dmxStop();
  EXPECT_TRUE(pump_until([&] { return on_sim([](auto& nodes) { return nodes[0]->counters().failsafes; }) == 1; }, 5s));
}

// Answers later than the RDM wait fail the command; the first of them is
// logged once as a warning naming the setting to raise; with the wait
// raised the same fixture answers.
TEST_F(RealNodesTest, LateAnswersNameTheSetting) {
  auto descs = default_nodes(1, 1, 1);
  descs[0].rdm_delay_s = 0.08;
  start(descs, 0.02);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 1));
  auto device = nwk.get_devices()[0];
  log::ScopedCapture log;
  auto first = run_blocking([&] { return device->get_param_raw(P::E120_DEVICE_INFO); });
  EXPECT_FALSE(first.ok());
  ASSERT_TRUE(pump_until([&] { return eth_->art_protocol()->late_answers() >= 2; }, 5s));
  EXPECT_EQ(count_logged(log, "\"rdm_wait\" in the artnet section", spdlog::level::warn), 1);

  eth_->art_protocol()->set_response_timeout(0.3);
  auto second = run_blocking([&] { return device->get_param_raw(P::E120_DEVICE_INFO); });
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(count_logged(log, "\"rdm_wait\" in the artnet section", spdlog::level::warn), 1);
}

// The RDM wait counts from the moment the request leaves: a GET queued
// behind a burst of DMX (about a millisecond each) still gets its answer.
TEST_F(RealNodesTest, RdmWaitStartsWhenTheRequestLeaves) {
  start(default_nodes(1, 2, 1), 0.05);
  Network nwk(eth_);
  ASSERT_TRUE(listed(nwk, 2));
  const auto ports = eth_->find_node(REAL_FIRST_NODE)->get_all_output_port_addr();
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(nwk.dmxSend(Bytes{static_cast<uint8_t>(i)}, ArtNetTarget{REAL_FIRST_NODE, ports[1]}).ok());
  auto device = nwk.get_devices(ArtNetTarget{REAL_FIRST_NODE, ports[0]})[0];
  auto r = run_blocking([&] { return device->get_param_raw(P::E120_DEVICE_INFO); });
  EXPECT_TRUE(r.ok());
}

// Nothing of the line waits for the main loop: with no one driving it (a
// modal box holds the GUI's loop), polls find the nodes, RDM gets its
// answers and DMX goes out.
TEST_F(RealNodesTest, LineWorksWithoutTheMainLoop) {
  start(default_nodes(2, 1, 2));
  Network nwk(eth_);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (nwk.perform_discovery() != 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(nwk.perform_discovery(), 4);
  for (auto& d : nwk.get_devices()) EXPECT_TRUE(d->get_param_raw(P::E120_DEVICE_INFO).ok()) << d->get_uid_str();
  const int pa = eth_->find_node(REAL_FIRST_NODE)->get_all_output_port_addr()[0];
  ASSERT_TRUE(nwk.dmxSend(Bytes{9}, ArtNetTarget{REAL_FIRST_NODE, pa}).ok());
  const auto sent_by = std::chrono::steady_clock::now() + 5s;
  while (frames_at(0, pa) == 0 && std::chrono::steady_clock::now() < sent_by) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(frames_at(0, pa), 1u);
}

// A node that answers none of three polls leaves the node list and its
// fixtures the device list; a node that answers from a new address with the
// MAC of one that stopped answering replaces it; two live nodes that share
// a MAC both stay. Fed to the node table directly, a poll at a time.
TEST(ArtNetNodeTable, SilentNodesExpireAndRenumberedNodesMove) {
  Ethernet eth(ArtNetSettings{"127.0.0.1", "127.255.255.255"});
  auto reply = [](const std::string& ip, uint8_t mac_last) {
    PollReplySample r;
    auto a = asio::ip::make_address_v4(ip).to_bytes();
    r.ip = Bytes(a.begin(), a.end());
    r.net = 0;
    r.sub = 0;
    r.ports = 1;
    r.mac = {0x02, 0, 0, 0, 0, mac_last};
    return r.bytes();
  };
  auto ips = [&] {
    std::set<std::string> out;
    for (auto& n : eth.nodes()) out.insert(n->get_ip_addr());
    return out;
  };
  log::ScopedCapture log;
  eth.handle_datagram(reply("127.0.0.2", 1), {"127.0.0.2", 6454});
  eth.handle_datagram(reply("127.0.0.3", 2), {"127.0.0.3", 6454});
  eth.handle_datagram(tod_data_bytes(0, 0, {Uid{static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF), 0, 0, 0, 1}}, 1), {"127.0.0.2", 6454});
  EXPECT_EQ(eth.discover_devices(), 1);
  // The fixture moved to the node's second port; the first port's TOD is not
  // told again yet: listed once.
  {
    PollReplySample two;
    auto a = asio::ip::make_address_v4("127.0.0.2").to_bytes();
    two.ip = Bytes(a.begin(), a.end());
    two.net = 0;
    two.sub = 0;
    two.ports = 2;
    two.mac = {0x02, 0, 0, 0, 0, 1};
    eth.handle_datagram(two.bytes(), {"127.0.0.2", 6454});
    eth.handle_datagram(
        tod_data_bytes(0, 1, {Uid{static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF), 0, 0, 0, 1}}, 1),
        {"127.0.0.2", 6454});
    EXPECT_EQ(eth.devices_for(ArtNetTarget{"127.0.0.2", -1}).size(), 1u);
  }
  for (int poll = 0; poll < Ethernet::MISSED_POLLS_GONE; ++poll) {
    eth.on_poll();
    eth.handle_datagram(reply("127.0.0.3", 2), {"127.0.0.3", 6454});
  }
  EXPECT_EQ(ips(), (std::set<std::string>{"127.0.0.2", "127.0.0.3"})) << "three polls missed, not yet gone";
  eth.on_poll();
  EXPECT_EQ(ips(), (std::set<std::string>{"127.0.0.3"}));
  EXPECT_EQ(count_logged(log, "is gone: it answered none of the last 3 polls", spdlog::level::info), 1);
  EXPECT_EQ(eth.discover_devices(true), 0);

  // .3 is renumbered to .9: it misses two polls at .3, then answers at .9.
  eth.on_poll();
  eth.on_poll();
  eth.handle_datagram(reply("127.0.0.9", 2), {"127.0.0.9", 6454});
  EXPECT_EQ(ips(), (std::set<std::string>{"127.0.0.9"}));
  EXPECT_EQ(count_logged(log, "it answers from 127.0.0.9 now", spdlog::level::info), 1);

  // Two live nodes with one MAC (children of one device) both stay.
  eth.on_poll();
  eth.handle_datagram(reply("127.0.0.9", 2), {"127.0.0.9", 6454});
  eth.handle_datagram(reply("127.0.0.10", 2), {"127.0.0.10", 6454});
  EXPECT_EQ(ips(), (std::set<std::string>{"127.0.0.9", "127.0.0.10"}));
}
