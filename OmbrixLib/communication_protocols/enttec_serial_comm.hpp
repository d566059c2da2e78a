#pragma once
// Transport of the Enttec widgets: an answer is one widget message, from its
// 0x7E start to its 0xE7 end.

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"

namespace ombrix {

class EnttecSerialComm : public SerialCommBase {
 public:
  static constexpr std::uint8_t START_VALUE = 0x7E;
  static constexpr std::uint8_t END_VALUE = 0xE7;
  // No widget message carries more data (the largest, a received DMX frame,
  // carries 514 bytes); a longer one is noise.
  static constexpr std::size_t MAX_DATA_LENGTH = 1024;
  static constexpr std::size_t MAX_MESSAGE_SIZE = MAX_DATA_LENGTH + 5;

  EnttecSerialComm(std::string port, int baudrate, double timeout, int stop_bits, PortFactory factory = {});

  // The next widget message (several when they wait back to back, up to
  // MAX_MESSAGE_SIZE bytes in all), bytes before its start dropped; empty
  // when none starts within the time-out, however many other bytes came.
  // With a length above 0: at most that many bytes, as they come.
  std::optional<Bytes> recv(int expected_data_len = -1) override;

 protected:
  const log::Logger& logger() const override { return logger_; }

 private:
  log::Logger logger_;
};

}  // namespace ombrix
