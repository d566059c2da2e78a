#include "ui/application/fixture_list.hpp"

#include <wx/menu.h>

#include <algorithm>
#include <chrono>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

const int FixtureListPane::ID_DMENU_IDTY_ON = wxNewId();
const int FixtureListPane::ID_DMENU_IDTY_OFF = wxNewId();
const wxColour FixtureListPane::IDENTIFY_COLOUR(255, 220, 120);

FixtureListPane::FixtureListPane(wxWindow* parent)
    : OmbrixPanel(parent, TITLE, "FixtureListPane") {
  discovery_ = new wxButton(this, wxID_ANY, DISCOVERY);
  add_content_widget_next_row(discovery_);
  found_ = new wxStaticText(this, wxID_ANY, "");
  add_content_widget_next_col(found_);
  identify_ = new wxToggleButton(this, wxID_ANY, IDENTIFY);
  identify_->SetToolTip("Identify the selected fixture; identifying rows are marked");
  identify_->Disable();
  add_content_widget_next_col(identify_);

  artnet_ = std::make_unique<ArtnetDeviceDiscSelection>(this);
  artnet_->disable_btn(false, true);
  add_content_widget_next_row(artnet_->component(), 0, 1, wxALIGN_RIGHT);

  list_ = std::make_unique<CustomTableCtrl>(this, std::vector<std::string>{"UID", "Model ID", "Firmware"},
                                            wxSize(ListCtrlSize::H_LARGE.GetWidth(), 360));
  // Narrow title padding: all four columns fit the list's width.
  list_->initialise(2);
  add_content_widget_next_row(list_->table(), 0, 1, wxEXPAND, wxGBSpan(2, 2));

  device_info_ = std::make_unique<DeviceConfigCtrl>(this);
  sensors_ = std::make_unique<SensorInfoCtrl>(this);
  startup_ = std::make_unique<StartUpModeCtrl>(this);
  output_ = std::make_unique<OutputRespCtrl>(this);
  add_content_widget_next_col(device_info_->component(), 2, wxALIGN_TOP);
  add_content_widget_next_row(sensors_->component(), 2, 1, wxEXPAND);
  add_content_widget_next_row(startup_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));
  add_content_widget_next_col(output_->component(), 2, wxALIGN_TOP);
  enable_items(false);
  sensors_->reset();

  discovery_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_discovery_button_(); });
  identify_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { identify(identify_->GetValue()); });
  list_->setup_item_selected_handler([this](wxListEvent& e) { on_row_selected_(e.GetIndex()); });
  list_->setup_item_right_click_handler([this](wxListEvent& e) { on_row_right_click_(e.GetIndex()); });
  artnet_->initialise([this] { line().read([this] { list_refresh_(); }); });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { identify(true); }, ID_DMENU_IDTY_ON);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { identify(false); }, ID_DMENU_IDTY_OFF);
}

void FixtureListPane::post_gui_(std::function<void()> fn) { line().on_gui(std::move(fn)); }

bool FixtureListPane::on_open() {
  artnet_->refresh();
  line().read([this] { list_refresh_(); });
  show_idle_();
  return true;
}

void FixtureListPane::on_close() {
  post_gui_([this] {
    sensors_->update_stop();
    show_idle_();
  });
}

PanelLine::Work FixtureListPane::farewell() {
  // Leaving turns off what this panel turned on.
  std::vector<std::shared_ptr<Device>> on;
  {
    std::lock_guard lk(identifying_m_);
    on.assign(identifying_.begin(), identifying_.end());
  }
  if (on.empty()) return {};
  return [this, on] {
    for (const auto& d : on) identify_now_(d, false);
  };
}

void FixtureListPane::show_idle_() {
  discovery_->SetLabel(DISCOVERY);
  discovery_->Enable();
  list_->enable(true);
}

void FixtureListPane::enable_items(bool on) {
  device_info_->enable(on);
  sensors_->enable(on);
  startup_->enable(on);
  output_->enable(on);
}

void FixtureListPane::on_discovery_button_() {
  if (discovery_->GetLabel() == DISCOVERY) {
    discovery_->SetLabel(STOP);
    list_->enable(false);
    empty_list_();
    // Whichever way the discovery ends, the button comes back.
    line().read([this] { discovery_run_(); }, [this] { show_idle_(); });
  } else {
    discovery_->Disable();
    line().stop();
  }
}

void FixtureListPane::empty_list_() {
  list_->reset();
  listed_.clear();
  device_info_->clear();
  sensors_->reset();
  startup_->clear();
  output_->clear();
  current_.reset();
  enable_items(false);
}

