// The Enttec interface with its real serial code on a pty, against a widget
// played by the test or the simulated one, where threads meet on one
// interface and where answers come in odd shapes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/engine/recording_sim.hpp"
#include "tests/enttec/pty_widget.hpp"
#include "tests/enttec/watched_port.hpp"

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;

namespace {

const Bytes kFixture{0x7A, 0x70, 0x00, 0x00, 0x00, 0x01};

RdmDmxProtocol& proto(RdmDmxNetworkBase& i) { return *dynamic_cast<RdmDmxProtocol*>(i.interface_protocol()); }

// An ACK to `request` (a GET_RESPONSE) carrying transaction number `tn`.
Bytes ack(const Bytes& request, uint8_t tn, Bytes pd) {
  Bytes f = rdm_frame(tn, 0x21, static_cast<uint16_t>(request.at(21) << 8 | request.at(22)), std::move(pd));
  f[16] = 0x00;  // response type ACK
  f.resize(f.size() - 2);
  uint16_t sum = get_checksum(f);
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

// A Mk2 on a pty whose RDM answers the test writes, activated.
struct PlayedWidget {
  explicit PlayedWidget(std::function<Bytes(const Bytes& rdm_request)> answer)
      : widget([answer = std::move(answer)](const sim::WidgetMessage& m) {
          if (m.label == 7 && !m.data.empty() && m.data[0] == 0xCC) return answer(m.data);
          return PtyWidget::widget_queries(m);
        }) {
    iface = std::make_shared<EnttecUSBProMk2>(widget.port(), "PTY");
    run_until_complete(iface->activate());
  }
  ~PlayedWidget() {
    run_until_complete(iface->deactivate());
    widget.stop();
  }
  PtyWidget widget;
  std::shared_ptr<EnttecUSBProMk2> iface;
};

std::shared_ptr<EnttecUSBProMk2> open_on(const std::string& port, std::shared_ptr<PortWatch> watch = nullptr) {
  auto iface = std::make_shared<EnttecUSBProMk2>(port, "SIM");
  if (watch) iface->set_port_factory(WatchedPort::factory(watch));
  run_until_complete(iface->activate());
  return iface;
}

}  // namespace

// A fixture that answers with transaction number 0 is heard through the widget, as the engine's own rule has it.
TEST(EnttecPtyLine, AnswerWithTransactionNumberZero) {
  PlayedWidget w([](const Bytes& req) { return received(ack(req, 0, {0x12, 0x34})); });
  RETURNVAL r = proto(*w.iface).get_device_label_by_uid(kFixture);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, (Bytes{0x12, 0x34}));
}

// A widget message of another label ahead of the answer (a late parameter reply) is not taken for the
// answer; the answer behind it is.
TEST(EnttecPtyLine, StrayParameterReplyIsNotTheAnswer) {
  PlayedWidget w([](const Bytes& req) {
    Bytes out = params_reply(16, 4);
    Bytes a = received(ack(req, req.at(15), {0x42}));
    out.insert(out.end(), a.begin(), a.end());
    return out;
  });
  RETURNVAL r = proto(*w.iface).get_device_label_by_uid(kFixture);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, Bytes{0x42});
}

// Deactivating the interface while a discovery on another thread is inside a read of the port: the port is
// not closed under the read, the discovery ends, and nothing opens the port again afterwards.
TEST(EnttecPtyLine, DeactivationDuringDiscovery) {
  auto cfg = sim::default_line_config(4);
  sim::ThreadedPtyServer sim(cfg);
  auto watch = std::make_shared<PortWatch>();
  auto iface = open_on(sim.port(), watch);
  proto(*iface);  // made before, so that the discovery starts on the line at once

  watch->hold_next_read();
  auto discovery = std::async(std::launch::async, [&] { return iface->discover_devices(); });
  ASSERT_TRUE(watch->wait_held(10s)) << "the discovery never read the port";
  int ports_made = watch->ports_made.load();
  run_until_complete(iface->deactivate());
  ASSERT_EQ(discovery.wait_for(60s), std::future_status::ready) << "the discovery hangs";
  discovery.get();

  EXPECT_EQ(watch->closed_in_call.load(), 0) << "the port was closed while a read was inside it";
  EXPECT_EQ(watch->ports_made.load(), ports_made) << "the port was opened again after the deactivation";
  EXPECT_FALSE(iface->transmit(Bytes{0x7E, 0x0A, 0x00, 0x00, 0xE7}));
}

