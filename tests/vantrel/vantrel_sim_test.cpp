// The simulated Vantrel device: how it cuts the host's raw stream into
// frames, its menu, and the real Vantrel interface driving it on a pty.

#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/raw_frame_splitter.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "sim/lib/vantrel_sim.hpp"

using namespace ombrix;
using namespace std::chrono_literals;
using sim::RawFrame;

namespace {

using P = PidLoader;

Bytes rdm_request(std::uint8_t extra_pd) {
  Bytes f{0xCC, 0x01, static_cast<std::uint8_t>(24 + extra_pd)};
  f.resize(24 + extra_pd, 0x11);
  f.push_back(0xAB);
  f.push_back(0xCD);
  return f;
}

struct SplitCase {
  const char* name;
  std::vector<Bytes> chunks;          // written 1 ms apart
  std::vector<RawFrame::Kind> kinds;  // frames, in order, after a long pause
  std::vector<std::size_t> sizes;
};

// Frames are found by start code and length, or by the pause after them.
TEST(RawFrameSplitter, CutsTheStreamIntoFrames) {
  Bytes dmx(513, 7);
  dmx[0] = 0x00;
  Bytes rdm = rdm_request(2);
  Bytes two = rdm;
  two.insert(two.end(), rdm.begin(), rdm.end());
  Bytes dmx_then_rdm = dmx;
  dmx_then_rdm.insert(dmx_then_rdm.end(), rdm.begin(), rdm.end());
  using K = RawFrame::Kind;
  const SplitCase cases[] = {
      {"rdm in pieces", {Bytes(rdm.begin(), rdm.begin() + 2), Bytes(rdm.begin() + 2, rdm.end())}, {K::Rdm}, {28}},
      {"two rdm at once", {two}, {K::Rdm, K::Rdm}, {28, 28}},
      {"dmx then rdm", {dmx_then_rdm}, {K::Dmx, K::Rdm}, {513, 28}},
      {"menu text", {Bytes{'l', 'b', 't', '#'}}, {K::Text}, {4}},
      {"short dmx ends at pause", {Bytes{0x00, 1, 2, 3}}, {K::Dmx}, {4}},
      {"manufacturer frame", {Bytes{0x91, 0x7A, 0x70, 1, 2}}, {K::Other}, {5}},
      {"rdm start with a bad length", {Bytes{0xCC, 0x01, 0x05, 0x7F}}, {K::Other}, {3}},
  };
  for (const auto& c : cases) {
    sim::RawFrameSplitter s;
    auto t = std::chrono::steady_clock::now();
    std::vector<RawFrame> got;
    for (auto& chunk : c.chunks) {
      for (auto& f : s.feed(chunk, t)) got.push_back(f);
      t += 1ms;
    }
    if (auto f = s.idle(t + 1s)) got.push_back(*f);
    ASSERT_EQ(got.size(), c.kinds.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.kinds[i]) << c.name << " frame " << i;
      EXPECT_EQ(got[i].bytes.size(), c.sizes[i]) << c.name << " frame " << i;
    }
  }
}

// Every page of the menu is a whole answer the interface accepts, at the
// level its prompt names, and fits the read the panel makes for it.
TEST(VantrelSimMenu, PagesAreWholeAnswersThatFitTheirReads) {
  sim::SimLine line(sim::default_line_config(0));
  sim::VantrelSim v(line);
  auto now = std::chrono::steady_clock::now();
  struct Page {
    std::string text;
    MenuLevel level;
    std::size_t read;
  };
  const Page pages[] = {
      {v.main_menu(), MenuLevel::MAIN, Vantrel::MAIN_MENU_READ},
      {v.system_info(now), MenuLevel::SYSTEM_INFO, Vantrel::MENU_READ},
      {v.health_menu(), MenuLevel::SUBSYSTEM_HEALTH, Vantrel::SUBSYSTEM_MENU_READ},
      {v.health_status(9), MenuLevel::SUBSYSTEM_HEALTH, Vantrel::MENU_READ},
  };
  for (const auto& p : pages) {
    auto a = parse_menu_answer(p.text);
    EXPECT_TRUE(a.ok()) << a.error() << "\n" << p.text;
    EXPECT_EQ(a.level, p.level) << p.text;
    EXPECT_LE(p.text.size(), p.read) << p.text;
  }
  EXPECT_EQ(parse_menu_answer(v.health_menu()).menu.size(), 10u);
}

