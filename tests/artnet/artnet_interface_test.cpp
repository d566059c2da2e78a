// The Art-Net interface against nodes the test plays itself on loopback
// addresses of a private network namespace: what it asks a node that
// answers a poll, how it builds its device list from the TODs, which answers
// it takes for an RDM command, how DMX is addressed, and what it ignores.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/sim_codec.hpp"
#include "tests/artnet/artnet_test_support.hpp"
#include "tests/wire/artnet_samples.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;
using P = PidLoader;

namespace {

constexpr uint16_t OP_POLL = 0x2000, OP_DMX = 0x5000, OP_TOD_REQUEST = 0x8000, OP_TOD_CONTROL = 0x8200,
                   OP_RDM = 0x8300, OP_IP_PROG = 0xF800;

Uid maker_uid(uint32_t device) {
  return {static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF),
          static_cast<uint8_t>(device >> 24), static_cast<uint8_t>(device >> 16), static_cast<uint8_t>(device >> 8),
          static_cast<uint8_t>(device)};
}
Bytes bytes_of(const Uid& u) { return Bytes(u.begin(), u.end()); }

Bytes ip_bytes(const std::string& ip) {
  auto a = asio::ip::make_address_v4(ip).to_bytes();
  return Bytes(a.begin(), a.end());
}

// The answer a responder behind a node gives to the ArtRdm `request`.
Bytes art_rdm_answer(const Bytes& request, const Bytes& pd, uint8_t response_type = P::E120_RESPONSE_TYPE_ACK,
                     std::optional<Uid> from_uid = std::nullopt, std::optional<Uid> to_uid = std::nullopt) {
  Bytes frame{0xCC};
  frame.insert(frame.end(), request.begin() + 24, request.end());
  auto req = sim::parse_rdm(frame);
  EXPECT_TRUE(req);
  sim::RdmFrame resp;
  resp.dest = to_uid.value_or(req->src);
  resp.src = from_uid.value_or(req->dest);
  resp.tn = req->tn;
  resp.port_or_type = response_type;
  resp.cc = static_cast<uint8_t>(req->cc + 1);
  resp.pid = req->pid;
  resp.pd = pd;
  auto wire = sim::build_rdm(resp);
  Bytes b = artnet_header(OP_RDM);
  b.push_back(1);
  b.insert(b.end(), 8, 0);
  b.push_back(request[21]);  // Net
  b.push_back(0);            // ArProcess
  b.push_back(request[23]);  // Address
  b.insert(b.end(), wire.begin() + 1, wire.end());
  return b;
}

class ArtNetInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = enter_private_netns(); !why.empty()) GTEST_SKIP() << why;
    a_ = std::make_unique<ScriptedNode>("127.0.0.2");
    b_ = std::make_unique<ScriptedNode>("127.0.0.3");
    eth_ = std::make_shared<Ethernet>(ArtNetSettings{"127.0.0.1", "127.0.0.2"});
    run_until_complete(eth_->activate());
    ASSERT_TRUE(eth_->is_connected());
    ASSERT_TRUE(pump_until([&] { return a_->count(OP_POLL) >= 1; })) << "no ArtPoll reached the node";
  }
  void TearDown() override {
    if (eth_) run_until_complete(eth_->deactivate());
    eth_.reset();
    a_.reset();
    b_.reset();
  }

  // `node` answers a poll with `r` (its own address filled in).
  void announce(ScriptedNode& node, PollReplySample r) {
    r.ip = ip_bytes(node.ip());
    node.send(r.bytes());
    ASSERT_TRUE(pump_until([&] { return eth_->find_node(node.ip()) != nullptr; }));
  }
  static PollReplySample two_ports(uint8_t net = 0, uint8_t sub = 0) {
    PollReplySample r;
    r.net = net;
    r.sub = sub;
    r.ports = 2;
    r.sw_out = {0x00, 0x01, 0x00, 0x00};
    return r;
  }
  void give_tod(ScriptedNode& node, uint8_t addr, const std::vector<Uid>& uids, uint8_t net = 0) {
    node.send(tod_data_bytes(net, addr, uids, static_cast<uint16_t>(uids.size())));
    ASSERT_TRUE(pump_until([&] {
      auto n = eth_->find_node(node.ip());
      return n && n->get_devices_uid_from_port_addr(port_address_of(net, addr)).value_or(std::vector<Bytes>{}).size() ==
                      uids.size();
    }));
  }
  std::unique_ptr<ScriptedNode> a_, b_;
  std::shared_ptr<Ethernet> eth_;
};

}  // namespace