// DMX frames sent from one thread while another runs GETs on the same widget: every GET gets its own answer,
// no frame goes out between a request and its answer, and the frames reach the widget.
TEST(EnttecPtyLine, DmxFramesBetweenGets) {
  auto cfg = sim::default_line_config(3);
  sim::ThreadedPtyServer sim(cfg);
  auto watch = std::make_shared<PortWatch>();
  auto iface = open_on(sim.port(), watch);
  auto& p = proto(*iface);

  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread dmx([&] {
    Bytes levels(16, 0);
    while (!done.load()) {
      levels[0] = static_cast<uint8_t>(frames.load());
      if (p.send(levels).ok()) ++frames;
      std::this_thread::sleep_for(200us);
    }
  });
  // GETs go on until a good number of frames went out meanwhile (a bounded number of GETs in all).
  int wrong = 0;
  int gets = 0;
  while ((gets < 120 || frames.load() < 100) && gets < 6000) {
    const auto& fx = cfg.fixtures[static_cast<std::size_t>(gets++) % cfg.fixtures.size()];
    RETURNVAL r = p.get_sw_ver_lbl_by_uid(Bytes(fx.uid.begin(), fx.uid.end()));
    if (!r.ok() || !r.value || get_str_from_bytes(*r.value) != fx.software_version_label) ++wrong;
  }
  done.store(true);
  dmx.join();
  run_until_complete(iface->deactivate());
  EXPECT_EQ(wrong, 0) << "GETs lost or mixed up by DMX frames sent meanwhile";
  EXPECT_EQ(watch->overlaps.load(), 0) << "two threads were inside the port at once";
  EXPECT_EQ(watch->interleaved.load(), 0) << "a frame went out between a request and its answer";
  EXPECT_GE(frames.load(), 100) << "too few frames went out to test anything";
  sim.stop();
  EXPECT_GE(sim.server().widget().dmx_frames_sent(), static_cast<std::size_t>(frames.load()));
}

// Threads that reach a fresh interface at once (the GUI thread's DMX frame, a worker's GET) share one protocol
// object: there is one transaction counter per interface. A race here shows under ThreadSanitizer
// (scripts/tsan.sh) as well as in the objects handed out.
TEST(EnttecPtyLine, ProtocolObjectMadeOnceUnderConcurrentFirstUse) {
  for (int round = 0; round < 20; ++round) {
    auto iface = std::make_shared<EnttecUSBProMk2>("", "NONE");
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<InterfaceProtocol*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[static_cast<std::size_t>(i)] = iface->interface_protocol();
      });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, iface->interface_protocol()) << "round " << round;
  }
}

// An engine made before the widget could be asked (its port not yet open) takes the widget's UID as source
// UID once the widget answers, instead of keeping the master UID for good.
TEST(EnttecPtyLine, ControllerUidTakenOnceTheWidgetAnswers) {
  auto cfg = sim::default_line_config(1);
  RecordingSim sim(cfg);
  auto iface = std::make_shared<EnttecUSBProMk2>(sim.port(), "SIM");
  auto& p = proto(*iface);  // no transport yet: the widget cannot be asked
  EXPECT_EQ(p.controller_uid(), RdmDmxNetworkBase::_MASTER_UID());
  run_until_complete(iface->activate());
  sim.clear_requests();

  ASSERT_TRUE(p.get_device_info_by_uid(Bytes(cfg.fixtures[0].uid.begin(), cfg.fixtures[0].uid.end())).ok());
  auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Bytes widget_uid{0x45, 0x4E, 0x00, 0x12, 0x34, 0x56};  // serial number 00123456
  EXPECT_EQ(Bytes(requests[0].begin() + 9, requests[0].begin() + 15), widget_uid);
  EXPECT_EQ(p.controller_uid(), widget_uid);
  run_until_complete(iface->deactivate());
}
