#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

#include <fmt/format.h>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/fw_programming/fw_update_settings.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/serial_transport.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

std::string uid_to_text(std::span<const uint8_t> uid) {
  std::string out;
  for (auto b : uid) out += fmt::format("{:02x}", b);
  return out;
}

RdmDmxNetworkBase::RdmDmxNetworkBase(std::optional<std::string> com_port, std::optional<std::string> serial_number)
    : com_port_(std::move(com_port)), serial_number_(std::move(serial_number)) {}

RdmDmxNetworkBase::~RdmDmxNetworkBase() {
  if (auto t = protocol()) t->release();
}

const log::Logger& RdmDmxNetworkBase::logger() const {
  if (!logger_) logger_ = log::get(class_name());
  return logger_;
}

const Bytes& RdmDmxNetworkBase::_MASTER_UID() {
  static const Bytes uid{0x45, 0x4E, 0x00, 0x00, 0x00, 0x00};
  return uid;
}

const Bytes& RdmDmxNetworkBase::_BROADCAST_UID() {
  static const Bytes uid{static_cast<uint8_t>((MFR_OMBRIX_ID >> 8) & 0xFF), static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF),
                         0xFF, 0xFF, 0xFF, 0xFF};
  return uid;
}

std::unique_ptr<InterfaceProtocol> RdmDmxNetworkBase::make_interface_protocol() {
  return std::make_unique<RdmDmxProtocol>(this);
}

bool RdmDmxNetworkBase::is_connected() const { return protocol() != nullptr; }

std::shared_ptr<Transport> RdmDmxNetworkBase::protocol() const {
  std::lock_guard lk(transport_mutex_);
  return transport_;
}

InterfaceProtocol* RdmDmxNetworkBase::interface_protocol() {
  std::lock_guard lk(protocol_mutex_);
  if (!interface_protocol_) interface_protocol_ = make_interface_protocol();
  return interface_protocol_.get();
}

std::string RdmDmxNetworkBase::get_serial_number() const {
  if (!serial_number_ || serial_number_->empty()) return "UNKNOWN";
  return *serial_number_;
}

Bytes RdmDmxNetworkBase::get_uid() {
  if (uid_.empty()) uid_ = _MASTER_UID();
  return uid_;
}

std::unique_ptr<Transport> RdmDmxNetworkBase::make_transport() {
  if (!com_port_ || com_port_->empty()) return std::make_unique<NoPortTransport>();
  return std::make_unique<SerialTransport>(
      std::make_unique<SerialCommBase>(*com_port_, BAUDRATE(), READ_TIMEOUT(), STOP_BITS()));
}

bool RdmDmxNetworkBase::transmit(std::span<const uint8_t> msg, bool log_msg) {
  auto t = protocol();
  if (!t) return false;
  if (log_msg) {
    std::string bytes;
    for (size_t i = 0; i < msg.size(); ++i) bytes += fmt::format("{}0x{:x}", i ? ", " : "", msg[i]);
    logger()->info("{} Sending message:\n[{}]", class_name(), bytes);
  }
  return t->transmit(msg);
}

std::pair<int, Bytes> RdmDmxNetworkBase::receive(int) { return {0, {}}; }

double RdmDmxNetworkBase::dmx_frame_time_s() { return DMX_FRAME_TIME_S; }

awaitable<void> RdmDmxNetworkBase::async_wait(double time_out) {
  // Polls in 5 ms steps so that a deactivation ends the wait at once.
  auto deadline = std::chrono::steady_clock::now() + seconds(time_out);
  while (!terminated_.load() && std::chrono::steady_clock::now() < deadline) co_await async_sleep(0.005);
}

awaitable<void> RdmDmxNetworkBase::activate() {
  terminated_.store(false);
  while (!terminated_.load() && !protocol()) {
    std::shared_ptr<Transport> t = make_transport();
    {
      std::lock_guard lk(transport_mutex_);
      transport_ = t;
    }
    try {
      if (t->capture()) {
        logger()->info("Connection established");
        break;
      }
    } catch (const std::exception& e) {
      logger()->error("Error establishing connection: {}", e.what());
    }
    logger()->info("Connection failed. Retrying in 1 second");
    co_await async_wait(1);
  }
  logger()->debug("Activation Completed.");
}

awaitable<void> RdmDmxNetworkBase::deactivate() {
  terminated_.store(true);
  std::shared_ptr<Transport> t;
  {
    std::lock_guard lk(transport_mutex_);
    t = std::move(transport_);
    transport_.reset();
  }
  if (t) t->release();
  co_await async_sleep(0.005);
  logger()->debug("Deactivation Completed.");
}

int RdmDmxNetworkBase::discover_devices(bool only_new) {
  if (!only_new) devices_.clear();
  std::vector<Bytes> uids;
  if (auto* p = interface_protocol()) {
    uids = p->discover_devices(only_new);
  } else {
    // Without a protocol object there is no line to search.
    show_error();
  }
  for (auto& uid : uids) {
    bool known = false;
    for (auto& d : devices_) known = known || d->get_uid() == uid;
    if (!known) devices_.push_back(std::make_shared<Device>(uid, this));
  }
  if (devices_.empty()) logger()->warn("No fixtures connected");
  return static_cast<int>(devices_.size());
}

