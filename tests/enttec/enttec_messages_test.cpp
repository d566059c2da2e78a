#include <gtest/gtest.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/enttec/enttec_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A quiet widget that answers only the parameter and serial-number requests.
std::vector<Chunk> plain_widget(const Bytes& w) {
  if (w[1] == 3) return {{params_reply(16, 4, 9, 1, 40)}};
  if (w[1] == 10) return {{widget_msg(10, {0x78, 0x56, 0x34, 0x12})}};
  return {};
}

Bytes h(std::string_view hex) { return get_bytes_from_hexstr(hex); }

}  // namespace

// Each sending operation writes exactly one widget message of the right label around its data.
TEST(EnttecMessages, EachOperationWritesItsWidgetMessage) {
  Bytes frame = rdm_frame(7);
  Bytes dmx{0x00, 0x10, 0x20, 0x30};
  struct Case {
    const char* name;
    std::function<void(Enttec&)> op;
    Bytes expected;
  };
  Bytes rdm_msg = widget_msg(7, frame), disc_msg = widget_msg(11, frame);
  std::vector<Case> cases{
      {"rdm", [&](Enttec& e) { EXPECT_TRUE(e.send_rdm_req(frame)); }, rdm_msg},
      {"discovery", [&](Enttec& e) { EXPECT_TRUE(e.send_disc_req(frame)); }, disc_msg},
      {"dmx", [&](Enttec& e) { EXPECT_TRUE(e.send_dmx(dmx)); }, h("7E 06 04 00 00 10 20 30 E7")},
      {"stop on change", [](Enttec& e) { e.stop_dmx(true); }, h("7E 07 02 00 08 01 E7")},
      {"stop stream", [](Enttec& e) { e.stop_dmx(false); }, h("7E 07 02 00 08 00 E7")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted<EnttecUSBProMk2> w(plain_widget);
    c.op(*w.iface);
    ASSERT_EQ(w.script->written.size(), 1u);
    EXPECT_EQ(w.script->written[0], c.expected) << list_hex(w.script->written[0]);
  }
  EXPECT_EQ(rdm_msg[1], 7);
  EXPECT_EQ(rdm_msg[2], frame.size());
}

// The Mk2's activation reads the parameters once and logs them in one five-line message.
TEST(EnttecMessages, Mk2ActivationReadsParameters) {
  log::ScopedCapture cap;
  Scripted<EnttecUSBProMk2> w(plain_widget, false);
  run_until_complete(w.iface->activate());
  EXPECT_EQ(w.script->with_label(3).size(), 1u);
  EXPECT_EQ(w.script->with_label(3)[0], h("7E 03 02 00 00 00 E7"));
  EXPECT_TRUE(cap.contains("Get EntTec widget parameters"));
  EXPECT_TRUE(cap.contains(
      "Enttec Parameters:\n\t Firmware version: 4.16\n\t Break: 9 96.03 us\n\t MAB: 1 10.67 us\n\t Rate: 40 Hz\n"));
  auto p = w.iface->get_params();
  EXPECT_EQ(p, (InterfaceParams{"4.16", "40", true, true}));
  EXPECT_EQ(w.script->with_label(3).size(), 1u) << "stored parameters are reused";
}

// The serial number becomes the controller UID, asked for once, least significant byte first on the wire.
TEST(EnttecMessages, SerialNumberIsTheControllerUid) {
  log::ScopedCapture cap;
  Scripted<EnttecUSBProMk2> w(plain_widget);
  EXPECT_EQ(w.iface->get_uid(), h("45 4E 12 34 56 78"));
  EXPECT_EQ(w.iface->get_uid(), h("45 4E 12 34 56 78"));
  ASSERT_EQ(w.script->with_label(10).size(), 1u);
  EXPECT_EQ(w.script->with_label(10)[0], h("7E 0A 00 00 E7"));
  EXPECT_TRUE(cap.contains("Enttec Serial: 0x454E12345678"));
}

// A widget that does not report its serial number gives the master UID meanwhile, the failure logged once;
// it is asked again until it answers, and then its UID is kept.
TEST(EnttecMessages, MissingSerialNumberFallsBackToMasterUid) {
  log::ScopedCapture cap;
  bool answers = false;
  Scripted<EnttecUSBProMk2> w([&](const Bytes& m) {
    if (m[1] == 10 && answers) return plain_widget(m);
    return std::vector<Chunk>{};
  });
  EXPECT_EQ(w.iface->get_uid(), RdmDmxNetworkBase::_MASTER_UID());
  EXPECT_TRUE(w.iface->widget_uid().empty());
  EXPECT_EQ(w.iface->get_uid(), RdmDmxNetworkBase::_MASTER_UID());
  EXPECT_EQ(w.script->with_label(10).size(), 2u);
  int errors = 0;
  for (const auto& m : cap.messages()) errors += m == "ERROR: Enttec: No widget uid";
  EXPECT_EQ(errors, 1);
  answers = true;
  EXPECT_EQ(w.iface->get_uid(), h("45 4E 12 34 56 78"));
  EXPECT_EQ(w.iface->get_uid(), h("45 4E 12 34 56 78"));
  EXPECT_EQ(w.script->with_label(10).size(), 3u);
}

// Setting the refresh rate keeps the widget's break and mark-after-break and sends no label 4 when they are unknown.
TEST(EnttecMessages, RefreshRate) {
  {
    Scripted<EnttecUSBProMk2> w(plain_widget);
    EXPECT_TRUE(w.iface->set_refresh_rate(30));
    auto sets = w.script->with_label(4);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], h("7E 04 05 00 00 00 09 01 1E E7"));
    EXPECT_EQ(w.iface->get_params().dmx_frame_rate, "30");
    EXPECT_FALSE(w.iface->set_refresh_rate(41));
    EXPECT_EQ(w.script->with_label(4).size(), 1u);
  }
  {
    log::ScopedCapture cap;
    Scripted<EnttecUSBProMk2> w([](const Bytes&) { return std::vector<Chunk>{}; });
    EXPECT_FALSE(w.iface->set_refresh_rate(30));
    EXPECT_TRUE(w.script->with_label(4).empty());
    EXPECT_EQ(w.iface->get_params(), (InterfaceParams{"", "-1", true, true}));
  }
}

