/*
 * Asks libserialport for the port list and copies each port's name and description into
 * SerialPortInfo. USB identity (vendor and product IDs, serial number, product string) is filled
 * only for USB ports. A failed listing returns an empty vector, not an error.
 */
#include "platform/serial_ports.hpp"

#include <libserialport.h>

namespace ombrix::platform {

std::vector<SerialPortInfo> list_serial_ports() {
  std::vector<SerialPortInfo> out;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return out;
  for (sp_port** p = ports; *p; ++p) {
    SerialPortInfo info;
    auto str = [](const char* s) { return s ? std::string(s) : std::string(); };
    info.port = str(sp_get_port_name(*p));
    info.description = str(sp_get_port_description(*p));
    if (sp_get_port_transport(*p) == SP_TRANSPORT_USB) {
      int vid = -1, pid = -1;
      // If the query fails, both IDs stay at -1.
      if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
        info.vid = vid;
        info.pid = pid;
      }
      info.serial_number = str(sp_get_port_usb_serial(*p));
      info.product = str(sp_get_port_usb_product(*p));
    }
    out.push_back(std::move(info));
  }
  sp_free_port_list(ports);
  return out;
}

}  // namespace ombrix::platform
