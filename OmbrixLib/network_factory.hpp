#pragma once
// Wraps each found interface in a Network and names it after its type and
// port ("Enttec Mk2 (COM5)", "Artnet (192.168.1.20)" after the address it
// binds). Entries are cached by name until the next refresh.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"

namespace ombrix {

struct InterfaceEntry {
  std::string name;
  std::shared_ptr<Network> network;
};

class NetworkFactory {
 public:
  using Creator = std::function<std::shared_ptr<RdmDmxNetworkBase>(const std::string& port,
                                                                    const std::string& serial_number)>;

  explicit NetworkFactory(std::unique_ptr<NwkInterfaceFinder> finder = nullptr);

  // Cleans up every cached Network, forgets them and scans again.
  void refresh();
  void cleanup();

  std::vector<InterfaceEntry> get_enttec_nwk_interfaces();
  std::vector<InterfaceEntry> get_vantrel_nwk_interfaces();
  std::vector<InterfaceEntry> get_dali_nwk_interfaces();
  std::vector<InterfaceEntry> get_ethernet_nwk_interfaces();
  // A fresh null entry on every call, never cached.
  std::vector<InterfaceEntry> get_null_interface();

  // "{Type Title-Cased} ({port})", or the title alone without a port.
  static std::string entry_name(std::string_view type_key, std::string_view port);
  // The interface object for a type key; unknown keys give a null interface.
  std::shared_ptr<RdmDmxNetworkBase> create_interface(const std::string& type_key, const std::string& port,
                                                      const std::string& serial_number);
  // Replaces how one interface type is made (tests; interface types that join later).
  void set_creator(const std::string& type_key, Creator creator);

  NwkInterfaceFinder& finder() { return *finder_; }
  // This computer's network adapters, where empty Art-Net addresses are
  // taken from (tests give their own).
  ArtNetSettings::AdapterSource adapters = platform::ipv4_interfaces;
  // Bind address, poll destination and RDM wait of the Art-Net interface
  // (the configuration's); the environment overrides them.
  std::function<ArtNetSettings()> artnet_settings;
  // The Art-Net settings in force: environment over configuration, empty
  // addresses resolved from the adapters. With a `problem` there is no
  // Art-Net entry.
  ArtNetSettings effective_artnet_settings() const;
  // Cleans up and forgets the cached Art-Net entry, so that the next list
  // makes it anew with the settings then in force.
  void forget_artnet_entries();

 private:
  InterfaceEntry entry_for(const std::string& type_key, const std::string& port, const std::string& serial_number);
  ArtNetSettings configured_artnet_settings() const;

  std::unique_ptr<NwkInterfaceFinder> finder_;
  std::map<std::string, std::shared_ptr<Network>> cache_;
  std::map<std::string, Creator> creators_;
  log::Logger logger_;
};

}  // namespace ombrix
