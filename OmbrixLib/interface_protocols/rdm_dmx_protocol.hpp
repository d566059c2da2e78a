#pragma once
// The protocol object of the serial interfaces: RDM commands and discovery,
// DMX output, the manual-mode send gate and firmware image transfer, all on
// the one interface it was made with.

#include <atomic>
#include <mutex>
#include <string>

#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx_e120.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm_e120.hpp"
#include "OmbrixLib/network_interfaces/interface_protocol.hpp"

namespace ombrix {

class RdmDmxProtocolBase : public RDM_E120, public DMX_E120, public InterfaceProtocol {
 public:
  static constexpr double SEND_GATE_POLL_SEC = 0.1;

  explicit RdmDmxProtocolBase(RdmDmxNetworkBase* nwk);

  // What the interface requires of its protocol object.
  using RDM_E120::discover_devices;
  std::vector<Bytes> discover_devices(bool only_new = false) override { return RDM_E120::discover_devices(only_new); }
  bool remove_uid_by_index(int index) override { return RDM::remove_uid_by_index(index); }
  void set_port_address(int port_addr) override { port_address_.store(port_addr); }
  void set_node_ip(const std::string& ip) override;
  void set_debug_mode(bool debug_mode) override { debug_mode_.store(debug_mode); }
  void eraseApp(const Bytes& uid) override { DMX_E120::eraseApp(uid); }

  // Manual mode: with the flag set every request waits until the gate is
  // cleared, then closes it again behind itself.
  void set_lock_send_cmd(bool lock) { lock_send_cmd_.store(lock); }
  void reset_lock_debug_mode();
  bool debug_mode() const { return debug_mode_.load(); }
  bool lock_send_cmd() const { return lock_send_cmd_.load(); }
  void pre_send_packet() override { _wait_send_gate(); }
  void _wait_send_gate();

  std::string node_ip() const;
  int port_address() const { return port_address_.load(); }

  // Firmware image transfer into a fixture's boot loader.
  bool send_rdm_fw_image(ByteView uid, ByteView data, int max_retries = 3) {
    return fw_transfer_.send_rdm_fw_image(uid, data, max_retries);
  }
  void send_rdm_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function = {},
                        int max_retries = 3) {
    fw_transfer_.send_rdm_fw_data(uid, fw_data, update_function, max_retries);
  }
  RETURNVAL send_dmx_fw_image(ByteView uid, ByteView data) { return fw_transfer_.send_dmx_fw_image(uid, data); }
  void send_dmx_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function = {}) {
    fw_transfer_.send_dmx_fw_data(uid, fw_data, update_function);
  }
  void send_fw_data(ByteView uid, ByteView fw_data, std::size_t packet_sz, const FwProgressFn& update_function = {},
                    int max_retries = 3, bool rdm_supported = true) {
    fw_transfer_.send_fw_data(uid, fw_data, packet_sz, update_function, max_retries, rdm_supported);
  }
  std::optional<RETURNVAL> sendAppData(ByteView uid, uint32_t address, uint16_t length, ByteView data) {
    return fw_transfer_.sendAppData(uid, address, length, data);
  }
  FwImageTransfer& fw_transfer() { return fw_transfer_; }

 private:
  mutable std::mutex node_ip_mutex_;
  std::string node_ip_;
  std::atomic<int> port_address_{0};
  std::atomic<bool> debug_mode_{false};
  std::atomic<bool> lock_send_cmd_{false};
  FwImageTransfer fw_transfer_;
};

// The protocol class of the serial interfaces.
class RdmDmxProtocol : public RdmDmxProtocolBase {
 public:
  using RdmDmxProtocolBase::RdmDmxProtocolBase;
};

}  // namespace ombrix
