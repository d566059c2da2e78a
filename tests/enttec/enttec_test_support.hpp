#pragma once
// Interfaces on a scripted widget port, and RDM frames built by hand.

#include <memory>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "tests/enttec/fake_widget_port.hpp"

namespace ombrix::test {

// An RDM frame from its start code on; `cc` 0x20 GET, 0x21 GET response.
inline Bytes rdm_frame(uint8_t tn, uint8_t cc = 0x20, uint16_t pid = 0x0060, Bytes pd = {}) {
  Bytes f{0xCC, 0x01, 0, 0x7A, 0x70, 0x00, 0x00, 0x00, 0x01, 0x45, 0x4E, 0x12, 0x34, 0x56, 0x78, tn, 0x01, 0x00,
          0x00, 0x00, cc, static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(pid), static_cast<uint8_t>(pd.size())};
  f.insert(f.end(), pd.begin(), pd.end());
  f[2] = static_cast<uint8_t>(f.size());
  uint16_t sum = get_checksum(f);
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

// A GET_RESPONSE to `request` (same transaction number).
inline Bytes rdm_answer(const Bytes& request, Bytes pd = {0x01, 0x00}) {
  return rdm_frame(request.at(15), 0x21, static_cast<uint16_t>(request.at(21) << 8 | request.at(22)), std::move(pd));
}

// The RDM frame inside a written label 7 or 11 message.
inline Bytes inner(const Bytes& widget_message) {
  return Bytes(widget_message.begin() + 4, widget_message.end() - 1);
}

// A received-data message: status 00, then the bytes.
inline Bytes received(const Bytes& bytes) {
  Bytes d{0x00};
  d.insert(d.end(), bytes.begin(), bytes.end());
  return widget_msg(5, d);
}

inline const Bytes TIMEOUT_MSG{0x7E, 0x0C, 0x00, 0x00, 0xE7};
// An encoded discovery answer (its content does not matter to the widget layer).
inline const Bytes DUB_ANSWER{0xFE, 0xFE, 0xAA, 0xFA, 0x7F, 0xFA, 0x75, 0xAA, 0x55, 0xAA, 0x55,
                              0xAA, 0x55, 0xAB, 0x55, 0xAE, 0x57, 0xAF, 0x55};

inline Bytes params_reply(uint8_t minor, uint8_t major, uint8_t brk = 9, uint8_t mab = 1, uint8_t rate = 40) {
  return widget_msg(3, {minor, major, brk, mab, rate});
}

// An interface of type T on a scripted port, activated.
template <class T>
struct Scripted {
  std::shared_ptr<WidgetScript> script = std::make_shared<WidgetScript>();
  std::shared_ptr<T> iface;

  explicit Scripted(std::function<std::vector<Chunk>(const Bytes&)> respond, bool activate = true) {
    script->respond = std::move(respond);
    iface = std::make_shared<T>("/dev/fake-widget", "EN123456");
    iface->set_port_factory(fake_port_factory(script));
    if (activate) {
      run_until_complete(iface->activate());
      script->written.clear();
      script->waits = 0;
    }
  }
  ~Scripted() { run_until_complete(iface->deactivate()); }
};

}  // namespace ombrix::test
