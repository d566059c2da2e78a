// The Art-Net interface against simulated nodes in a pair of network
// namespaces made by the test (nodes on one side of a veth pair, the
// controller on the other): the whole road from the poll to RDM reads and
// writes checked on the simulated fixtures, and DMX levels arriving; then the
// same exchange captured on the link and dissected by tshark.
//
// Then the simulated node alone, fed datagrams built here from the published
// layouts: the ways it misbehaves on request as real nodes do (several bind
// indexes, a Net other than 0, no RDM, late RDM, leftover bytes in its names,
// large and interleaved TODs, the data-loss fail-safe, renumbering), its
// command-line options, and its packets read by tshark's dissector.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "platform/process.hpp"
#include "sim/lib/artnet_cli.hpp"
#include "sim/lib/artnet_sim_server.hpp"
#include "sim/lib/dmx_monitor.hpp"
#include "tests/artnet/artnet_test_support.hpp"
#include "tests/sim/child_process.hpp"
#include "tests/support/artnet_sim_netns.hpp"
#include "tests/wire/pcap_writer.hpp"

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

// ---------------------------------------------------------------------------
// The simulated node alone, datagram by datagram.

namespace {

using SimBytes = sim::Bytes;
using SimClock = std::chrono::steady_clock;

// Offsets of the published layouts.
namespace pr {  // ArtPollReply
constexpr std::size_t IP = 10, NET = 18, SUB = 19, STATUS1 = 23, SHORT_NAME = 26, LONG_NAME = 44, REPORT = 108,
                      NUM_PORTS = 173, PORT_TYPES = 174, SW_OUT = 190, MAC = 201, BIND_IP = 207, BIND_INDEX = 211,
                      STATUS2 = 212, GOOD_OUTPUT_B = 213, STATUS3 = 217, SIZE = 239;
}
namespace td {  // ArtTodData
constexpr std::size_t PORT = 13, BIND_INDEX = 20, NET = 21, ADDRESS = 23, UID_TOTAL = 24, BLOCK = 26, COUNT = 27,
                      UIDS = 28;
}

SimBytes art(std::uint16_t opcode) {
  SimBytes b{'A', 'r', 't', '-', 'N', 'e', 't', 0};
  b.push_back(static_cast<std::uint8_t>(opcode & 0xFF));
  b.push_back(static_cast<std::uint8_t>(opcode >> 8));
  b.push_back(0);
  b.push_back(14);
  return b;
}
SimBytes art_poll() {
  auto b = art(0x2000);
  b.push_back(0x06);  // Flags: replies on change, diagnostics
  b.push_back(0);     // DiagPriority
  return b;
}
SimBytes tod_request(std::uint8_t net, const std::vector<std::uint8_t>& addresses) {
  auto b = art(0x8000);
  b.insert(b.end(), 9, 0);  // Filler1, Filler2, Spare1..7
  b.push_back(net);
  b.push_back(0);  // TodFull
  b.push_back(static_cast<std::uint8_t>(addresses.size()));
  b.insert(b.end(), addresses.begin(), addresses.end());
  return b;
}
SimBytes tod_control(std::uint8_t net, std::uint8_t address, std::uint8_t command = 0x01) {
  auto b = art(0x8200);
  b.insert(b.end(), 9, 0);
  b.push_back(net);
  b.push_back(command);
  b.push_back(address);
  return b;
}
SimBytes rdm_get(const sim::Uid& to, std::uint16_t pid, std::uint8_t tn = 1) {
  sim::RdmFrame f;
  f.dest = to;
  f.src = {0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE};
  f.tn = tn;
  f.port_or_type = 1;
  f.cc = 0x20;
  f.pid = pid;
  return sim::build_rdm(f);
}
SimBytes art_rdm(std::uint8_t net, std::uint8_t address, const SimBytes& frame_with_start_code) {
  auto b = art(0x8300);
  b.push_back(1);           // RdmVer
  b.insert(b.end(), 8, 0);  // Filler2, Spare1..7
  b.push_back(net);
  b.push_back(0);  // ArProcess
  b.push_back(address);
  b.insert(b.end(), frame_with_start_code.begin() + 1, frame_with_start_code.end());
  return b;
}
SimBytes art_dmx(std::uint8_t net, std::uint8_t sub_uni, const SimBytes& levels, std::uint8_t sequence = 1) {
  auto b = art(0x5000);
  b.push_back(sequence);
  b.push_back(0);  // Physical
  b.push_back(sub_uni);
  b.push_back(net);
  b.push_back(static_cast<std::uint8_t>(levels.size() >> 8));
  b.push_back(static_cast<std::uint8_t>(levels.size() & 0xFF));
  b.insert(b.end(), levels.begin(), levels.end());
  return b;
}

std::uint16_t opcode(const SimBytes& b) { return static_cast<std::uint16_t>(b[8] | b[9] << 8); }
std::uint16_t be16(const SimBytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::string ip_at(const SimBytes& b, std::size_t at) {
  return std::to_string(b[at]) + "." + std::to_string(b[at + 1]) + "." + std::to_string(b[at + 2]) + "." +
         std::to_string(b[at + 3]);
}
// A fixed text field: the bytes before the NUL, and whether any after it are not zero.
struct FixedText {
  std::string text;
  bool terminated = false;
  bool junk_after = false;
};
FixedText fixed_text(const SimBytes& b, std::size_t at, std::size_t size) {
  FixedText t;
  std::size_t i = at;
  while (i < at + size && b[i] != 0) t.text += static_cast<char>(b[i++]);
  t.terminated = i < at + size;
  for (++i; i < at + size; ++i) t.junk_after = t.junk_after || b[i] != 0;
  return t;
}
// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// A node with `universes`, `fixtures[i]` fixtures behind port i (UIDs unique).
sim::ArtNetNodeDesc node_desc(const std::vector<std::uint8_t>& universes, const std::vector<int>& fixtures,
                              std::uint8_t net = 0, std::uint8_t subnet = 0) {
  int total = 0;
  for (int f : fixtures) total += f;
  auto all = sim::default_fixtures(total, true, 77);
  sim::ArtNetNodeDesc d;
  d.ip = "10.88.1.7";
  d.short_name = "OmbrixSim 7";
  d.long_name = "Ombrix simulated Art-Net node 7";
  d.net = net;
  d.subnet = subnet;
  std::size_t next = 0;
  for (std::size_t i = 0; i < universes.size(); ++i) {
    sim::ArtNetPortDesc p;
    p.universe = universes[i];
    p.line = sim::default_line_config(0);
    p.line.auto_address_relays = false;
    for (int f = 0; i < fixtures.size() && f < fixtures[i]; ++f) p.line.fixtures.push_back(all[next++]);
    d.ports.push_back(std::move(p));
  }
  return d;
}

std::vector<SimBytes> packets(std::vector<sim::ArtNetOutgoing> out) {
  std::vector<SimBytes> p;
  for (auto& o : out) p.push_back(std::move(o.packet));
  return p;
}

std::vector<sim::Uid> line_uids(sim::ArtNetNodeSim& node, int port_addr) {
  std::vector<sim::Uid> u;
  for (auto& f : node.line(port_addr)->fixtures()) u.push_back(f->uid());
  return u;
}

// UIDs of a TOD assembled as a careful controller does: by BlockCount, the
// blocks of one UidTotal, each block once.
struct AssembledTod {
  std::vector<sim::Uid> uids;
  bool consistent = true;  // one UidTotal, one Address, UidCount <= 200 and the same content per BlockCount
};
AssembledTod assemble(const std::vector<SimBytes>& tods) {
  AssembledTod a;
  std::map<int, SimBytes> blocks;
  for (const auto& t : tods) {
    if (t[td::COUNT] > 200 || be16(t, td::UID_TOTAL) != be16(tods[0], td::UID_TOTAL) ||
        t[td::ADDRESS] != tods[0][td::ADDRESS] || t.size() != td::UIDS + 6u * t[td::COUNT])
      a.consistent = false;
    SimBytes content(t.begin() + td::UIDS, t.end());
    auto [it, fresh] = blocks.emplace(t[td::BLOCK], content);
    if (!fresh && it->second != content) a.consistent = false;
  }
  for (auto& [n, content] : blocks)
    for (std::size_t i = 0; i + 6 <= content.size(); i += 6) {
      sim::Uid u{};
      std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(i), 6, u.begin());
      a.uids.push_back(u);
    }
  return a;
}

}  // namespace