// A node that answers a poll is listed, gets one IP-programming enquiry and
// a TOD request naming every output port; its next reply asks for the TODs
// again but sends no second enquiry.
TEST_F(ArtNetInterfaceTest, PollReplyAsksForTheTodOfEveryPort) {
  announce(*a_, two_ports());
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_TOD_REQUEST) == 1 && a_->count(OP_IP_PROG) == 1; }));
  auto req = a_->received(OP_TOD_REQUEST)[0];
  ASSERT_EQ(req.size(), 26u);
  EXPECT_EQ(req[21], 0) << "Net";
  EXPECT_EQ(req[22], 0) << "TodFull";
  EXPECT_EQ(req[23], 2) << "AdCount";
  EXPECT_EQ(req[24], 0) << "port address";
  EXPECT_EQ(req[25], 1) << "port address";
  EXPECT_EQ(a_->received(OP_IP_PROG)[0][14], 0) << "an enquiry changes nothing";

  announce(*a_, two_ports());
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_TOD_REQUEST) == 2; }));
  pump_for(50ms);
  EXPECT_EQ(a_->count(OP_IP_PROG), 1u);
  ASSERT_EQ(eth_->nodes().size(), 1u);
  EXPECT_EQ(eth_->nodes()[0]->get_name_with_ip(), "Loopback node A (127.0.0.2)");
}

