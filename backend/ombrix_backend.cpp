#include "backend/ombrix_backend.hpp"

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/network.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "header.hpp"

namespace ombrix {

ArtNetSettings OmbrixBackend::artnet_settings_of(const Json& section) {
  ArtNetSettings settings;
  if (!section.is_object()) return settings;
  auto text = [&section](const char* name) {
    auto it = section.find(name);
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  settings.bind_address = text(ArtNetAttrName::BIND_ADDRESS);
  settings.poll_address = text(ArtNetAttrName::POLL_ADDRESS);
  // Writes are validated, but the file may have been edited by hand.
  if (auto it = section.find(ArtNetAttrName::RDM_WAIT); it != section.end()) {
    if (it->is_number() && ArtNetSettings::valid_rdm_wait(it->get<double>())) {
      settings.rdm_wait_s = it->get<double>();
    } else {
      log::get("OmbrixBackend")
          ->warn("The Art-Net RDM wait {} in configs.json is not a number of seconds from {} to {}; waiting {} s",
                 it->dump(), ArtNetSettings::MIN_RDM_WAIT_S, ArtNetSettings::MAX_RDM_WAIT_S, settings.rdm_wait_s);
    }
  }
  return settings;
}

OmbrixBackend& OmbrixBackend::instance() {
  static OmbrixBackend backend;
  return backend;
}

OmbrixBackend::OmbrixBackend(std::unique_ptr<NetworkFactory> factory)
    : logger_(log::get("OmbrixBackend")),
      factory_(factory ? std::move(factory) : std::make_unique<NetworkFactory>()),
      config_reader_(std::make_unique<ConfigReader>()) {
  network_list_ = factory_->get_null_interface();
  // The Art-Net entry binds and polls where the configuration says (the
  // environment may override it, for a second adapter or a test namespace).
  factory_->artnet_settings = [this] { return artnet_settings_of(config_reader_->get_artnet_config()); };
  logger_->debug("Backend init");
}

OmbrixBackend::~OmbrixBackend() {
  for (auto& t : tasks_) t->cancel();
}

std::shared_ptr<Network> OmbrixBackend::network() const {
  std::lock_guard lk(network_mutex_);
  return network_;
}

void OmbrixBackend::run() {
  logger_->debug("Backend run");
  if (AppConfig::get_build() == BuildType::MANUFACTURING) {
    refresh_network_list(true, false, false, false);
  } else {
    refresh_network_list(true, false, true, true);
  }
  set_network(0);
}

void OmbrixBackend::set_nwk_refresh(std::function<void()> callback) {
  if (callback) refresh_callback_ = std::move(callback);
}

void OmbrixBackend::update_network_list(bool enttec, bool ethernet, bool vantrel, bool dali) {
  std::vector<InterfaceEntry> list;
  auto append = [&](std::vector<InterfaceEntry> entries) {
    for (auto& e : entries) list.push_back(std::move(e));
  };
  if (dali) append(factory_->get_dali_nwk_interfaces());
  if (enttec) append(factory_->get_enttec_nwk_interfaces());
  if (vantrel) append(factory_->get_vantrel_nwk_interfaces());
  if (ethernet) append(factory_->get_ethernet_nwk_interfaces());
  if (list.empty()) append(factory_->get_null_interface());
  network_list_ = std::move(list);
  logger_->info("Clearing panel");
}

void OmbrixBackend::refresh_network_list(bool enttec, bool ethernet, bool vantrel, bool dali) {
  BusyContext busy("Searching for all connected interfaces. Please wait...");
  factory_->refresh();
  update_network_list(enttec, ethernet, vantrel, dali);
}

std::vector<std::string> OmbrixBackend::get_network_name_list() const {
  std::vector<std::string> names;
  for (auto& e : network_list_) names.push_back(e.name);
  return names;
}

void OmbrixBackend::set_network(int network_idx) {
  std::shared_ptr<Network> wanted;
  if (network_idx >= 0 && network_idx < static_cast<int>(network_list_.size()))
    wanted = network_list_[static_cast<size_t>(network_idx)].network;
  // Compare with what the last queued switch will select, not only with the
  // current selection, so that a repeated request does not switch twice.
  auto target = pending_switches_ > 0 ? pending_target_.lock() : network();
  if (wanted && wanted == target) {
    logger_->debug("This Network already selected");
    return;
  }
  pending_target_ = wanted;
  ++pending_switches_;
  AsyncUtils::save_task_ref(tasks_, do_set_nwk(network_idx), "Switching Network interface");
}

awaitable<void> OmbrixBackend::do_set_nwk(int network_idx) {
  // Switches run strictly in request order: each one deactivates exactly the
  // interface that the previous one activated.
  const uint64_t ticket = next_ticket_++;
  struct Done {
    OmbrixBackend* b;
    ~Done() {
      ++b->serving_ticket_;
      --b->pending_switches_;
    }
  } done{this};
  while (serving_ticket_ != ticket) co_await async_sleep(0.005);

  std::string name;
  {
    BusyContext busy("Configuring Network interface. This may take up to 4s. Please wait...");
    if (auto current = network()) co_await current->deactivate();
    if (network_idx >= 0 && network_idx < static_cast<int>(network_list_.size())) {
      current_network_idx_ = network_idx;
      auto next = network_list_[static_cast<size_t>(network_idx)].network;
      {
        std::lock_guard lk(network_mutex_);
        network_ = next;
      }
      co_await next->activate();
    }
    if (current_network_idx_ < static_cast<int>(network_list_.size()))
      name = network_list_[static_cast<size_t>(current_network_idx_)].name;
    if (backend_panel_) backend_panel_->show_interface_name(name);
    logger_->debug("Done switching Network interface to: {}", name);
  }
  refresh_callback_();
}

void OmbrixBackend::set_backend_panel(BackendPanel* panel) {
  backend_panel_ = panel;
  if (backend_panel_ && current_network_idx_ < static_cast<int>(network_list_.size()))
    backend_panel_->show_interface_name(network_list_[static_cast<size_t>(current_network_idx_)].name);
}

}  // namespace ombrix