// One ArtPollReply per group of four ports, BindIndex 1, 2, ..., all with the
// node's address as IP and BindIp, one MAC, its Net and Sub-Net, and the
// universes of their own group only.
TEST(ArtNetNodeSimTest, PollRepliesPerBindIndex) {
  struct Case {
    std::vector<std::uint8_t> universes;
    std::uint8_t net, subnet;
  };
  const std::vector<Case> cases = {
      {{0}, 0, 0},
      {{0, 1, 2, 3}, 0, 0},
      {{4, 5, 6, 7, 8}, 0, 3},
      {{0, 1, 2, 3, 4, 5, 6, 7}, 1, 2},
      {{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 127, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.universes.size() << " ports, Net " << int(c.net) << ", Sub-Net "
                                    << int(c.subnet));
    sim::ArtNetNodeSim node(node_desc(c.universes, {}, c.net, c.subnet), "10.88.255.255");
    auto out = node.handle(art_poll(), "10.88.0.1", SimClock::now());
    const std::size_t groups = (c.universes.size() + 3) / 4;
    ASSERT_EQ(out.size(), groups);
    EXPECT_EQ(node.bind_count(), static_cast<int>(groups));
    std::size_t port = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const auto& r = out[g].packet;
      EXPECT_EQ(out[g].dest_ip, "10.88.255.255");
      ASSERT_EQ(r.size(), pr::SIZE);
      EXPECT_EQ(opcode(r), 0x2100);
      EXPECT_EQ(ip_at(r, pr::IP), "10.88.1.7");
      EXPECT_EQ(ip_at(r, pr::BIND_IP), "10.88.1.7");
      EXPECT_EQ(r[pr::BIND_INDEX], g + 1);
      EXPECT_EQ(r[pr::NET], c.net);
      EXPECT_EQ(r[pr::SUB], c.subnet);
      EXPECT_TRUE(std::equal(r.begin() + pr::MAC, r.begin() + pr::MAC + 6, out[0].packet.begin() + pr::MAC));
      EXPECT_EQ(r[pr::STATUS2] & 0x08, 0x08) << "15-bit Port-Address";
      const std::size_t here = std::min<std::size_t>(4, c.universes.size() - port);
      EXPECT_EQ(r[pr::NUM_PORTS], here);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[pr::PORT_TYPES + i], i < here ? 0x80 : 0x00) << "port type " << i;
        EXPECT_EQ(r[pr::SW_OUT + i], i < here ? c.universes[port + i] : 0) << "SwOut " << i;
      }
      port += here;
    }
    std::vector<int> want;
    for (auto u : c.universes) want.push_back(c.net << 8 | c.subnet << 4 | u);
    EXPECT_EQ(node.full_port_addresses(), want);
  }
}