void FixtureListPane::discovery_run_() {
  const auto started = std::chrono::steady_clock::now();
  NetworkBasicFunction::instance(logger, dlg).discovery();
  // The count stays in view beside the button, against the previous
  // discovery on this line, so a short one is seen after its box is gone.
  if (auto nwk = _network()) {
    DiscoveryTally tally = nwk->last_discovery();
    post_gui_([this, tally] {
      found_->SetLabel(tally.text());
      found_->SetForegroundColour(tally.fewer() ? wxColour(200, 0, 0) : GetForegroundColour());
      Layout();
    });
  }
  list_refresh_();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logger->info("Total time: {:.2f} seconds", took);
  post_gui_([this] { show_idle_(); });
}

void FixtureListPane::list_refresh_() {
  BusyContext busy("Refreshing device list..");
  post_gui_([this] { enable_items(false); });
  std::vector<std::shared_ptr<Device>> devices;
  // The node and universe this panel's selection shows, whatever another
  // panel chose.
  if (auto nwk = _network()) devices = nwk->get_devices(artnet_->target());
  post_gui_([this, devices] {
    list_->reset();
    listed_ = devices;
  });
  for (size_t i = 0; i < devices.size(); ++i) {
    stop_point();
    const auto& d = devices[i];
    CustomTableCtrl::Row row{d->get_uid_str(), d->get_model_description(), d->get_software_version_label(true)};
    // Each row shows up as soon as its fixture has answered.
    post_gui_([this, i, row] { list_->update_row(static_cast<long>(i), row); });
  }
  post_gui_([this] {
    // The fixture picked before stays picked if it is still listed.
    if (current_ && std::find(listed_.begin(), listed_.end(), current_) != listed_.end()) {
      enable_items(true);
    } else {
      device_info_->clear();
      sensors_->reset();
      current_.reset();
    }
    show_identify_();
  });
}

void FixtureListPane::on_row_selected_(long row) {
  if (row < 0 || row >= static_cast<long>(listed_.size())) return;
  logger->debug("Fetching device info.. Please Wait.");
  // Shown until the last read below has been shown.
  auto busy = std::make_shared<BusyContext>("Fetching device info.. Please Wait.");
  enable_items(false);
  current_ = listed_[static_cast<size_t>(row)];
  for (ModularBaseClass* m : std::initializer_list<ModularBaseClass*>{device_info_.get(), sensors_.get(),
                                                                     startup_.get(), output_.get()})
    m->set_current_device(current_);
  show_identify_();
  sensors_->update_data();
  device_info_->update_info();
  output_->refresh_values();
  startup_->refresh_values();
  // The jobs run in order: this one runs once the reads above are done.
  line().read([this, busy] { post_gui_([this, busy] { enable_items(true); }); },
              [this] { enable_items(current_ != nullptr); });
}

void FixtureListPane::on_row_right_click_(long row) {
  if (row < 0 || row >= static_cast<long>(listed_.size()) || !current_ ||
      listed_[static_cast<size_t>(row)] != current_)
    return;
  wxMenu menu;
  menu.Append(ID_DMENU_IDTY_ON, "Identify ON");
  menu.Append(ID_DMENU_IDTY_OFF, "Identify OFF");
  PopupMenu(&menu);
}

void FixtureListPane::identify(bool on) {
  auto device = current_;
  if (!device) return;
  identify_->Disable();
  line().write(
      on ? "Identify ON" : "Identify OFF",
      [this, device, on] {
        identify_now_(device, on);
        post_gui_([this] { show_identify_(); });
      },
      [this] { show_identify_(); });
}

bool FixtureListPane::identify_now_(const std::shared_ptr<Device>& device, bool on) {
  const char* what = on ? "Identify ON" : "Identify OFF";
  const bool ok = device->set_identify(on ? 1 : 0);
  if (ok) {
    logger->info("{} on the device {} : Successful", what, device->get_uid_str());
    std::lock_guard lk(identifying_m_);
    if (on) {
      identifying_.insert(device);
    } else {
      identifying_.erase(device);
    }
  } else {
    logger->error("{} on the device {} : Failed", what, device->get_uid_str());
  }
  return ok;
}

bool FixtureListPane::identifying(const std::shared_ptr<Device>& device) const {
  std::lock_guard lk(identifying_m_);
  return identifying_.count(device) > 0;
}

void FixtureListPane::show_identify_() {
  identify_->SetValue(current_ && identifying(current_));
  identify_->Enable(current_ != nullptr);
  // Identifying rows stand out, so none is left on unseen.
  auto* table = list_->table();
  for (size_t i = 0; i < listed_.size() && static_cast<long>(i) < table->GetItemCount(); ++i) {
    const long row = static_cast<long>(i);
    const bool on = identifying(listed_[i]);
    const bool marked = table->GetItemBackgroundColour(row) == IDENTIFY_COLOUR;
    // Only rows whose mark changes are touched: setting an item's colour
    // rewrites the item, and the list's selection with it.
    if (on != marked) table->SetItemBackgroundColour(row, on ? IDENTIFY_COLOUR : table->GetBackgroundColour());
  }
}

std::vector<std::vector<std::string>> FixtureListPane::rows() const { return list_->texts(1); }

}  // namespace ombrix
