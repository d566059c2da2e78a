/*
 * Adapts one network interface to the DeviceEngine seam that a Device talks through. RDM GET and
 * SET go to the interface's protocol object, but only when that object is an RDM. Routing, debug
 * mode and the DMX erase go straight to the interface. The manual-mode gate and firmware transfer
 * go only to a protocol object of the RdmDmxProtocolBase kind. A null interface or a protocol
 * object of the wrong kind turns each call into a no-op, a false answer or an EC_ERROR result.
 */
#include "OmbrixLib/device_engine.hpp"

#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

namespace {

// Commands go to the protocol object of the interface the device was found
// on; routing and the DMX erase to the interface itself. The protocol object
// is looked up on each use: the interface makes it on first use.
class InterfaceDeviceEngine final : public DeviceEngine {
 public:
  explicit InterfaceDeviceEngine(RdmDmxNetworkBase* nwk) : nwk_(nwk), logger_(log::get("InterfaceDeviceEngine")) {}

  RETURNVAL get_command(ByteView uid, uint16_t pid, ByteView data) override {
    if (auto* r = rdm()) return r->get_command(uid, pid, data);
    // Reached for a null interface or a protocol object that is not an RDM; the caller gets
    // EC_ERROR with empty data and no transaction is sent.
    return no_engine(pid);
  }
  RETURNVAL set_command(ByteView uid, uint16_t pid, ByteView data) override {
    if (auto* r = rdm()) return r->set_command(uid, pid, data);
    return no_engine(pid);
  }

  void set_dest_ip_and_port(const std::string& ip, int port) override {
    if (nwk_) nwk_->set_dest_ip_and_port(ip, port);
  }
  void set_lock_send_cmd(bool lock) override {
    if (auto* p = serial()) p->set_lock_send_cmd(lock);
  }
  void set_debug_mode(bool debug_mode) override {
    if (nwk_) nwk_->set_debug_mode(debug_mode);
  }
  void erase_app_via_dmx(const Bytes& uid, double delay) override {
    if (nwk_) nwk_->erase_app_via_dmx(uid, delay);
  }

  // Any protocol object other than RdmDmxProtocolBase reports false, and Device::update_firmware
  // then stops before it touches the fixture.
  bool supports_fw_transfer() const override { return serial() != nullptr; }
  bool send_rdm_fw_image(ByteView uid, ByteView data, int max_retries) override {
    auto* p = serial();
    return p && p->send_rdm_fw_image(uid, data, max_retries);
  }
  void send_rdm_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress, int max_retries) override {
    if (auto* p = serial()) p->send_rdm_fw_data(uid, data, progress, max_retries);
  }
  bool send_dmx_fw_image(ByteView uid, ByteView data) override {
    auto* p = serial();
    // Only the ok() flag of the protocol's result is passed on; its data is dropped.
    return p && p->send_dmx_fw_image(uid, data).ok();
  }
  void send_dmx_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress) override {
    if (auto* p = serial()) p->send_dmx_fw_data(uid, data, progress);
  }
  double send_data_delay_sec() const override {
    if (auto* p = serial()) return p->send_data_delay_sec();
    // Without the serial protocol the interface's minimum DMX send delay is reported, and 0 when
    // there is no interface at all.
    return nwk_ ? nwk_->MIN_DMX_SEND_DELAY() : 0;
  }

 private:
  // dynamic_cast gives null for a protocol object of another class, and that null drives every
  // fallback above.
  RDM* rdm() const { return nwk_ ? dynamic_cast<RDM*>(nwk_->interface_protocol()) : nullptr; }
  // Only the serial protocol class moves firmware.
  RdmDmxProtocolBase* serial() const {
    return nwk_ ? dynamic_cast<RdmDmxProtocolBase*>(nwk_->interface_protocol()) : nullptr;
  }

  RETURNVAL no_engine(uint16_t pid) {
    logger_->debug("No RDM engine on this interface for pid 0x{:04x}", pid);
    return RETURNVAL(EC_ERROR, Bytes{});
  }

  RdmDmxNetworkBase* nwk_;
  log::Logger logger_;
};

}  // namespace

std::shared_ptr<DeviceEngine> make_interface_device_engine(RdmDmxNetworkBase* nwk) {
  return std::make_shared<InterfaceDeviceEngine>(nwk);
}

}  // namespace ombrix
