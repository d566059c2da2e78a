#include "OmbrixLib/communication_protocols/usb_serial_comm.hpp"

namespace ombrix {

USBSerialComm::USBSerialComm(std::string port, int baudrate, double timeout, int stop_bits, PortFactory factory)
    : SerialCommBase(std::move(port), baudrate, timeout, stop_bits, std::move(factory)),
      logger_(log::get("USBSerialComm")) {}

void USBSerialComm::_send(std::span<const std::uint8_t> message) {
  // The break is as short as the adapter makes it: setting and clearing the
  // condition back to back already spans the DMX minimum on these adapters.
  serial()->set_break(true);
  serial()->set_break(false);
  serial()->write(message);
}

}  // namespace ombrix