bool RdmDmxNetworkBase::remove_device_by_index(int index) {
  int n = static_cast<int>(devices_.size());
  if (index < n && index >= -n) devices_.erase(devices_.begin() + (index < 0 ? n + index : index));
  auto* p = interface_protocol();
  return p ? p->remove_uid_by_index(index) : false;
}

bool RdmDmxNetworkBase::show_error() { return false; }

void RdmDmxNetworkBase::set_dest_ip_and_port(const std::string& ip, int port) {
  if (auto* p = interface_protocol()) {
    p->set_port_address(port);
    p->set_node_ip(ip);
  }
}

void RdmDmxNetworkBase::set_node_ip(const std::string& ip) {
  selected_node_ip_ = ip;
  if (auto* p = interface_protocol()) p->set_node_ip(ip);
}

void RdmDmxNetworkBase::set_universe(int universe) {
  selected_universe_ = universe;
  if (auto* p = interface_protocol()) p->set_port_address(universe);
}

void RdmDmxNetworkBase::handle_mfr_boot_data_frame(double data_delay_sec, std::span<const uint8_t>) {
  sleep_s(data_delay_sec);
}

void RdmDmxNetworkBase::set_debug_mode(bool debug_mode) {
  if (auto* p = interface_protocol()) p->set_debug_mode(debug_mode);
}

void RdmDmxNetworkBase::update_fixture_fw_settings(int erase_retry_count, int data_resend_count,
                                                   double send_data_delay, double launch_bt_erase_delay,
                                                   double erase_flash_delay) {
  auto s = FwUpdateSettings::from(erase_retry_count, data_resend_count, send_data_delay, launch_bt_erase_delay,
                                  erase_flash_delay);
  Device::FW_ERASE_RETRY_COUNT = s.erase_retry_count;
  Device::FW_DATA_UPDATE_RETRY_COUNT = s.data_resend_count;
  Device::FW_LAUNCH_BT_ERASE_DELAY_SEC = s.launch_bt_erase_delay;
  Device::FW_ERASE_FLASH_DELAY_SEC = s.erase_flash_delay;
  if (auto* d = dynamic_cast<DMX*>(interface_protocol())) d->set_fw_send_data_delay_sec(s.send_data_delay);
}

FixtureFwUpdateCtrl& RdmDmxNetworkBase::fw_ctrl() {
  std::lock_guard lk(fw_ctrl_mutex_);
  if (!fw_ctrl_) fw_ctrl_ = std::make_unique<FixtureFwUpdateCtrl>(this, std::nullopt, USB_STR_DESC() == "DALI GATEWAY");
  return *fw_ctrl_;
}

FwUpdateResult RdmDmxNetworkBase::update_firmware_for_devices(const std::vector<std::shared_ptr<Device>>& devices,
                                                              const std::string& firmware_file, const std::string& mode,
                                                              bool validate_file, std::optional<Dlg> dlg) {
  auto& ctrl = fw_ctrl();
  if (dlg) ctrl.set_dlg(std::move(dlg));
  FwUpdateResult r;
  r.ran = ctrl.run(devices, firmware_file, std::string_view(mode), validate_file);
  r.passed = ctrl.passed_devices_uid();
  r.failed = ctrl.failed_devices();
  r.skipped = ctrl.skip_devices();
  return r;
}

std::vector<std::shared_ptr<Device>> RdmDmxNetworkBase::reset_devices(
    const std::vector<std::shared_ptr<Device>>& devices, int flag, double wait_time) {
  std::vector<std::shared_ptr<Device>> failed;
  for (auto& d : devices) {
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
      stop_point();
      ok = d->reset(flag);
    }
    if (!ok) failed.push_back(d);
  }
  sleep_s(wait_time);
  return failed;
}

void RdmDmxNetworkBase::erase_app_via_dmx(const Bytes& device_uid, double delay) {
  for (int i = 0; i < 6; ++i) {
    if (auto* p = interface_protocol()) p->eraseApp(device_uid);
    sleep_s(0.005);
  }
  sleep_s(delay);
  // A widget repeats its last DMX frame until told otherwise, which lets a
  // fixture that is still restarting catch the erase during the pause; left
  // running afterwards, it would go on wiping the boot loader's flash while
  // the new image is sent.
  stop_dmx(true);
}

std::vector<std::shared_ptr<Device>> RdmDmxNetworkBase::unlock_devices(
    const std::vector<std::shared_ptr<Device>>& devices) {
  std::vector<std::shared_ptr<Device>> unlocked;
  for (auto& d : devices) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      stop_point();
      if (d->unlock()) {
        unlocked.push_back(d);
        break;
      }
    }
  }
  return unlocked;
}

}  // namespace ombrix
