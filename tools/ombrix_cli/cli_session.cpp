#include "tools/ombrix_cli/cli_session.hpp"

#include <fmt/format.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"

namespace ombrix::cli {

std::vector<FoundInterface> list_interfaces(NetworkFactory& factory) {
  factory.refresh();
  std::vector<FoundInterface> out;
  auto& f = factory.finder();
  auto add = [&](const std::string& key, const std::vector<PortRecord>& records) {
    for (auto& r : records)
      out.push_back({NetworkFactory::entry_name(key, r.port), key, r.port, r.serial_number, nullptr});
  };
  add(std::string(SupportedNwkInterfaces::ENTTEC_MK2), f.get_enttec_usb_pro_mk2_ports_and_sn());
  add(std::string(SupportedNwkInterfaces::ENTTEC_USB_PRO), f.get_enttec_usb_pro_ports_and_sn());
  add(std::string(SupportedNwkInterfaces::VANTREL), f.get_vantrel_ports_and_sn());
  add(std::string(SupportedNwkInterfaces::DALI), f.get_dali_ports_and_sn());
  return out;
}

std::shared_ptr<Network> open_interface(NetworkFactory& factory, const std::string& port,
                                        const std::optional<std::string>& type_key, std::string& error) {
  auto found = list_interfaces(factory);
  std::optional<FoundInterface> pick;
  for (auto& f : found) {
    if ((port.empty() || f.port == port) && (!type_key || f.type_key == *type_key)) {
      pick = f;
      break;
    }
  }
  if (!pick) {
    if (port.empty()) {
      error = type_key ? fmt::format("No interface of type {} found", *type_key) : "No interface found";
      return nullptr;
    }
    if (!type_key) {
      error = fmt::format("Port {} is not a known interface: name its type with --type pro|mk2|vantrel|dali", port);
      return nullptr;
    }
    pick = FoundInterface{NetworkFactory::entry_name(*type_key, port), *type_key, port, "", nullptr};
  }
  auto iface = factory.create_interface(pick->type_key, pick->port, pick->serial_number);
  auto network = std::make_shared<Network>(iface);
  run_until_complete(network->activate());
  auto t = iface->protocol();
  if (!t || !t->is_open()) {
    run_until_complete(network->deactivate());
    error = fmt::format("Cannot open port {}", pick->port);
    return nullptr;
  }
  return network;
}

}  // namespace ombrix::cli