// The node takes TOD requests, TOD control, ArtRdm and ArtDmx only for its
// own full Port-Addresses: another Net, Sub-Net or universe is ignored. Its
// TODs and RDM answers carry its Net and the port's Address, and a port of
// the second group its BindIndex and Port within the group.
TEST(ArtNetNodeSimTest, TakesOnlyItsOwnPortAddresses) {
  struct Case {
    std::string what;
    std::uint8_t net, address;
    int port;  // the port meant, -1: none of the node's
  };
  // Net 1, Sub-Net 2, universes 0..7: Port-Addresses 0x120..0x127.
  const std::vector<Case> cases = {
      {"port 1", 1, 0x20, 0},       {"port 6 (second group)", 1, 0x25, 5},
      {"Net 0", 0, 0x20, -1},       {"Net 2", 2, 0x25, -1},
      {"Net with bit 7", 0x81, 0x20, -1}, {"Sub-Net 1", 1, 0x10, -1},
      {"universe 8", 1, 0x28, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ArtNetNodeSim node(node_desc({0, 1, 2, 3, 4, 5, 6, 7}, {2, 0, 0, 0, 0, 3, 0, 0}, 1, 2), "");
    const auto now = SimClock::now();
    const bool ours = c.port >= 0;

    auto tods = packets(node.handle(tod_request(c.net, {c.address}), "10.88.0.1", now));
    ASSERT_EQ(tods.size(), ours ? 1u : 0u);
    auto flushed = packets(node.handle(tod_control(c.net, c.address), "10.88.0.1", now));
    ASSERT_EQ(flushed.size(), ours ? 1u : 0u);
    if (ours) {
      for (const auto& t : {tods[0], flushed[0]}) {
        EXPECT_EQ(opcode(t), 0x8100);
        EXPECT_EQ(t[td::NET], 1);
        EXPECT_EQ(t[td::ADDRESS], c.address);
        EXPECT_EQ(t[td::BIND_INDEX], c.port / 4 + 1);
        EXPECT_EQ(t[td::PORT], c.port % 4 + 1);
        EXPECT_EQ(assemble({t}).uids, line_uids(node, c.address));
      }
    }

    // RDM to a fixture of port 1 or 6 (one of port 1 when the address is foreign).
    auto* line = node.line(ours ? c.address : 0x20);
    const auto uid = line->fixtures().front()->uid();
    auto answers = node.handle(art_rdm(c.net, c.address, rdm_get(uid, 0x0060)), "10.88.0.1", now);
    ASSERT_EQ(answers.size(), ours ? 1u : 0u);
    if (ours) {
      const auto& a = answers[0].packet;
      EXPECT_EQ(opcode(a), 0x8300);
      EXPECT_EQ(answers[0].dest_ip, "10.88.0.1");
      EXPECT_EQ(a[21], 1) << "Net";
      EXPECT_EQ(a[23], c.address);
      SimBytes frame{0xCC};
      frame.insert(frame.end(), a.begin() + 24, a.end());
      auto f = sim::parse_rdm(frame);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->src, uid);
      EXPECT_EQ(f->pid, 0x0060);
      EXPECT_EQ(f->port_or_type, 0) << "ACK";
    }

    EXPECT_TRUE(node.handle(art_dmx(c.net, c.address, {9, 8, 7, 6}), "10.88.0.1", now).empty());
    EXPECT_EQ(line->fixtures().front()->dmx_levels()[0], ours ? 9 : 0);
    EXPECT_EQ(node.counters().dmx, ours ? 1 : 0);
    EXPECT_EQ(node.counters().ignored, ours ? 0 : 4);
  }
}

