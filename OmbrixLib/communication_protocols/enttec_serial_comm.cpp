#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"

#include <chrono>

namespace ombrix {

EnttecSerialComm::EnttecSerialComm(std::string port, int baudrate, double timeout, int stop_bits,
                                   PortFactory factory)
    : SerialCommBase(std::move(port), baudrate, timeout, stop_bits, std::move(factory)),
      logger_(log::get("EnttecSerialComm")) {}

std::optional<Bytes> EnttecSerialComm::recv(int expected_data_len) {
  if (!is_connected()) return std::nullopt;
  try {
    if (expected_data_len > 0) return _read_count(static_cast<std::size_t>(expected_data_len));

    // Skip anything before the start of a message, for one read time-out at
    // most: a line that only brings noise must not hold the caller for as
    // long as the noise lasts.
    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout()));
    for (;;) {
      Bytes b = serial()->read(1);
      if (b.empty()) return Bytes{};
      if (b[0] == START_VALUE) break;
      if (clock::now() >= deadline) {
        logger()->debug("No widget message within the read time-out, only other bytes");
        return Bytes{};
      }
    }
    // Whatever keeps coming, no more than the largest widget message is read.
    Bytes out{START_VALUE};
    while (out.size() < MAX_MESSAGE_SIZE && serial()->in_waiting() > 0) {
      Bytes part = serial()->read_until(END_VALUE, MAX_MESSAGE_SIZE - out.size());
      if (part.empty()) break;
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  } catch (const platform::SerialError& e) {
    // A failed port is not a silent widget: callers waiting for the widget
    // stop at once instead of reading a dead port until their watchdog.
    logger()->error("Error receiving response: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace ombrix
