#pragma once
// What an interface requires of its protocol object (serial RDM/DMX or Art-Net).

#include <cstdint>
#include <string>
#include <vector>

#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

class InterfaceProtocol {
 public:
  virtual ~InterfaceProtocol() = default;
  virtual std::vector<Bytes> discover_devices(bool only_new) = 0;
  virtual bool remove_uid_by_index(int index) = 0;
  virtual void set_port_address(int value) = 0;
  virtual void set_node_ip(const std::string& ip) = 0;
  virtual void set_debug_mode(bool debug_mode) = 0;
  virtual void eraseApp(const Bytes& uid) = 0;
};

}  // namespace ombrix