// A node on Net 3, Sub-Net 1 is asked for its own universes under its Net
// (a request without addresses asks for nothing), answers with its Net, and
// its universes are whole Port-Addresses: DMX and RDM carry the Net too.
TEST_F(ArtNetInterfaceTest, NetAndSubNetMakeWholePortAddresses) {
  announce(*a_, two_ports(3, 1));
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_TOD_REQUEST) == 1; }));
  auto r = a_->received(OP_TOD_REQUEST)[0];
  ASSERT_EQ(r.size(), 26u);
  EXPECT_EQ(r[21], 3) << "Net";
  EXPECT_EQ(r[23], 2) << "AdCount";
  EXPECT_EQ(r[24], 0x10);
  EXPECT_EQ(r[25], 0x11);
  give_tod(*a_, 0x11, {maker_uid(5)}, 3);
  const int pa = port_address(3, 1, 1);
  EXPECT_EQ(eth_->get_node_universes("127.0.0.2"), (std::vector<int>{port_address(3, 1, 0), pa}));
  EXPECT_EQ(port_address_text(pa), "3:1:1");
  Network nwk(eth_);
  ASSERT_EQ(nwk.perform_discovery(), 1);
  EXPECT_EQ(nwk.get_devices()[0]->port_address(), pa);

  ASSERT_TRUE(nwk.dmxSend(Bytes{1, 2}, ArtNetTarget{"127.0.0.2", pa}).ok());
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_DMX) == 1; }));
  auto dmx = a_->received(OP_DMX)[0];
  EXPECT_EQ(dmx[14], 0x11) << "SubUni";
  EXPECT_EQ(dmx[15], 3) << "Net";

  eth_->art_protocol()->set_response_timeout(10);
  auto device = nwk.get_devices()[0];
  auto label = std::async(std::launch::async, [&] { return device->get_param_raw(P::E120_DEVICE_LABEL); });
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_RDM) == 1; }));
  auto rdm = a_->received(OP_RDM)[0];
  EXPECT_EQ(rdm[21], 3) << "Net";
  EXPECT_EQ(rdm[23], 0x11) << "Address";
  a_->send(art_rdm_answer(rdm, {'x'}));
  ASSERT_TRUE(pump_until([&] { return label.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(label.get().ok());

  // The command line takes the same Port-Address either way.
  EXPECT_EQ(parse_port_address("3:1:1"), pa);
  EXPECT_EQ(parse_port_address("785"), pa);
  EXPECT_EQ(parse_port_address("289"), port_address(1, 2, 1));
  for (const char* bad : {"32768", "128:0:0", "0:16:0", "1:2", "x", "", "-1"}) EXPECT_FALSE(parse_port_address(bad)) << bad;
}

// Only the maker's UIDs become devices; the list follows the node and
// universe chosen, in TOD order, and a universe chosen twice is applied once.
TEST_F(ArtNetInterfaceTest, DeviceListFollowsTheSelection) {
  announce(*a_, two_ports());
  announce(*b_, two_ports());
  const Uid other{0x12, 0x34, 0, 0, 0, 1};
  give_tod(*a_, 0, {maker_uid(3), maker_uid(1)});
  give_tod(*a_, 1, {maker_uid(2), other});
  give_tod(*b_, 0, {maker_uid(7)});
  log::ScopedCapture log;
  Network nwk(eth_);
  EXPECT_TRUE(nwk.is_artnet());
  EXPECT_EQ(nwk.perform_discovery(), 4);
  EXPECT_EQ(count_logged(log, "Ignore connected device with invalid UID: 123400000001.", spdlog::level::warn), 1);

  nwk.set_node_ip("127.0.0.2");
  auto uids = [&] {
    std::vector<Bytes> out;
    for (auto& d : nwk.get_devices()) out.push_back(d->get_uid());
    return out;
  };
  EXPECT_EQ(uids(), (std::vector<Bytes>{bytes_of(maker_uid(3)), bytes_of(maker_uid(1)), bytes_of(maker_uid(2))}));
  nwk.set_universe("1");
  EXPECT_EQ(uids(), (std::vector<Bytes>{bytes_of(maker_uid(2))}));
  EXPECT_EQ(nwk.get_devices()[0]->node_ip(), "127.0.0.2");
  EXPECT_EQ(nwk.get_devices()[0]->port_address(), 1);
  const int before = count_logged(log, "Get devices for selected node");
  nwk.set_universe("1");
  EXPECT_EQ(count_logged(log, "Get devices for selected node"), before);
  nwk.set_universe("All");
  EXPECT_EQ(eth_->selected_universe(), -1);
  nwk.set_node_ip("127.0.0.3");
  EXPECT_EQ(uids(), (std::vector<Bytes>{bytes_of(maker_uid(7))}));
  // Universes come from the poll reply too: DMX goes to ports without fixtures.
  EXPECT_EQ(nwk.get_node_universes("127.0.0.3"), (std::vector<int>{0, 1}));

  // Removing by index takes the device the user sees.
  EXPECT_TRUE(nwk.remove_device_by_index(0));
  EXPECT_TRUE(nwk.get_devices().empty());
  nwk.set_node_ip("");
  EXPECT_EQ(nwk.get_devices().size(), 3u);
}

// A TOD longer than one packet arrives in blocks and is taken whole.
TEST_F(ArtNetInterfaceTest, TodInBlocks) {
  announce(*a_, two_ports());
  std::vector<Uid> first, second;
  for (uint32_t i = 0; i < 200; ++i) first.push_back(maker_uid(i + 1));
  for (uint32_t i = 200; i < 250; ++i) second.push_back(maker_uid(i + 1));
  a_->send(tod_data_bytes(0, 0, first, 250, 0));
  pump_for(50ms);
  EXPECT_FALSE(eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(0)) << "half a TOD is not a TOD";
  a_->send(tod_data_bytes(0, 0, second, 250, 1));
  ASSERT_TRUE(pump_until([&] { return eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(0).has_value(); }));
  auto tod = *eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(0);
  ASSERT_EQ(tod.size(), 250u);
  EXPECT_EQ(tod[249], bytes_of(maker_uid(250)));

  // Blocks repeated and out of order (another controller asked as well)
  // neither duplicate nor drop a UID; a TOD still missing a block after a
  // whole poll period is asked for again.
  std::vector<Uid> grown = second;
  grown.push_back(maker_uid(999));
  a_->send(tod_data_bytes(0, 1, second, 251, 1));
  a_->send(tod_data_bytes(0, 1, first, 251, 0));
  a_->send(tod_data_bytes(0, 1, second, 251, 1));
  pump_for(50ms);
  EXPECT_FALSE(eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(1)) << "250 of 251";
  const auto asked = a_->count(OP_TOD_REQUEST);
  eth_->on_poll();
  eth_->on_poll();
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_TOD_REQUEST) > asked; }));
  EXPECT_EQ(a_->received(OP_TOD_REQUEST).back()[24], 1) << "the incomplete port";
  a_->send(tod_data_bytes(0, 1, first, 251, 0));
  a_->send(tod_data_bytes(0, 1, grown, 251, 1));
  ASSERT_TRUE(pump_until([&] { return eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(1).has_value(); }));
  auto whole = *eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(1);
  EXPECT_EQ(whole.size(), 251u);
  EXPECT_EQ(std::set<Bytes>(whole.begin(), whole.end()).size(), 251u);
}

