#pragma once
// The contract of every DMX/RDM interface type: transmit and receive, RDM,
// discovery and DMX frames, the device list and group operations. Class
// constants are virtual getters so that a derived class overrides only what
// differs.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/interface_protocol.hpp"
#include "OmbrixLib/network_interfaces/line_lock.hpp"
#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

class Device;
class FixtureFwUpdateCtrl;

// What a firmware update came to: the UIDs read back on the new version,
// the devices that failed and those skipped. `ran` is false when the mode
// or the file was refused before anything was sent.
struct FwUpdateResult {
  bool ran = false;
  std::vector<Bytes> passed;
  std::vector<std::shared_ptr<Device>> failed;
  std::vector<std::shared_ptr<Device>> skipped;
};

// (firmware version text, DMX frame rate, DMX enabled, RDM enabled)
struct InterfaceParams {
  std::string firmware_version;
  std::string dmx_frame_rate;
  bool dmx_enabled = true;
  bool rdm_enabled = true;
  bool operator==(const InterfaceParams&) const = default;
};

class RdmDmxNetworkBase {
 public:
  RdmDmxNetworkBase(std::optional<std::string> com_port = std::nullopt,
                    std::optional<std::string> serial_number = std::nullopt);
  virtual ~RdmDmxNetworkBase();
  RdmDmxNetworkBase(const RdmDmxNetworkBase&) = delete;
  RdmDmxNetworkBase& operator=(const RdmDmxNetworkBase&) = delete;

  // Class constants.
  virtual std::string class_name() const { return "RdmDmxNetworkBase"; }
  virtual std::string USB_STR_DESC() const { return "UNKNOWN"; }
  virtual int BAUDRATE() const { return 57600; }
  virtual int STOP_BITS() const { return 1; }
  virtual double READ_TIMEOUT() const { return 0.03; }
  virtual double MIN_DMX_SEND_DELAY() const { return 0.5; }
  static const Bytes& _MASTER_UID();
  static const Bytes& _BROADCAST_UID();

  virtual bool is_connected() const;
  std::shared_ptr<Transport> protocol() const;
  // Made on first use, by whichever thread comes first; then the same object.
  InterfaceProtocol* interface_protocol();

  // The interface's line, for one request and its answer at a time: the RDM
  // engine holds it for a whole transaction and every DMX send holds it, so
  // a frame sent from another thread never lands between a request and its
  // answer. Threads get it in turn; the holder may take it again, so that an
  // interface can ask its widget something in the middle of a request (its
  // UID, its firmware version).
  std::unique_lock<LineLock> lock_line() const { return std::unique_lock(line_lock_); }
  virtual std::vector<std::shared_ptr<Device>>& devices() { return devices_; }
  const std::optional<std::string>& comm_port() const { return com_port_; }
  bool is_terminated() const { return terminated_.load(); }

  std::string get_serial_number() const;
  virtual Bytes get_uid();

  bool transmit(std::span<const uint8_t> msg, bool log_msg = false);
  virtual std::pair<int, Bytes> receive(int expected_data_length = -1);
  awaitable<void> async_wait(double time_out);

  virtual awaitable<void> activate();
  virtual awaitable<void> deactivate();

  virtual int discover_devices(bool only_new = false);
  virtual bool remove_device_by_index(int index);
  virtual bool show_error();

  virtual void set_dest_ip_and_port(const std::string& ip, int port);
  virtual void set_node_ip(const std::string& ip);
  virtual void set_universe(int universe);
  const std::string& selected_node_ip() const { return selected_node_ip_; }
  int selected_universe() const { return selected_universe_; }