// TODs of 0 to 450 fixtures on one port: blocks of at most 200 UIDs with
// BlockCount 0, 1, ... and UidTotal all of them; with a second controller's
// request interleaved every block comes twice, one behind the other, and
// assembled by BlockCount they still hold each UID once.
TEST(ArtNetNodeSimTest, TodBlocksInOrderAndInterleaved) {
  struct Case {
    int fixtures;
    bool interleave;
    std::vector<int> block_counts;  // as sent
  };
  const std::vector<Case> cases = {
      {0, false, {0}},           {1, false, {0}},          {200, false, {0}},
      {201, false, {0, 1}},      {450, false, {0, 1, 2}},  {3, true, {0, 0}},
      {250, true, {0, 1, 0, 1}}, {450, true, {0, 1, 0, 2, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixtures << " fixtures" << (c.interleave ? ", interleaved" : ""));
    auto desc = node_desc({0, 1}, {c.fixtures, 2});
    desc.tod_interleave = c.interleave;
    sim::ArtNetNodeSim node(desc, "10.88.255.255");
    auto out = node.handle(tod_request(0, {0x00}), "10.88.0.1", SimClock::now());
    auto tods = packets(out);
    std::vector<int> blocks;
    for (std::size_t i = 0; i < tods.size(); ++i) {
      blocks.push_back(tods[i][td::BLOCK]);
      EXPECT_EQ(out[i].dest_ip, "10.88.255.255");
      EXPECT_EQ(be16(tods[i], td::UID_TOTAL), c.fixtures);
      const int rest = c.fixtures - 200 * tods[i][td::BLOCK];
      EXPECT_EQ(tods[i][td::COUNT], std::clamp(rest, 0, 200)) << "block " << int(tods[i][td::BLOCK]);
    }
    EXPECT_EQ(blocks, c.block_counts);
    auto tod = assemble(tods);
    EXPECT_TRUE(tod.consistent);
    EXPECT_EQ(tod.uids, line_uids(node, 0x00));
    EXPECT_EQ(std::set<sim::Uid>(tod.uids.begin(), tod.uids.end()).size(), static_cast<std::size_t>(c.fixtures));
  }
}

// A node without RDM says so in its poll reply (Status1 bit 1 clear, RDM
// disabled on each output), answers no TOD request, TOD control or ArtRdm,
// and still puts DMX on its lines.
TEST(ArtNetNodeSimTest, NodeWithoutRdm) {
  for (bool rdm : {true, false}) {
    SCOPED_TRACE(rdm ? "with RDM" : "without RDM");
    auto desc = node_desc({0, 1}, {2, 2});
    desc.rdm = rdm;
    sim::ArtNetNodeSim node(desc, "");
    const auto now = SimClock::now();
    auto replies = packets(node.handle(art_poll(), "10.88.0.1", now));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][pr::STATUS1] & 0x02, rdm ? 0x02 : 0x00);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(replies[0][pr::GOOD_OUTPUT_B + i] & 0x80, !rdm && i < 2 ? 0x80 : 0x00) << "GoodOutputB " << i;
    const std::size_t answered = rdm ? 1 : 0;
    EXPECT_EQ(node.handle(tod_request(0, {0x01}), "10.88.0.1", now).size(), answered);
    EXPECT_EQ(node.handle(tod_control(0, 0x01), "10.88.0.1", now).size(), answered);
    auto uid = node.line(1)->fixtures().front()->uid();
    EXPECT_EQ(node.handle(art_rdm(0, 0x01, rdm_get(uid, 0x0060)), "10.88.0.1", now).size(), answered);
    EXPECT_EQ(node.counters().ignored, rdm ? 0 : 3);
    node.handle(art_dmx(0, 0x01, {200, 100}), "10.88.0.1", now);
    EXPECT_EQ(node.line(1)->fixtures().front()->dmx_levels()[1], 100);
  }
}

// ArtRdm answers leave the delay given later than the line's own, which
// adds to a slow fixture's lateness; TODs and poll replies are not delayed.
TEST(ArtNetNodeSimTest, RdmAnswersLeaveLate) {
  struct Case {
    double delay_s;
    double line_slow_s;  // every answer of the line this late; 0: on time
  };
  for (const auto& c : std::vector<Case>{{0, 0}, {0.025, 0}, {0.25, 0}, {0.025, 0.1}}) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay_s << " s, line " << c.line_slow_s << " s");
    auto desc = node_desc({0}, {3});
    desc.rdm_delay_s = c.delay_s;
    if (c.line_slow_s > 0) {
      desc.ports[0].line.faults.slow_rate = 1;
      desc.ports[0].line.faults.slow_delay_s = c.line_slow_s;
    }
    sim::ArtNetNodeSim node(desc, "");
    const auto now = SimClock::now();
    auto uid = node.line(0)->fixtures()[1]->uid();
    auto out = node.handle(art_rdm(0, 0, rdm_get(uid, 0x00F0)), "10.88.0.1", now);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].delay_s, c.delay_s + c.line_slow_s);
    for (auto& o : node.handle(art_poll(), "10.88.0.1", now)) EXPECT_EQ(o.delay_s, 0);
    for (auto& o : node.handle(tod_request(0, {0}), "10.88.0.1", now)) EXPECT_EQ(o.delay_s, 0);
  }
}

