#pragma once
// The one object through which the backend and the panels reach an
// interface; every operation forwards to the interface.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class Network {
 public:
  explicit Network(std::shared_ptr<RdmDmxNetworkBase> interface);

  awaitable<void> activate();
  awaitable<void> deactivate();
  // Runs deactivate() to completion on the main loop from synchronous code.
  void clean_up();
  // Activates again, to completion, when the interface was deactivated.
  void reestablish_connection();

  RdmDmxNetworkBase& interface() const { return *interface_; }
  const std::shared_ptr<RdmDmxNetworkBase>& interface_ptr() const { return interface_; }
  bool is_artnet() const;
  bool is_dali() const;
  bool is_vantrel() const;
  std::string get_interface_type() const;
  std::string get_interface_serial_number() const;
  InterfaceParams get_interface_info() const;
  std::optional<std::string> get_com_port() const;

  int perform_discovery(bool only_new = false);
  std::vector<std::shared_ptr<Device>>& get_devices();
  bool remove_device_by_index(int idx);
  void unlock_all();

  void set_node_ip(const std::string& ip);
  // Text that is not a number selects all universes (-1).
  void set_universe(const std::string& universe);
  bool rebuild();

  bool setMasterRefreshRate(int new_rate);
  void set_debug_mode(bool debug_mode);

 private:
  std::shared_ptr<RdmDmxNetworkBase> interface_;
  log::Logger logger_;
};

}  // namespace ombrix