  virtual bool send_disc_req(std::span<const uint8_t> data) { return transmit(data); }
  virtual bool send_rdm_req(std::span<const uint8_t> data, bool log_msg = false) { return transmit(data, log_msg); }
  virtual bool send_dmx(std::span<const uint8_t> data, bool log_msg = false) { return transmit(data, log_msg); }
  virtual void stop_dmx(bool on_change = true) { (void)on_change; }
  // Seconds between two DMX frames on this interface's line: the shortest
  // period at which new frames are worth sending. A full DMX512 frame unless
  // the interface repeats its output at a slower rate. May ask the device
  // (worker threads only).
  virtual double dmx_frame_time_s();
  virtual void handle_mfr_boot_data_frame(double data_delay_sec, std::span<const uint8_t> payload);
  void set_debug_mode(bool debug_mode);
  // Firmware update settings (non-positive values take their defaults): the
  // counts and erase delays go to the device model, shared by every device of
  // the process; the pause after each DMX firmware frame to this interface's
  // protocol object.
  void update_fixture_fw_settings(int erase_retry_count, int data_resend_count, double send_data_delay,
                                  double launch_bt_erase_delay, double erase_flash_delay);

  std::vector<std::shared_ptr<Device>> reset_devices(const std::vector<std::shared_ptr<Device>>& devices,
                                                     int flag = 1, double wait_time = 2);
  void erase_app_via_dmx(const Bytes& device_uid = _BROADCAST_UID(), double delay = 1);
  std::vector<std::shared_ptr<Device>> unlock_devices(const std::vector<std::shared_ptr<Device>>& devices);

  // The interface's firmware update controller, made on first use (the DALI
  // gateway's reads its images' labels the gateway's way).
  FixtureFwUpdateCtrl& fw_ctrl();
  FwUpdateResult update_firmware_for_devices(const std::vector<std::shared_ptr<Device>>& devices,
                                             const std::string& firmware_file, const std::string& mode,
                                             bool validate_file = true, std::optional<Dlg> dlg = std::nullopt);

  virtual InterfaceParams get_params() { return {}; }

  // Operations only some interface types offer. Elsewhere they do nothing and
  // report false; the null interface explains itself instead.
  virtual bool set_refresh_rate(int rate) { (void)rate; return false; }
  virtual std::string get_fw_version(bool refresh = false, bool log_msg = false) {
    (void)refresh;
    (void)log_msg;
    return "";
  }
  virtual bool enable_rdm() { return false; }
  virtual bool update_firmware(bool rdm = true) { (void)rdm; return false; }
  virtual bool send_cmd(const std::string& cmd) { (void)cmd; return false; }
  virtual bool start_device_conn() { return false; }
  virtual bool rebuild() { return false; }

 protected:
  // The transport of this class (its _COMM_PROTOCOL) for the stored port.
  virtual std::unique_ptr<Transport> make_transport();
  // The protocol object of this class (its INTERFACE_PROTOCOL): the serial
  // RDM/DMX protocol made with this interface.
  virtual std::unique_ptr<InterfaceProtocol> make_interface_protocol();

  // Logger named after the concrete class.
  const log::Logger& logger() const;

  // The list discovery fills, for interfaces whose devices() shows a part of it.
  std::vector<std::shared_ptr<Device>>& device_list() { return devices_; }
  void set_terminated(bool terminated) { terminated_.store(terminated); }

 private:
  mutable log::Logger logger_;
  std::optional<std::string> com_port_;
  std::optional<std::string> serial_number_;
  Bytes uid_;
  mutable std::mutex transport_mutex_;  // workers transmit while the loop (de)activates
  std::shared_ptr<Transport> transport_;
  mutable LineLock line_lock_;
  std::mutex protocol_mutex_;  // first use may come from the GUI thread and a worker at once
  std::unique_ptr<InterfaceProtocol> interface_protocol_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::atomic<bool> terminated_{false};
  std::mutex fw_ctrl_mutex_;
  std::unique_ptr<FixtureFwUpdateCtrl> fw_ctrl_;
  std::string selected_node_ip_;
  int selected_universe_ = -1;
};

std::string uid_to_text(std::span<const uint8_t> uid);

}  // namespace ombrix