// Names as a real node's memory holds them: the text, its NUL, then zeros or
// leftovers of an older name; and names in an 8-bit code page that no UTF-8
// decoder accepts. NodeReport gets the same leftovers.
TEST(ArtNetNodeSimTest, NameFieldsWithLeftoversAndInvalidUtf8) {
  struct Case {
    bool junk, invalid_utf8;
  };
  for (const auto& c : std::vector<Case>{{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(testing::Message() << (c.junk ? "junk" : "clean") << (c.invalid_utf8 ? ", invalid UTF-8" : ""));
    auto desc = node_desc({0}, {1});
    desc.name_junk = c.junk;
    desc.invalid_utf8_names = c.invalid_utf8;
    sim::ArtNetNodeSim node(desc, "");
    auto replies = packets(node.handle(art_poll(), "10.88.0.1", SimClock::now()));
    ASSERT_EQ(replies.size(), 1u);
    const auto& r = replies[0];
    auto short_name = fixed_text(r, pr::SHORT_NAME, 18);
    auto long_name = fixed_text(r, pr::LONG_NAME, 64);
    auto report = fixed_text(r, pr::REPORT, 64);
    for (auto [f, size] : {std::pair{&short_name, 18u}, {&long_name, 64u}, {&report, 64u}}) {
      EXPECT_TRUE(f->terminated);
      // A text that fills its field leaves no room for leftovers.
      EXPECT_EQ(f->junk_after, c.junk && f->text.size() < size - 1) << f->text;
    }
    EXPECT_EQ(valid_utf8(short_name.text), !c.invalid_utf8) << short_name.text;
    EXPECT_EQ(valid_utf8(long_name.text), !c.invalid_utf8) << long_name.text;
    EXPECT_TRUE(valid_utf8(report.text));
    // The name itself is still there after the odd bytes.
    EXPECT_NE(short_name.text.find("OmbrixSim"), std::string::npos);
    EXPECT_NE(long_name.text.find("Ombrix simulated Art-Net node 7"), std::string::npos);
    EXPECT_EQ(report.text.rfind("#0001 [1] ", 0), 0u) << report.text;
  }
}

// Data-loss fail-safe: a universe that has had no ArtDmx for longer than the
// time-out goes to zero on its line (each universe on its own clock), the
// monitor records the zero frame at the moment it was due, and the next
// ArtDmx lights it again. DMX repeated in time keeps it lit; without a
// time-out, or before any DMX, nothing goes dark.
TEST(ArtNetNodeSimTest, DataLossFailSafe) {
  struct Case {
    std::string what;
    double timeout_s;
    std::vector<double> sends_a;  // ArtDmx to universe 0 at these times (s)
    std::vector<double> sends_b;  // and to universe 1
    double at_s;                  // looked at then
    bool dark_a, dark_b;          // then
    int fired_a = -1;             // fail-safe frames of universe 0 until then; -1: dark_a ? 1 : 0
  };
  const std::vector<Case> cases = {
      {"before the time-out", 4, {0}, {0}, 3.99, false, false},
      {"at the time-out", 4, {0}, {0}, 4.0, true, true},
      {"each universe on its own clock", 4, {0}, {0, 3}, 5, true, false},
      {"DMX repeated within the time-out", 4, {0, 3, 6, 9}, {}, 12.5, false, false},
      {"DMX after a gap lights it again", 2, {0, 5}, {}, 6, false, false, 1},
      {"dark again after the next gap", 2, {0, 5}, {}, 7.5, true, false, 2},
      {"no time-out: holds the last look", 0, {0}, {}, 1000, false, false},
      {"no DMX yet", 4, {}, {}, 100, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto desc = node_desc({0, 1}, {2, 2}, 1, 2);
    desc.dmx_timeout_s = c.timeout_s;
    const auto t0 = SimClock::now();
    auto at = [&](double s) { return t0 + std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(s)); };
    sim::DmxMonitor monitor(t0);
    sim::ArtNetNodeSim node(desc, "");
    node.set_monitor(&monitor, 0);
    std::vector<std::pair<double, int>> sends;
    for (double t : c.sends_a) sends.emplace_back(t, 0);
    for (double t : c.sends_b) sends.emplace_back(t, 1);
    std::sort(sends.begin(), sends.end());
    for (auto [t, port] : sends) {
      node.tick(at(t));
      node.handle(art_dmx(1, static_cast<std::uint8_t>(0x20 + port), {50, 60}), "10.88.0.1", at(t));
    }
    node.tick(at(c.at_s));
    auto replies = packets(node.handle(art_poll(), "10.88.0.1", at(c.at_s)));
    EXPECT_EQ(replies[0][pr::STATUS3] & 0xC0, c.timeout_s > 0 ? 0x40 : 0x00) << "fail-safe: zero, else hold last";

    const bool dark[] = {c.dark_a, c.dark_b};
    const int fired[] = {c.fired_a >= 0 ? c.fired_a : c.dark_a ? 1 : 0, c.dark_b ? 1 : 0};
    const std::vector<double>* sent[] = {&c.sends_a, &c.sends_b};
    for (int port = 0; port < 2; ++port) {
      SCOPED_TRACE(testing::Message() << "universe " << port);
      EXPECT_EQ(node.output_dark(port), dark[port]);
      const bool lit = !sent[port]->empty() && !dark[port];
      for (auto& f : node.line(0x20 + port)->fixtures()) EXPECT_EQ(f->dmx_levels()[1], lit ? 60 : 0);
      const int key = 0x120 + port;
      EXPECT_EQ(monitor.count(key), sent[port]->size() + static_cast<std::size_t>(fired[port]));
      if (dark[port]) {
        auto last = monitor.last(key);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->frame, SimBytes(513, 0));
        EXPECT_NEAR(last->t_s, sent[port]->back() + c.timeout_s, 1e-6);
      }
    }
    EXPECT_EQ(node.counters().failsafes, fired[0] + fired[1]);
    if (c.dark_a) {
      node.handle(art_dmx(1, 0x20, {70, 80}), "10.88.0.1", at(c.at_s + 1));
      EXPECT_FALSE(node.output_dark(0));
      EXPECT_EQ(node.line(0x20)->fixtures().front()->dmx_levels()[1], 80);
    }
  }
}

// A silent node answers nothing and takes no DMX; a renumbered one answers
// from its new address, as IP and BindIp of every group, with the same MAC.
TEST(ArtNetNodeSimTest, SilentAndRenumbered) {
  sim::ArtNetNodeSim node(node_desc({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}), "10.88.255.255");
  const auto now = SimClock::now();
  const auto mac = node.mac();
  node.set_silent(true);
  EXPECT_TRUE(node.handle(art_poll(), "10.88.0.1", now).empty());
  EXPECT_TRUE(node.handle(tod_request(0, {0}), "10.88.0.1", now).empty());
  node.handle(art_dmx(0, 0, {5}), "10.88.0.1", now);
  EXPECT_EQ(node.counters().dmx, 0);
  node.set_silent(false);
  node.renumber("10.88.2.9", "10.88.255.255");
  EXPECT_EQ(node.ip(), "10.88.2.9");
  EXPECT_EQ(node.mac(), mac);
  auto replies = packets(node.handle(art_poll(), "10.88.0.1", now));
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& r : replies) {
    EXPECT_EQ(ip_at(r, pr::IP), "10.88.2.9");
    EXPECT_EQ(ip_at(r, pr::BIND_IP), "10.88.2.9");
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), r.begin() + pr::MAC));
  }
  EXPECT_THROW(node.renumber("10.88.2", ""), std::invalid_argument);
}