// A parameter answer too short to hold the five values counts as no answer and is logged.
TEST(EnttecMessages, ShortParameterAnswer) {
  log::ScopedCapture cap;
  Scripted<EnttecUSBProMk2> w([](const Bytes& m) {
    return m[1] == 3 ? std::vector<Chunk>{{widget_msg(3, {0x10, 0x04})}} : std::vector<Chunk>{};
  });
  EXPECT_FALSE(w.iface->read_widget_params().valid());
  EXPECT_TRUE(cap.contains("ERROR: Enttec: No widget parameters found"));
}

// receive() unwraps the answer: the status byte of a received-data message goes, empty messages ahead are skipped.
TEST(EnttecMessages, ReceiveUnwraps) {
  struct Case {
    const char* name;
    Bytes arriving;
    int count;
    Bytes data;
  };
  std::vector<Case> cases{
      {"time-out ahead of answer", h("7E 0C 00 00 E7 7E 05 03 00 00 CC 01 E7"), 2, h("CC 01")},
      {"time-out alone", h("7E 0C 00 00 E7"), 0, {}},
      {"noise before message", h("00 00 7E 05 04 00 00 CC 01 18 E7"), 3, h("CC 01 18")},
      {"E7 inside the data", h("7E 05 04 00 00 E7 E7 01 E7"), 3, h("E7 E7 01")},
      {"nothing", {}, 0, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes arriving = c.arriving;
    Scripted<EnttecUSBProMk2> w([arriving](const Bytes& m) {
      if (m[1] == 3) return std::vector<Chunk>{{params_reply(16, 4)}};
      return m[1] == 7 ? std::vector<Chunk>{{arriving}} : std::vector<Chunk>{};
    });
    w.iface->send_rdm_req(rdm_frame(1));
    auto [n, data] = w.iface->receive();
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(data, c.data) << list_hex(data);
  }
}

// With a length, receive() reads that many raw bytes (the flash-page reply) and unwraps them.
TEST(EnttecMessages, ReceiveByCount) {
  Scripted<EnttecUSBPro> w([](const Bytes& m) {
    if (m[1] == 3) return std::vector<Chunk>{{params_reply(4, 2)}};
    return m[1] == 2 ? std::vector<Chunk>{{h("7E 02 04 00 54 52 55 45 E7 7E 0C 00 00 E7")}} : std::vector<Chunk>{};
  });
  w.iface->transmit(widget_msg(2, {1, 2, 3}));
  auto [n, data] = w.iface->receive(9);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(data, Enttec::SUCCESS_RESPONSE());
}

// Without a transport nothing is sent and nothing is received.
TEST(EnttecMessages, InactiveInterface) {
  EnttecUSBProMk2 e("/dev/fake-widget", "X");
  EXPECT_FALSE(e.send_rdm_req(rdm_frame(1)));
  EXPECT_FALSE(e.send_dmx(Bytes{0, 1}));
  EXPECT_EQ(e.receive(), (std::pair<int, Bytes>{0, {}}));
}
