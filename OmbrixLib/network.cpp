#include "OmbrixLib/network.hpp"

#include <charconv>

#include "OmbrixLib/device.hpp"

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

int Network::perform_discovery(bool only_new) { return interface_->discover_devices(only_new); }
std::vector<std::shared_ptr<Device>>& Network::get_devices() { return interface_->devices(); }
bool Network::remove_device_by_index(int idx) { return interface_->remove_device_by_index(idx); }

void Network::unlock_all() {
  for (auto& d : interface_->devices()) d->unlock();
}

void Network::set_node_ip(const std::string& ip) { interface_->set_node_ip(ip); }

void Network::set_universe(const std::string& universe) {
  int value = -1;
  auto first = universe.data(), last = universe.data() + universe.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) value = -1;
  logger_->debug("----Setting Universe: {}", value);
  interface_->set_universe(value);
}

bool Network::rebuild() { return is_artnet() ? interface_->rebuild() : false; }

bool Network::setMasterRefreshRate(int new_rate) { return interface_->set_refresh_rate(new_rate); }
void Network::set_debug_mode(bool debug_mode) { interface_->set_debug_mode(debug_mode); }

}  // namespace ombrix