// The command line's node options reach the nodes they name: all nodes, or a
// list of node numbers; bad lists and values are refused.
TEST(ArtNetNodeSimTest, CommandLineOptions) {
  struct Node {
    bool rdm = true;
    double rdm_delay_s = 0, dmx_timeout_s = 0;
    bool junk = false, invalid_utf8 = false, interleave = false;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Node> nodes;  // empty: refused
    int ports = 2;
  };
  const Node plain;
  Node no_rdm;
  no_rdm.rdm = false;
  Node late;
  late.rdm_delay_s = 0.025;
  Node late_40 = late;
  late_40.rdm_delay_s = 0.040;
  Node failsafe;
  failsafe.dmx_timeout_s = 4;
  Node names;
  names.junk = names.invalid_utf8 = true;
  Node twice;
  twice.interleave = true;
  const std::vector<Case> cases = {
      {{}, {plain, plain, plain}},
      {{"--no-rdm"}, {no_rdm, no_rdm, no_rdm}},
      {{"--no-rdm=2"}, {plain, no_rdm, plain}},
      {{"--rdm-delay-ms", "25"}, {late, late, late}},
      {{"--rdm-delay-ms", "25@1,3", "--rdm-delay-ms", "40@3"}, {late, plain, late_40}},
      {{"--dmx-timeout-s", "4@2-3"}, {plain, failsafe, failsafe}},
      {{"--name-junk=1", "--invalid-utf8-names=1"}, {names, plain, plain}},
      {{"--tod-interleave=3"}, {plain, plain, twice}},
      {{"--universes", "8"}, {plain, plain, plain}, 8},
      {{"--no-rdm=4"}, {}},
      {{"--no-rdm=0"}, {}},
      {{"--no-rdm=3-2"}, {}},
      {{"--tod-interleave=x"}, {}},
      {{"--rdm-delay-ms", "-5"}, {}},
      {{"--rdm-delay-ms", "25@"}, {}},
      {{"--dmx-timeout-s", "four"}, {}},
      {{"--universes", "17"}, {}},
      {{"--universes", "8", "--first-universe", "9"}, {}},
  };
  for (const auto& c : cases) {
    std::string line = "--artnet --node-ip 10.88.1.1 --nodes 3";
    for (auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    CLI::App app;
    sim::ArtNetOptions o;
    sim::add_artnet_options(app, o);
    std::vector<std::string> argv{"ombrix-sim", "--artnet", "--node-ip", "10.88.1.1", "--nodes", "3"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<char*> ptrs;
    for (auto& a : argv) ptrs.push_back(a.data());
    std::vector<sim::ArtNetNodeDesc> nodes;
    try {
      app.parse(static_cast<int>(ptrs.size()), ptrs.data());
      nodes = sim::artnet_sim_config(o, 2, true, 5, {}).nodes;
    } catch (const CLI::ParseError&) {
    } catch (const std::invalid_argument&) {
    }
    if (c.nodes.empty()) {
      EXPECT_TRUE(nodes.empty()) << "accepted";
      continue;
    }
    ASSERT_EQ(nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "node " << i + 1);
      const auto& n = nodes[i];
      const auto& want = c.nodes[i];
      EXPECT_EQ(n.ports.size(), static_cast<std::size_t>(c.ports));
      EXPECT_EQ(n.rdm, want.rdm);
      EXPECT_DOUBLE_EQ(n.rdm_delay_s, want.rdm_delay_s);
      EXPECT_DOUBLE_EQ(n.dmx_timeout_s, want.dmx_timeout_s);
      EXPECT_EQ(n.name_junk, want.junk);
      EXPECT_EQ(n.invalid_utf8_names, want.invalid_utf8);
      EXPECT_EQ(n.tod_interleave, want.interleave);
    }
  }
}

// tshark's Art-Net dissector reads the node's packets as built: a poll reply
// of the second group of an 8-port node on Net 1 and a middle block of a
// large TOD on Net 1, without a malformed packet or a warning.
TEST(ArtNetNodeSimTest, DissectorReadsBindIndexAndNet) {
  platform::ProcessOptions quick;
  quick.timeout = 60s;
  if (!platform::run_process({"tshark", "-v"}, quick).started) GTEST_SKIP() << "tshark is not installed";
  sim::ArtNetNodeSim node(node_desc({0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 450, 0}, 1, 2), "10.88.255.255");
  const auto now = SimClock::now();
  auto replies = packets(node.handle(art_poll(), "10.88.0.1", now));
  auto tods = packets(node.handle(tod_request(1, {0x26}), "10.88.0.1", now));
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_EQ(tods.size(), 3u);
  const std::array<std::uint8_t, 4> node_ip{10, 88, 1, 7}, bcast{10, 88, 255, 255};
  std::vector<Bytes> frames;
  for (const auto& p : {replies[1], tods[1]})
    frames.push_back(test::udp_frame(Bytes(p.begin(), p.end()), node_ip, bcast, 6454, 6454));
  auto dir = fs::path(OMBRIX_BINARY_DIR) / "test_output" / "artnet";
  fs::create_directories(dir);
  auto pcap = dir / "sim_bind_index_net.pcap";
  test::write_pcap(pcap, test::LINKTYPE_ETHERNET, frames);

  const std::vector<std::string> fields = {
      "artnet.header.opcode", "artnet.poll_reply.ip_address", "artnet.poll_reply.bind_ip_address",
      "artnet.poll_reply.bind_index", "artnet.poll_reply.netswitch", "artnet.poll_reply.subswitch",
      "artnet.poll_reply.num_ports", "artnet.poll_reply.swout_1", "artnet.poll_reply.swout_4",
      "artnet.poll_reply.rdm_supported", "artnet.poll_reply.short_name", "artnet.tod_data.port",
      "artnet.tod_data.net", "artnet.tod_data.address", "artnet.tod_data.uid_total", "artnet.tod_data.block_count",
      "artnet.tod_data.uid_count", "artnet.tod_data.tod", "_ws.malformed", "_ws.expert.severity"};
  std::vector<std::string> argv{"tshark", "-n", "-r", pcap.string(), "-T", "fields", "-E", "separator=/t"};
  for (auto& f : fields) {
    argv.push_back("-e");
    argv.push_back(f);
  }
  platform::ProcessOptions o;
  o.timeout = 120s;
  auto r = platform::run_process(argv, o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::map<std::string, std::string> row;
    std::istringstream cells(line);
    std::string cell;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!std::getline(cells, cell, '\t')) cell.clear();
      row[fields[i]] = cell;
    }
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 2u) << r.output;
  auto num = [](const std::string& s) { return s.empty() ? 0xFFFFFFFFul : std::stoul(s, nullptr, 0); };
  for (auto& row : rows) {
    EXPECT_TRUE(row["_ws.malformed"].empty()) << "malformed";
    std::istringstream sev(row["_ws.expert.severity"]);
    for (std::string s; std::getline(sev, s, ',');)
      if (!s.empty()) EXPECT_LT(num(s), 0x00600000ul) << "expert warning";
  }
  auto& poll = rows[0];
  EXPECT_EQ(num(poll["artnet.header.opcode"]), 0x2100u);
  EXPECT_EQ(poll["artnet.poll_reply.ip_address"], "10.88.1.7");
  EXPECT_EQ(poll["artnet.poll_reply.bind_ip_address"], "10.88.1.7");
  EXPECT_EQ(num(poll["artnet.poll_reply.bind_index"]), 2u);
  EXPECT_EQ(num(poll["artnet.poll_reply.netswitch"]), 1u);
  EXPECT_EQ(num(poll["artnet.poll_reply.subswitch"]), 2u);
  EXPECT_EQ(num(poll["artnet.poll_reply.num_ports"]), 4u);
  EXPECT_EQ(num(poll["artnet.poll_reply.swout_1"]), 4u);
  EXPECT_EQ(num(poll["artnet.poll_reply.swout_4"]), 7u);
  EXPECT_EQ(poll["artnet.poll_reply.rdm_supported"], "1");
  EXPECT_EQ(poll["artnet.poll_reply.short_name"], "OmbrixSim 7");
  auto& tod = rows[1];
  EXPECT_EQ(num(tod["artnet.header.opcode"]), 0x8100u);
  EXPECT_EQ(num(tod["artnet.tod_data.port"]), 3u);
  EXPECT_EQ(num(tod["artnet.tod_data.net"]), 1u);
  EXPECT_EQ(num(tod["artnet.tod_data.address"]), 0x26u);
  EXPECT_EQ(num(tod["artnet.tod_data.uid_total"]), 450u);
  EXPECT_EQ(num(tod["artnet.tod_data.block_count"]), 1u);
  EXPECT_EQ(num(tod["artnet.tod_data.uid_count"]), 200u);
  std::string want;
  auto uids = line_uids(node, 0x26);
  for (std::size_t i = 200; i < 400; ++i) want += (want.empty() ? "" : ",") + sim::uid_text(uids[i]);
  EXPECT_EQ(tod["artnet.tod_data.tod"], want) << "UIDs 201 to 400 of the line";
}

