#include "OmbrixLib/network.hpp"

#include <charconv>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/interface_protocols/art_rdm_dmx_protocol.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"

namespace ombrix {

Network::Network(std::shared_ptr<RdmDmxNetworkBase> interface)
    : interface_(std::move(interface)), logger_(log::get("Network")) {
  logger_->debug("Done Network Init for interface: {}", interface_->class_name());
}

awaitable<void> Network::activate() { co_await interface_->activate(); }
awaitable<void> Network::deactivate() { co_await interface_->deactivate(); }

void Network::clean_up() { run_until_complete(deactivate()); }

void Network::reestablish_connection() {
  if (!interface_->is_terminated()) return;
  logger_->info("Re-establishing connection.");
  run_until_complete(activate());
}

bool Network::is_artnet() const { return interface_->class_name() == "Ethernet"; }
bool Network::is_dali() const { return interface_->class_name() == "Dali"; }
bool Network::is_vantrel() const { return interface_->USB_STR_DESC() == "FT232R USB UART"; }
std::string Network::get_interface_type() const { return interface_->USB_STR_DESC(); }
std::string Network::get_interface_serial_number() const { return interface_->get_serial_number(); }
InterfaceParams Network::get_interface_info() const { return interface_->get_params(); }
std::optional<std::string> Network::get_com_port() const { return interface_->comm_port(); }

int Network::perform_discovery(bool only_new) {
  int found = interface_->discover_devices(only_new);
  // The line is the interface: its kind and serial number (a widget), or
  // the Art-Net interface as a whole. Only a full discovery counts the line:
  // the searches for new fixtures during auto-addressing see part of it.
  DiscoveryTally t;
  t.found = found;
  if (!only_new) {
    std::string line = interface_->class_name() + " " + interface_->get_serial_number();
    t = DiscoveryHistory::instance().record(line, found);
  }
  if (t.fewer()) logger_->warn("{}", t.text());
  else logger_->info("{}", t.text());
  std::lock_guard lk(tally_mutex_);
  last_discovery_ = t;
  return found;
}

DiscoveryTally Network::last_discovery() const {
  std::lock_guard lk(tally_mutex_);
  return last_discovery_;
}
std::vector<std::shared_ptr<Device>>& Network::get_devices() { return interface_->devices(); }
bool Network::remove_device_by_index(int idx) { return interface_->remove_device_by_index(idx); }

void Network::unlock_all() {
  for (auto& d : interface_->devices()) d->unlock();
}

std::vector<std::shared_ptr<ArtNetNode>> Network::get_nodes() const {
  if (!is_artnet()) return {};
  auto* src = dynamic_cast<const ArtNetNodeSource*>(interface_.get());
  return src ? src->nodes() : std::vector<std::shared_ptr<ArtNetNode>>{};
}

std::vector<int> Network::get_node_universes(const std::string& node_ip) const {
  if (!is_artnet()) return {};
  auto* src = dynamic_cast<const ArtNetNodeSource*>(interface_.get());
  return src ? src->get_node_universes(node_ip) : std::vector<int>{};
}

void Network::set_node_ip(const std::string& ip) { interface_->set_node_ip(ip); }

void Network::set_universe(const std::string& universe) {
  // A Port-Address as a number or as Net:Sub-Net:Universe; anything else
  // ("All") is every universe.
  int value = parse_port_address(universe).value_or(-1);
  logger_->debug("----Setting Universe: {}", value);
  interface_->set_universe(value);
}

bool Network::rebuild() { return is_artnet() ? interface_->rebuild() : false; }

std::vector<std::shared_ptr<Device>> Network::get_devices(const ArtNetTarget& target) {
  if (auto* eth = dynamic_cast<Ethernet*>(interface_.get())) return eth->devices_for(target);
  return interface_->devices();
}

bool Network::flush_universe(const std::string& node_ip, int port_addr) {
  auto* eth = dynamic_cast<Ethernet*>(interface_.get());
  return eth && eth->flush(node_ip, port_addr);
}

DMX* Network::dmx() const { return dynamic_cast<DMX*>(interface_->interface_protocol()); }

ArtDmx* Network::art_dmx(const std::optional<ArtNetTarget>& to) const {
  return to ? dynamic_cast<ArtDmx*>(interface_->interface_protocol()) : nullptr;
}

RETURNVAL Network::dmxSend(ByteView data, const std::optional<ArtNetTarget>& to) {
  if (auto* a = art_dmx(to)) return a->send_to(*to, data);
  auto* d = dmx();
  return d ? d->send(data) : RETURNVAL(EC_ERROR);
}

RETURNVAL Network::dmx_send_partial(ByteView data, const std::optional<ArtNetTarget>& to) {
  if (auto* a = art_dmx(to)) return a->send_to(*to, data, true);
  auto* d = dmx();
  return d ? d->send(data, true) : RETURNVAL(EC_ERROR);
}

RETURNVAL Network::dmxSendPattern(ByteView data, const std::optional<ArtNetTarget>& to) {
  if (auto* a = art_dmx(to)) {
    if (data.empty()) return RETURNVAL(EC_ERROR);
    return a->send_to(*to, DMX::pattern_levels(data));
  }
  auto* d = dmx();
  return d ? d->sendPattern(data) : RETURNVAL(EC_ERROR);
}

void Network::dmxStop(bool on_change) {
  if (auto* d = dmx()) d->stopDmx(on_change);
}

double Network::dmx_frame_time_s() { return interface_->dmx_frame_time_s(); }

RETURNVAL Network::dmxSendTestExitCmd() {
  auto* d = dmx();
  return d ? d->sendTestExitCmd() : RETURNVAL(EC_ERROR);
}

RETURNVAL Network::dmxSendTestFixedCmd(ByteView level) {
  auto* d = dmx();
  return d ? d->sendTestFixedCmd(level) : RETURNVAL(EC_ERROR);
}

bool Network::setMasterRefreshRate(int new_rate) { return interface_->set_refresh_rate(new_rate); }
void Network::set_debug_mode(bool debug_mode) { interface_->set_debug_mode(debug_mode); }

void Network::update_fixture_fw_settings(int erase_retry_count, int data_resend_count, double send_data_delay,
                                         double launch_bt_erase_delay, double erase_flash_delay) {
  interface_->update_fixture_fw_settings(erase_retry_count, data_resend_count, send_data_delay,
                                         launch_bt_erase_delay, erase_flash_delay);
}

FixtureFwUpdateCtrl& Network::fw_update_ctrl() { return interface_->fw_ctrl(); }

FwUpdateResult Network::update_devices_firmware(const std::vector<std::shared_ptr<Device>>& devices,
                                                const std::string& firmware_file, FirmwareUpdateMode mode,
                                                bool validate_file, std::optional<Dlg> dlg) {
  return interface_->update_firmware_for_devices(devices, firmware_file, std::string(mode_text(mode)), validate_file,
                                                 std::move(dlg));
}

void Network::restore_rdm_dmx_settings() {
  if (!is_vantrel()) return;
  if (auto* r = dynamic_cast<RdmDmxSettingsRestorer*>(interface_.get())) r->restore_rdm_dmx_settings();
}

}  // namespace ombrix
