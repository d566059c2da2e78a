#pragma once
// Listing the machine's serial ports with their USB identity.

#include <functional>
#include <string>
#include <vector>

namespace ombrix::platform {

struct SerialPortInfo {
  std::string port;           // "COM5", "/dev/ttyUSB0"
  int vid = -1;               // USB vendor ID, -1 when not a USB port
  int pid = -1;               // USB product ID
  std::string serial_number;  // USB serial number as the operating system reports it
  std::string product;        // USB product string ("DMX USB PRO MK2")
  std::string description;
};

using PortEnumerator = std::function<std::vector<SerialPortInfo>()>;

// The operating system's list (libserialport).
std::vector<SerialPortInfo> list_serial_ports();

}  // namespace ombrix::platform