// ---------------------------------------------------------------------------
// The server in a namespace pair, reached by raw datagrams from the
// controller's side.

namespace {

// A plain UDP socket on the controller's address, port 6454.
class RawArtNet {
 public:
  explicit RawArtNet(const std::string& ip) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a = address(ip);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawArtNet() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  void send(const SimBytes& b, const std::string& ip) {
    sockaddr_in a = address(ip);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram with `op` within `wait`, with its sender.
  std::optional<std::pair<SimBytes, std::string>> next(std::uint16_t op, std::chrono::milliseconds wait) {
    const auto until = SimClock::now() + wait;
    while (SimClock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SimClock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
      SimBytes buf(2048);
      sockaddr_in from{};
      socklen_t len = sizeof from;
      auto n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 10) continue;
      buf.resize(static_cast<std::size_t>(n));
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      if (opcode(buf) == op) return std::make_pair(buf, std::string(text));
    }
    return std::nullopt;
  }

 private:
  static sockaddr_in address(const std::string& ip) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(6454);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
  }
  int fd_ = -1;
  bool ok_ = false;
};

class ArtNetSimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // Nodes answering the poller alone (a socket on one address sees no broadcasts).
  // Spare addresses come first: the interface's first address is its
  // primary, and deleting a primary takes every other address with it.
  void serve(std::vector<sim::ArtNetNodeDesc> nodes, const std::vector<std::string>& spare_ips = {}) {
    std::vector<std::string> ips = spare_ips;
    for (auto& n : nodes) ips.push_back(n.ip);
    ASSERT_EQ(nodes_.make_pair(SIM_CTL_IP, ips), "");
    sim::ArtNetSimConfig config;
    config.nodes = std::move(nodes);
    config.broadcast_replies = false;
    ASSERT_EQ(nodes_.serve(config), "");
    raw_ = std::make_unique<RawArtNet>(SIM_CTL_IP);
    ASSERT_TRUE(raw_->ok());
  }
  SimulatedNodes nodes_;
  std::unique_ptr<RawArtNet> raw_;
};

}  // namespace

