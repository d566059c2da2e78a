#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"

#include <limits>

namespace ombrix {

EnttecSerialComm::EnttecSerialComm(std::string port, int baudrate, double timeout, int stop_bits,
                                   PortFactory factory)
    : SerialCommBase(std::move(port), baudrate, timeout, stop_bits, std::move(factory)),
      logger_(log::get("EnttecSerialComm")) {}

std::optional<Bytes> EnttecSerialComm::recv(int expected_data_len) {
  if (!is_connected()) return std::nullopt;
  try {
    if (expected_data_len > 0) return _read_count(static_cast<std::size_t>(expected_data_len));

    // Skip anything before the start of a message.
    for (;;) {
      Bytes b = serial()->read(1);
      if (b.empty()) return Bytes{};
      if (b[0] == START_VALUE) break;
    }
    Bytes out{START_VALUE};
    while (serial()->in_waiting() > 0) {
      Bytes part = serial()->read_until(END_VALUE, std::numeric_limits<std::size_t>::max());
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  } catch (const platform::SerialError& e) {
    logger()->error("Error receiving response: {}", e.what());
    return Bytes{};
  }
}

}  // namespace ombrix