// Datagrams that are not a known node's well-formed replies change nothing
// and are logged at debug level.
TEST_F(ArtNetInterfaceTest, BadInputIsIgnored) {
  announce(*a_, two_ports());
  give_tod(*a_, 0, {maker_uid(1)});
  ScriptedNode stranger("127.0.0.4");
  PollReplySample short_reply;
  short_reply.ip = ip_bytes("127.0.0.4");
  Bytes truncated_reply = short_reply.bytes();
  truncated_reply.resize(150);
  Bytes truncated_tod = tod_data_bytes(0, 0, {maker_uid(5), maker_uid(6)}, 2);
  truncated_tod.resize(truncated_tod.size() - 4);
  Bytes oversized_rdm = artnet_header(OP_RDM);
  oversized_rdm.resize(1400, 0x01);
  Bytes not_artnet{'H', 'e', 'l', 'l', 'o', ' ', 'n', 'o', 'd', 'e', 's', '!'};

  struct Case {
    const char* what;
    ScriptedNode* from;
    Bytes packet;
    const char* logged;
  } cases[] = {
      {"TOD from an address that is not a node", &stranger, tod_data_bytes(0, 0, {maker_uid(9)}, 1),
       "not a known node"},
      {"truncated ArtPollReply", &stranger, truncated_reply, "truncated ArtPollReply"},
      {"truncated ArtTodData", a_.get(), truncated_tod, "truncated ArtTodData"},
      {"TOD not available", a_.get(), tod_data_bytes(0, 0, {}, 0, 0, 0xFF), "has no TOD"},
      {"oversized ArtRdm", a_.get(), oversized_rdm, "oversized ArtRdm"},
      {"not Art-Net", a_.get(), not_artnet, "not an Art-Net packet"},
  };
  for (auto& c : cases) {
    log::ScopedCapture log;
    c.from->send(c.packet);
    ASSERT_TRUE(pump_until([&] { return count_logged(log, c.logged, spdlog::level::debug) > 0; }, 5s)) << c.what;
    ASSERT_EQ(eth_->nodes().size(), 1u) << c.what;
    EXPECT_EQ(*eth_->find_node("127.0.0.2")->get_devices_uid_from_port_addr(0), std::vector<Bytes>{bytes_of(maker_uid(1))})
        << c.what;
  }
}

