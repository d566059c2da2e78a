// The Enttec interface with its real serial code on a pty, against a widget
// played by the test, where answers come in odd shapes.

#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "tests/enttec/pty_widget.hpp"

using namespace ombrix;
using namespace ombrix::test;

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
