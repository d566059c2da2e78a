/*
 * Builds a Network for each interface the finder reports, names it, and caches it by that name so
 * that repeated listings hand back the same Network. The constructor fills a map from type key to
 * creator function. entry_for turns a type key and port into a name and calls create_interface
 * only on a cache miss; create_interface gives a NullInterface for an unknown key. The Art-Net
 * creator reads the settings when the entry is made, and those settings stay with the entry until
 * it is forgotten. refresh and cleanup clean up every cached Network before forgetting it.
 */
#include "OmbrixLib/network_factory.hpp"

#include <cctype>

#include "OmbrixLib/network_interfaces/dali.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/network_interfaces/null_interface.hpp"
#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"

namespace ombrix {
namespace SNI = SupportedNwkInterfaces;

// A null finder is replaced by a default-constructed one, so finder_ is never null and finder()
// can dereference it.
NetworkFactory::NetworkFactory(std::unique_ptr<NwkInterfaceFinder> finder)
    : finder_(finder ? std::move(finder) : std::make_unique<NwkInterfaceFinder>()),
      logger_(log::get("NetworkFactory")) {
  creators_[std::string(SNI::ENTTEC_MK2)] = [](const std::string& port, const std::string& sn) {
    return std::make_shared<EnttecUSBProMk2>(port, sn);
  };
  creators_[std::string(SNI::ENTTEC_USB_PRO)] = [](const std::string& port, const std::string& sn) {
    return std::make_shared<EnttecUSBPro>(port, sn);
  };
  creators_[std::string(SNI::VANTREL)] = [](const std::string& port, const std::string& sn) {
    return std::make_shared<Vantrel>(port, sn);
  };
  creators_[std::string(SNI::DALI)] = [](const std::string& port, const std::string& sn) {
    return std::make_shared<Dali>(port, sn);
  };
  // Captures this, so this creator must not be called after the factory is gone. The serial number
  // is ignored, and the port is the bind address that get_ethernet_nwk_interfaces passes.
  creators_[std::string(SNI::ARTNET)] = [this](const std::string& port, const std::string&) {
    auto s = configured_artnet_settings();
    if (!port.empty() && port != s.bind_address) {
      s.bind_address = port;
      s.poll_address.clear();  // the configured one belongs to another network
    }
    return std::make_shared<Ethernet>(s.resolved(adapters));
  };
}

ArtNetSettings NetworkFactory::configured_artnet_settings() const {
  // Without a settings callback, default settings are used: empty addresses and the default RDM
  // wait. The environment is laid over either.
  return (artnet_settings ? artnet_settings() : ArtNetSettings{}).with_environment();
}

ArtNetSettings NetworkFactory::effective_artnet_settings() const {
  return configured_artnet_settings().resolved(adapters);
}

// Uses the iterator returned by erase to keep walking the map. clean_up runs before erase, so the
// Network is cleaned up even if a caller still holds a shared_ptr to it.
void NetworkFactory::forget_artnet_entries() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second->is_artnet()) {
      it->second->clean_up();
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

// A character starts a word when the one before it is not a letter. Example: "mk2x" with port
// "COM5" gives "Mk2X (COM5)", because the digit 2 makes x start a new word.
std::string NetworkFactory::entry_name(std::string_view type_key, std::string_view port) {
  std::string name(type_key);
  bool word_start = true;
  for (auto& c : name) {
    auto uc = static_cast<unsigned char>(c);
    c = static_cast<char>(word_start ? std::toupper(uc) : std::tolower(uc));
    word_start = !std::isalpha(uc);
  }
  if (!port.empty()) name += " (" + std::string(port) + ")";
  return name;
}

// Overwrites any creator for the key. Entries already cached keep their old interface until
// cleanup or forget_artnet_entries.
void NetworkFactory::set_creator(const std::string& type_key, Creator creator) {
  creators_[type_key] = std::move(creator);
}

std::shared_ptr<RdmDmxNetworkBase> NetworkFactory::create_interface(const std::string& type_key,
                                                                    const std::string& port,
                                                                    const std::string& serial_number) {
  if (auto it = creators_.find(type_key); it != creators_.end()) return it->second(port, serial_number);
  return std::make_shared<NullInterface>();
}

// The cache key is the display name, without the serial number. A second request for the same type
// and port therefore reuses the cached Network, even with another serial number.
InterfaceEntry NetworkFactory::entry_for(const std::string& type_key, const std::string& port,
                                         const std::string& serial_number) {
  auto name = entry_name(type_key, port);
  auto it = cache_.find(name);
  if (it == cache_.end()) {
    auto nwk = std::make_shared<Network>(create_interface(type_key, port, serial_number));
    it = cache_.emplace(name, nwk).first;
  }
  return {name, it->second};
}

void NetworkFactory::cleanup() {
  for (auto& [_, nwk] : cache_) nwk->clean_up();
  cache_.clear();
}

void NetworkFactory::refresh() {
  // The cache is emptied before the scan, so every later listing makes fresh Networks.
  cleanup();
  finder_->run();
}

// Mk2 entries come before USB Pro entries, and each one goes through the cache.
std::vector<InterfaceEntry> NetworkFactory::get_enttec_nwk_interfaces() {
  std::vector<InterfaceEntry> out;
  for (auto& r : finder_->get_enttec_usb_pro_mk2_ports_and_sn())
    out.push_back(entry_for(std::string(SNI::ENTTEC_MK2), r.port, r.serial_number));
  for (auto& r : finder_->get_enttec_usb_pro_ports_and_sn())
    out.push_back(entry_for(std::string(SNI::ENTTEC_USB_PRO), r.port, r.serial_number));
  return out;
}

std::vector<InterfaceEntry> NetworkFactory::get_vantrel_nwk_interfaces() {
  std::vector<InterfaceEntry> out;
  for (auto& r : finder_->get_vantrel_ports_and_sn())
    out.push_back(entry_for(std::string(SNI::VANTREL), r.port, r.serial_number));
  return out;
}

std::vector<InterfaceEntry> NetworkFactory::get_dali_nwk_interfaces() {
  std::vector<InterfaceEntry> out;
  for (auto& r : finder_->get_dali_ports_and_sn())
    out.push_back(entry_for(std::string(SNI::DALI), r.port, r.serial_number));
  return out;
}

std::vector<InterfaceEntry> NetworkFactory::get_ethernet_nwk_interfaces() {
  // Resolved anew on each call. If the bind address changes, the new name makes a new entry, and
  // the old one stays cached until forget_artnet_entries or cleanup.
  auto s = effective_artnet_settings();
  // An entry that cannot bind anywhere would only ever find no nodes; the
  // configuration panel tells the user what to do instead.
  if (!s.problem.empty()) {
    logger_->warn("No Art-Net interface: {}", s.problem);
    return {};
  }
  // The resolved bind address is passed as the port, so it both names the entry and reaches the
  // Art-Net creator.
  return {entry_for(std::string(SNI::ARTNET), s.bind_address, "")};
}

std::vector<InterfaceEntry> NetworkFactory::get_null_interface() {
  // Each call builds a new Network outside cache_, so cleanup and refresh never clean it up.
  return {{std::string(SNI::NULL_INTERFACE), std::make_shared<Network>(std::make_shared<NullInterface>())}};
}

}  // namespace ombrix