// An RDM command goes to the node and port whose TOD lists its fixture,
// whatever is selected; its answer is taken only from that node, from the
// device asked, addressed to us, for the parameter asked; a NACK is an error.
TEST_F(ArtNetInterfaceTest, RdmAnswerOnlyFromTheNodeAsked) {
  announce(*a_, two_ports());
  announce(*b_, two_ports());
  const Uid uid = maker_uid(0x42);
  give_tod(*a_, 1, {uid});
  give_tod(*b_, 0, {maker_uid(0x43)});
  Network(eth_).set_node_ip("127.0.0.3");  // another node selected: RDM does not follow it
  auto* proto = eth_->art_protocol();
  proto->set_response_timeout(10);  // the test answers by hand; this only bounds a hang
  auto result = std::async(std::launch::async, [&] { return proto->get_device_label_by_uid(bytes_of(uid)); });
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_RDM) == 1; }));
  const Bytes request = a_->received(OP_RDM)[0];
  EXPECT_EQ(request[23], 1) << "port address";
  EXPECT_EQ(b_->count(OP_RDM), 0u);
  const Bytes label{'L', 'a', 'b', 'e', 'l'};

  log::ScopedCapture log;
  b_->send(art_rdm_answer(request, {'F', 'a', 'k', 'e'}));                      // another node
  a_->send(art_rdm_answer(request, {'W', 'r', 'o', 'n', 'g'}, 0, maker_uid(1)));  // another device
  a_->send(art_rdm_answer(request, {'O', 't', 'h', 'e', 'r'}, 0, std::nullopt,
                          Uid{0x12, 0x34, 0, 0, 0, 9}));                          // to another controller
  ASSERT_TRUE(pump_until([&] { return count_logged(log, "Ignoring ArtRdm answer", spdlog::level::debug) == 3; }));
  EXPECT_NE(result.wait_for(0s), std::future_status::ready);
  a_->send(art_rdm_answer(request, label));
  ASSERT_TRUE(pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }));
  auto r = result.get();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, label);

  auto nack = std::async(std::launch::async, [&] { return proto->get_device_label_by_uid(bytes_of(uid)); });
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_RDM) == 2; }));
  a_->send(art_rdm_answer(a_->received(OP_RDM)[1], {0x00, 0x00}, P::E120_RESPONSE_TYPE_NACK_REASON));
  ASSERT_TRUE(pump_until([&] { return nack.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(nack.get(), RETURNVAL(EC_NACK, Bytes{}));
}

// A node that never answers: every attempt of the device model ends after
// the response wait with an error, and the loop stays free meanwhile.
TEST_F(ArtNetInterfaceTest, SilentNodeFailsEveryAttempt) {
  announce(*a_, two_ports());
  give_tod(*a_, 0, {maker_uid(1)});
  Network nwk(eth_);
  ASSERT_EQ(nwk.perform_discovery(), 1);
  auto device = nwk.get_devices()[0];
  EXPECT_EQ(eth_->art_protocol()->response_timeout(), 0.02);
  auto r = run_blocking([&] { return device->get_param_raw(P::E120_DEVICE_INFO); });
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(pump_until([&] { return a_->count(OP_RDM) == static_cast<std::size_t>(Device::RETRY_COUNT); }));
  pump_for(50ms);
  EXPECT_EQ(a_->count(OP_RDM), static_cast<std::size_t>(Device::RETRY_COUNT));
  for (auto& req : a_->received(OP_RDM)) EXPECT_EQ(req[23], 0);
}

// DMX to a node with every universe goes out once per port address, with
// sequence numbers 1..255 and round again; broadcasts and unknown nodes send
// nothing.
TEST_F(ArtNetInterfaceTest, DmxAddressingAndSequence) {
  announce(*a_, two_ports());
  give_tod(*a_, 0, {maker_uid(1)});
  give_tod(*a_, 1, {maker_uid(2)});
  Network nwk(eth_);
  nwk.set_node_ip("127.0.0.2");
  nwk.set_universe("All");
  const Bytes levels{10, 20, 30};
  ASSERT_TRUE(nwk.dmxSend(levels).ok());
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_DMX) == 2; }));
  auto frames = a_->received(OP_DMX);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(frames[i].size(), 18u + 512u);
    EXPECT_EQ(frames[i][12], i + 1) << "sequence";
    EXPECT_EQ(frames[i][14], i) << "SubUni";
    EXPECT_EQ(frames[i][16] << 8 | frames[i][17], 512);
    EXPECT_EQ(Bytes(frames[i].begin() + 18, frames[i].begin() + 21), levels);
  }
  // An odd partial frame is padded to an even length.
  nwk.set_universe("1");
  ASSERT_TRUE(nwk.dmx_send_partial(levels).ok());
  for (int i = 0; i < 260; ++i) ASSERT_TRUE(nwk.dmxSend(levels).ok());
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_DMX) == 263; }));
  frames = a_->received(OP_DMX);
  EXPECT_EQ(frames[2].size(), 18u + 4u);
  EXPECT_EQ(frames[2][16] << 8 | frames[2][17], 4);
  EXPECT_EQ(frames[2][21], 0);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i][12], i % 255 + 1) << i;

  log::ScopedCapture log;
  nwk.set_node_ip("255.255.255.255");
  EXPECT_FALSE(nwk.dmxSend(levels).ok());
  EXPECT_EQ(count_logged(log, "Currently not supporting broadcasting DMX data to all nodes", spdlog::level::err), 1);
  EXPECT_FALSE(nwk.dmxSend(levels, ArtNetTarget{"127.0.0.77", 1}).ok());
  EXPECT_EQ(count_logged(log, "Node not found for IP: 127.0.0.77", spdlog::level::err), 1);
  // A universe that is no Port-Address sends nothing and says so.
  EXPECT_FALSE(nwk.dmxSend(levels, ArtNetTarget{"127.0.0.2", 0x8000}).ok());
  EXPECT_EQ(count_logged(log, "is not a Port-Address", spdlog::level::err), 1);
  // The maker's 0x91 frames do not fit an ArtDmx.
  nwk.set_node_ip("127.0.0.2");
  nwk.dmxSendTestExitCmd();
  EXPECT_EQ(count_logged(log, "cannot be sent in an ArtDmx", spdlog::level::err), 1);
  pump_for(50ms);
  EXPECT_EQ(a_->count(OP_DMX), 263u);
}

