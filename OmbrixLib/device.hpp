#pragma once
// One fixture on an interface's line.

#include <memory>

#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

class RdmDmxNetworkBase;

class Device {
 public:
  Device(Bytes uid, RdmDmxNetworkBase* nwk) : uid_(std::move(uid)), nwk_(nwk) {}
  virtual ~Device() = default;
  const Bytes& get_uid() const { return uid_; }
  RdmDmxNetworkBase* network_interface() const { return nwk_; }

  // Fixture operations; the RDM engine gives them their substance.
  virtual bool reset(int flag) { (void)flag; return false; }
  virtual bool unlock() { return false; }

 private:
  Bytes uid_;
  RdmDmxNetworkBase* nwk_;
};

}  // namespace ombrix
