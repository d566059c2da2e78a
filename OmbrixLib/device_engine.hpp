#pragma once
// Everything a Device needs from outside itself, in one narrow seam: GET and
// SET transactions, the Art-Net routing and the DMX erase of its interface,
// the manual-mode gate and the firmware transfer of the protocol object.
// Production devices use the interface they were found on; tests hand in a
// scripted engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OmbrixLib/helper.hpp"

namespace ombrix {

class RdmDmxNetworkBase;

// Progress of one image: the UID text and the share handed over (0 to 1).
using FwDataProgressFn = std::function<void(const std::string& uid_text, double share)>;

class DeviceEngine {
 public:
  virtual ~DeviceEngine() = default;

  // One RDM transaction each; failures are results, never exceptions.
  virtual RETURNVAL get_command(ByteView uid, uint16_t pid, ByteView data) = 0;
  virtual RETURNVAL set_command(ByteView uid, uint16_t pid, ByteView data) = 0;

  // Routing of the next commands (Art-Net node and universe).
  virtual void set_dest_ip_and_port(const std::string& ip, int port) = 0;
  // Manual-mode gate of the protocol object.
  virtual void set_lock_send_cmd(bool lock) = 0;
  virtual void set_debug_mode(bool debug_mode) = 0;

  // The DMX erase frame to `uid` six times, then a pause of `delay` seconds.
  virtual void erase_app_via_dmx(const Bytes& uid, double delay) = 0;

  // Whether the protocol object can move firmware images (the serial
  // RDM/DMX protocol can, Art-Net cannot).
  virtual bool supports_fw_transfer() const = 0;
  virtual bool send_rdm_fw_image(ByteView uid, ByteView data, int max_retries) = 0;
  virtual void send_rdm_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress, int max_retries) = 0;
  virtual bool send_dmx_fw_image(ByteView uid, ByteView data) = 0;
  virtual void send_dmx_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress) = 0;
  // Pause after each DMX firmware frame.
  virtual double send_data_delay_sec() const = 0;
};

// The engine of a device found on `nwk` (not owned; null gives an engine on
// which every command fails).
std::shared_ptr<DeviceEngine> make_interface_device_engine(RdmDmxNetworkBase* nwk);

// Where a Device reports the stages of a firmware update.
class FwStageSink {
 public:
  virtual ~FwStageSink() = default;
  virtual void update_prepare_stage(const std::string& uid) = 0;
  virtual void update_init_bootloader_stage(const std::string& uid) = 0;
  virtual void update_erase_stage(const std::string& uid) = 0;
  virtual void update_send_data_stage(const std::string& uid, double fraction) = 0;
  virtual void update_verify_stage(const std::string& uid) = 0;
  virtual void update_failed_verfify_stage(const std::string& uid) = 0;
  virtual void update_finish_stage(const std::string& uid) = 0;
};

}  // namespace ombrix
