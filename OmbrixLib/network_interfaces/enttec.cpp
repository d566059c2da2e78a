#include "OmbrixLib/network_interfaces/enttec.hpp"

#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"
#include "OmbrixLib/network_interfaces/serial_transport.hpp"

namespace ombrix {

std::unique_ptr<Transport> Enttec::make_transport() {
  if (!comm_port() || comm_port()->empty()) return std::make_unique<NoPortTransport>();
  return std::make_unique<SerialTransport>(
      std::make_unique<EnttecSerialComm>(*comm_port(), BAUDRATE(), READ_TIMEOUT(), STOP_BITS()));
}

}  // namespace ombrix
