#pragma once
// Transport of the maker's USB-to-RS-485 adapters (Vantrel device, DALI
// gateway), which drive the DMX line directly: every frame starts with a
// line break.

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"

namespace ombrix {

class USBSerialComm : public SerialCommBase {
 public:
  USBSerialComm(std::string port, int baudrate, double timeout, int stop_bits, PortFactory factory = {});

 protected:
  void _send(std::span<const std::uint8_t> message) override;
  const log::Logger& logger() const override { return logger_; }

 private:
  log::Logger logger_;
};

}  // namespace ombrix