struct VantrelOnPty {
  explicit VantrelOnPty(int fixtures, sim::FaultSettings faults = {}) : server(config(fixtures, faults), maker()) {
    iface = std::make_shared<Vantrel>(server.port(), "SIM");
    run_until_complete(iface->activate());
  }
  ~VantrelOnPty() {
    run_until_complete(iface->deactivate());
    server.stop();
  }
  static sim::LineConfig config(int fixtures, sim::FaultSettings faults) {
    auto c = sim::default_line_config(fixtures);
    c.timing.mode = sim::TimingMode::Instant;
    c.faults = faults;
    return c;
  }
  static sim::PtyServer::DeviceMaker maker() {
    return [](sim::SimLine& line, const sim::LineConfig&) { return std::make_unique<sim::VantrelSim>(line); };
  }
  RdmDmxProtocol& proto() { return *dynamic_cast<RdmDmxProtocol*>(iface->interface_protocol()); }
  sim::ThreadedPtyServer server;
  std::shared_ptr<Vantrel> iface;
};

// Through the real serial code on a pty: the simulated line is discovered,
// a SET lands on the simulated fixture and reads back, DMX frames arrive, and
// the menu's system information and health are read between RDM requests.
TEST(VantrelOnSimulator, DiscoveryGetSetDmxAndMenu) {
  VantrelOnPty v(4);
  std::vector<Bytes> expected;
  for (auto& f : v.server.server().line().fixtures()) expected.emplace_back(f->uid().begin(), f->uid().end());
  auto uids = v.proto().discover_devices(false);
  std::sort(uids.begin(), uids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(uids, expected);

  const Bytes& target = expected[2];
  auto set = v.proto().set_command(target, P::E120_DMX_START_ADDRESS, Bytes{0x00, 0x2A});
  ASSERT_TRUE(set.ok());
  auto get = v.proto().get_command(target, P::E120_DMX_START_ADDRESS);
  ASSERT_TRUE(get.ok());
  EXPECT_EQ(get.value, (Bytes{0x00, 0x2A}));

  ASSERT_TRUE(v.proto().send(Bytes{255, 0, 128}, false).ok());
  ASSERT_TRUE(v.proto().send(Bytes{1, 2, 3}, false).ok());

  auto info = v.iface->read_system_information();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_NE(info.text.find("Serial:    VT-000042"), std::string::npos) << info.text;
  auto health = v.iface->read_subsystem_health(9);
  ASSERT_TRUE(health.ok()) << health.error();
  EXPECT_NE(health.text.find("DMX: OK, 2 frames sent"), std::string::npos) << health.text;
  v.iface->restore_rdm_dmx_settings();
  EXPECT_TRUE(v.proto().get_command(target, P::E120_DMX_START_ADDRESS).ok()) << "RDM did not come back after the menu";

  v.server.stop();
  auto frames = v.server.server().monitor().frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].frame.size(), 513u);
  EXPECT_EQ(frames[1].frame[0], 0x00);
  EXPECT_EQ(frames[1].frame[1], 1);
  EXPECT_EQ(frames[1].frame[3], 3);
  auto* f = v.server.server().line().find(sim::Uid{target[0], target[1], target[2], target[3], target[4], target[5]});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start_address(), 42);
  EXPECT_EQ(f->dmx_levels()[0], 1);
}

// The finder lists a declared pty under the Vantrel's USB product text and
// the factory makes a Vantrel interface for it.
TEST(VantrelOnSimulator, FoundByProductText) {
  NwkInterfaceFinder::Sources src;
  src.enumerate_ports = [] { return std::vector<platform::SerialPortInfo>{}; };
  src.declared = {{"FT232R USB UART", "VT1", "/dev/null-vantrel"}};
  NetworkFactory factory(std::make_unique<NwkInterfaceFinder>(src));
  factory.refresh();
  auto entries = factory.get_vantrel_nwk_interfaces();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(dynamic_cast<Vantrel*>(&entries[0].network->interface()), nullptr);
  EXPECT_TRUE(entries[0].network->is_vantrel());
  factory.cleanup();
}

}  // namespace