// A node renumbered while serving answers from its new address with the MAC
// it had; the old address, once gone, reaches nothing.
TEST_F(ArtNetSimServerTest, RenumberedNodeKeepsItsMac) {
  auto desc = node_desc({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1});
  desc.ip = SIM_FIRST_NODE;
  serve({desc}, {"10.88.1.9"});
  raw_->send(art_poll(), SIM_FIRST_NODE);
  auto before = raw_->next(0x2100, 5s);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->second, SIM_FIRST_NODE);
  ASSERT_TRUE(raw_->next(0x2100, 5s)) << "the second group's reply";
  ASSERT_EQ(nodes_.server().renumber(SIM_FIRST_NODE, "10.88.1.9"), "");
  ASSERT_EQ(run_ip({"-n", nodes_.pair().node_ns(), "addr", "del", std::string(SIM_FIRST_NODE) + "/16", "dev",
                    "vnodes"})
                .exit_code,
            0);
  raw_->send(art_poll(), DIRECTED_BROADCAST);
  std::set<int> binds;
  for (int i = 0; i < 2; ++i) {
    auto after = raw_->next(0x2100, 5s);
    ASSERT_TRUE(after) << "poll reply " << i + 1 << " of 2";
    EXPECT_EQ(after->second, "10.88.1.9");
    EXPECT_EQ(ip_at(after->first, pr::IP), "10.88.1.9");
    EXPECT_EQ(ip_at(after->first, pr::BIND_IP), "10.88.1.9");
    EXPECT_TRUE(std::equal(before->first.begin() + pr::MAC, before->first.begin() + pr::MAC + 6,
                           after->first.begin() + pr::MAC));
    binds.insert(after->first[pr::BIND_INDEX]);
  }
  EXPECT_EQ(binds, (std::set<int>{1, 2}));
  raw_->send(art_poll(), SIM_FIRST_NODE);
  EXPECT_FALSE(raw_->next(0x2100, 300ms)) << "the old address still answers";
  EXPECT_EQ(nodes_.server().renumber("10.88.7.7", "10.88.1.1"), "no node at 10.88.7.7");
}

// Served nodes keep their own time: a universe left without ArtDmx goes dark
// on its line by itself, and the server's monitor shows the zero frame after
// the levels, under node index * 32768 + Port-Address; RDM answers come
// through late.
TEST_F(ArtNetSimServerTest, FailSafeAndLateRdmWhileServing) {
  auto first = node_desc({0}, {2}, 1, 2);
  first.ip = SIM_FIRST_NODE;
  auto second = node_desc({3}, {2}, 1, 2);
  second.ip = "10.88.1.2";
  second.dmx_timeout_s = 0.3;
  second.rdm_delay_s = 0.05;
  serve({first, second});
  raw_->send(art_dmx(1, 0x23, {10, 20, 30}), "10.88.1.2");
  const int key = sim::ArtNetSimServer::monitor_key(1, 0x123);
  auto& monitor = nodes_.server().monitor();
  ASSERT_TRUE(pump_until([&] { return monitor.count(key) >= 2; }, 10s)) << "no fail-safe frame";
  auto frames = monitor.frames(key);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame, (SimBytes{0, 10, 20, 30}));
  EXPECT_EQ(frames[1].frame, SimBytes(513, 0));
  EXPECT_NEAR(frames[1].t_s - frames[0].t_s, 0.3, 1e-3);
  nodes_.server().inspect([](auto& nodes) {
    EXPECT_TRUE(nodes[1]->output_dark(0));
    EXPECT_EQ(nodes[1]->line(0x23)->fixtures().front()->dmx_levels()[0], 0);
    return 0;
  });

  auto uid = nodes_.server().inspect([](auto& nodes) { return nodes[1]->line(0x23)->fixtures().front()->uid(); });
  const auto sent = SimClock::now();
  raw_->send(art_rdm(1, 0x23, rdm_get(uid, 0x00F0)), "10.88.1.2");
  auto answer = raw_->next(0x8300, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->second, "10.88.1.2");
  EXPECT_GE(SimClock::now() - sent, 50ms) << "the answer left before its delay";
}
