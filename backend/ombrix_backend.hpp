#pragma once
// The process-wide backend: the interface list, the selected interface and
// the configuration store. Everything but network() and config_reader() is
// called on the GUI thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "backend/config_reader.hpp"

namespace ombrix {

class Network;

// The label strip at the top of the main pane; shows "Interface: {name}".
class BackendPanel {
 public:
  virtual ~BackendPanel() = default;
  virtual void show_interface_name(const std::string& name) = 0;
};

class OmbrixBackend {
 public:
  // The process-wide instance, created on first use.
  static OmbrixBackend& instance();

  // Tests build their own; the factory may be given (finder with fake ports).
  explicit OmbrixBackend(std::unique_ptr<NetworkFactory> factory = nullptr);
  ~OmbrixBackend();

  std::shared_ptr<Network> network() const;
  ConfigReader& config_reader() { return *config_reader_; }
  NetworkFactory& factory() { return *factory_; }

  void run();
  void set_nwk_refresh(std::function<void()> callback);
  void update_network_list(bool enttec = false, bool ethernet = false, bool vantrel = false, bool dali = false);
  void refresh_network_list(bool enttec = false, bool ethernet = false, bool vantrel = false, bool dali = false);
  std::vector<std::string> get_network_name_list() const;
  int get_current_network_idx() const { return current_network_idx_; }
  const std::vector<InterfaceEntry>& network_list() const { return network_list_; }

  // Queues a switch on the main loop and returns at once.
  void set_network(int network_idx);
  // The switch itself. Switches run one after another, never interleaved.
  awaitable<void> do_set_nwk(int network_idx);
  // True while a switch is queued or running.
  bool switching() const { return pending_switches_ > 0; }

  void set_backend_panel(BackendPanel* panel);

  // The Art-Net settings an artnet configuration section gives; members
  // missing or out of range take the defaults (logged).
  static ArtNetSettings artnet_settings_of(const Json& section);

 private:
  log::Logger logger_;
  std::unique_ptr<NetworkFactory> factory_;
  std::unique_ptr<ConfigReader> config_reader_;
  std::vector<InterfaceEntry> network_list_;
  int current_network_idx_ = 0;
  mutable std::mutex network_mutex_;  // network_ is also read by workers
  std::shared_ptr<Network> network_;
  std::function<void()> refresh_callback_ = [] {};
  BackendPanel* backend_panel_ = nullptr;
  TaskSet tasks_;
  int pending_switches_ = 0;
  std::weak_ptr<Network> pending_target_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ticket_ = 0;
};

}  // namespace ombrix