// Rebuild with every node selected flushes the TOD of every port of every node.
TEST_F(ArtNetInterfaceTest, RebuildFlushesEveryPort) {
  announce(*a_, two_ports());
  announce(*b_, two_ports(2));
  give_tod(*a_, 0, {maker_uid(1)});
  give_tod(*a_, 1, {maker_uid(2)});
  give_tod(*b_, 1, {maker_uid(3)}, 2);
  Network nwk(eth_);
  EXPECT_TRUE(nwk.rebuild());
  EXPECT_EQ(nwk.get_devices().size(), 3u);
  ASSERT_TRUE(pump_until([&] { return a_->count(OP_TOD_CONTROL) == 2 && b_->count(OP_TOD_CONTROL) == 1; }));
  auto a = a_->received(OP_TOD_CONTROL);
  EXPECT_EQ(a[0][22], 1) << "AtcFlush";
  EXPECT_EQ(a[0][23], 0);
  EXPECT_EQ(a[1][23], 1);
  auto b = b_->received(OP_TOD_CONTROL)[0];
  EXPECT_EQ(b[21], 2) << "the port's Net";
  EXPECT_EQ(b[23], 1);
}

// A bind address that is not this computer's: a clear error naming it, the
// interface stays disconnected and the loop goes on.
TEST(ArtNetBind, UnknownAddressIsAClearError) {
  if (auto why = enter_private_netns(); !why.empty()) GTEST_SKIP() << why;
  log::ScopedCapture log;
  auto eth = std::make_shared<Ethernet>(ArtNetSettings{"10.123.45.67", ""});
  EXPECT_NE(eth->problem(), "") << "no adapter has the address: nothing to poll from";
  run_until_complete(eth->activate());
  EXPECT_FALSE(eth->is_connected());
  bool named = false;
  for (auto& r : log.sink().records())
    named = named || (r.level == spdlog::level::err && r.message.find("Error establishing connection") != std::string::npos &&
                      r.message.find("10.123.45.67") != std::string::npos);
  EXPECT_TRUE(named);
  EXPECT_EQ(count_logged(log, "network adapter of this computer has the address 10.123.45.67", spdlog::level::err), 1);
  EXPECT_FALSE(Network(eth).dmxSend(Bytes{1}).ok());
  bool ticked = false;
  Task::spawn(main_io(), [&]() -> awaitable<void> {
    ticked = true;
    co_return;
  }());
  EXPECT_TRUE(pump_until([&] { return ticked; }));
  run_until_complete(eth->deactivate());

  auto bad = std::make_shared<Ethernet>(ArtNetSettings{"127.0.0.1", "not-an-address"});
  run_until_complete(bad->activate());
  EXPECT_FALSE(bad->is_connected());
  EXPECT_EQ(count_logged(log, "Art-Net poll address 'not-an-address' is not an IPv4 address", spdlog::level::err), 1);
  run_until_complete(bad->deactivate());
}

// Settings: the environment overrides the configuration, empty means default.
TEST(ArtNetSettingsTest, EnvironmentOverConfiguration) {
  ::unsetenv(ArtNetSettings::BIND_ENV);
  ::unsetenv(ArtNetSettings::POLL_ENV);
  ArtNetSettings configured{"192.168.7.2", ""};
  EXPECT_EQ(configured.with_environment(), configured);
  ::setenv(ArtNetSettings::POLL_ENV, "192.168.7.255", 1);
  EXPECT_EQ(configured.with_environment(), (ArtNetSettings{"192.168.7.2", "192.168.7.255"}));
  ::setenv(ArtNetSettings::BIND_ENV, "10.0.0.9", 1);
  NetworkFactory factory;
  factory.artnet_settings = [] { return ArtNetSettings{"192.168.7.2", ""}; };
  auto entries = factory.get_ethernet_nwk_interfaces();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Artnet (10.0.0.9)");
  auto& eth = dynamic_cast<Ethernet&>(entries[0].network->interface());
  EXPECT_EQ(eth.bind_address(), "10.0.0.9");
  EXPECT_EQ(eth.poll_address(), "192.168.7.255");
  ::unsetenv(ArtNetSettings::BIND_ENV);
  ::unsetenv(ArtNetSettings::POLL_ENV);
  factory.cleanup();
  NetworkFactory plain;
  plain.adapters = [] {
    return std::vector<platform::Ipv4Interface>{{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255", true}};
  };
  EXPECT_EQ(plain.get_ethernet_nwk_interfaces()[0].name, "Artnet (192.168.1.20)");
  EXPECT_EQ(dynamic_cast<Ethernet&>(plain.get_ethernet_nwk_interfaces()[0].network->interface()).poll_address(),
            "192.168.1.255");
}
