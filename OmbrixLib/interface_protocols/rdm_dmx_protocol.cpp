#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"

#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

RdmDmxProtocolBase::RdmDmxProtocolBase(RdmDmxNetworkBase* nwk)
    : RDM_E120(nwk), DMX_E120(nwk), fw_transfer_(*this) {}

void RdmDmxProtocolBase::set_node_ip(const std::string& ip) {
  std::lock_guard lk(node_ip_mutex_);
  node_ip_ = ip;
}

std::string RdmDmxProtocolBase::node_ip() const {
  std::lock_guard lk(node_ip_mutex_);
  return node_ip_;
}

void RdmDmxProtocolBase::reset_lock_debug_mode() {
  lock_send_cmd_.store(false);
  debug_mode_.store(false);
}

void RdmDmxProtocolBase::_wait_send_gate() {
  if (!debug_mode_.load()) return;
  // Leaving manual mode while waiting lets the request through.
  while (debug_mode_.load() && lock_send_cmd_.load()) sleep_s(SEND_GATE_POLL_SEC);
  if (debug_mode_.load()) lock_send_cmd_.store(true);
}

}  // namespace ombrix
