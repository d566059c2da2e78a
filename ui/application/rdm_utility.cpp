#include "ui/application/rdm_utility.hpp"

#include "OmbrixLib/device.hpp"

namespace ombrix {

RdmUtilityPane::RdmUtilityPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "RdmUtilityPane") {
  selection_ = std::make_unique<DeviceDiscSelection>(this);
  selection_->initialise(
      [this] {
        // On the line: the discovery, then the refresh of what it found.
        selection_->perform_discovery();
        line().on_gui([this] { refresh(); });
      },
      [this] { refresh(); });
  add_content_widget_next_row(selection_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));

  voltage_ = std::make_unique<VoltageCurrentDisplayCtrl>(this);
  add_content_widget_next_row(voltage_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));

  settings_ = std::make_unique<DeviceSettingCtrl>(this);
  add_content_widget_next_row(settings_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));
  controls_ = std::make_unique<ControlBox>(this);
  add_content_widget_next_col(controls_->component(), 2, wxALIGN_TOP, wxGBSpan(1, 2));

  temp_ = std::make_unique<TempCtrl>(this);
  add_content_widget_next_row(temp_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  scaling_ = std::make_unique<ChannelScalingCtrl>(this);
  add_content_widget_next_row(scaling_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  power_ = std::make_unique<PowerLimitCtrl>(this);
  add_content_widget_next_row(power_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  response_ = std::make_unique<OutputRespCtrl>(this);
  add_content_widget_next_row(response_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  startup_ = std::make_unique<StartUpModeCtrl>(this);
  add_content_widget_next_row(startup_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));

  enable_modules_(false);
}

bool RdmUtilityPane::on_open() {
  selection_->set_ready();
  // Queued behind set_ready's read, so the drop-down is filled by then.
  line().read([this] { line().on_gui([this] { refresh(); }); });
  return true;
}

void RdmUtilityPane::on_close() {
  // The chain's continuations no longer run (the line dropped them); the
  // next open starts a fresh refresh.
  line().on_gui([this] {
    ++generation_;
    busy_.reset();
    refreshing_ = false;
  });
}

void RdmUtilityPane::set_current_devices(const std::vector<std::shared_ptr<Device>>& devices) {
  voltage_->set_current_devices(devices);
  settings_->set_current_devices(devices);
  controls_->set_current_devices(devices);
  temp_->set_current_devices(devices);
  scaling_->set_current_devices(devices);
  power_->set_current_devices(devices);
  response_->set_current_devices(devices);
  startup_->set_current_devices(devices);
}

void RdmUtilityPane::enable_modules_(bool on) {
  voltage_->enable(on);
  settings_->enable(on);
  controls_->enable(on);
  temp_->enable(on);
  scaling_->enable(on);
  power_->enable(on);
  response_->enable(on);
  startup_->enable(on);
}

void RdmUtilityPane::clear_modules_() {
  voltage_->clear();
  controls_->clear();
  temp_->clear();
  scaling_->clear();
  power_->clear();
  response_->clear();
  startup_->clear();
}

void RdmUtilityPane::refresh() {
  auto devices = selection_->get_selection();
  set_current_devices(devices);
  const unsigned gen = ++generation_;
  if (devices.empty()) {
    refreshing_ = false;
    clear_modules_();
    enable_modules_(false);
    return;
  }
  refreshing_ = true;
  line().read(
      [this, devices, gen] {
        for (const auto& d : devices) {
          // A fixture that stays locked refuses the writes later; the
          // modules log those.
          if (!d->unlock()) logger->warn("Unlocking device {} failed", d->get_uid_str());
        }
        line().on_gui([this, gen] {
          if (gen != generation_) return;
          enable_modules_(true);
          busy_ = std::make_unique<BusyContext>("Please Wait..");
          refresh_from_(0);
        });
      },
      [this, gen] {
        if (gen == generation_) refreshing_ = false;
      });
}

void RdmUtilityPane::refresh_from_(size_t step) {
  const unsigned gen = generation_;
  auto next = [this, step, gen](bool ok) {
    if (gen != generation_) return;
    if (ok) {
      refresh_from_(step + 1);
      return;
    }
    busy_.reset();
    refreshing_ = false;
    // Dropped because the panel is being left: nothing failed to load.
    if (!line().is_open()) return;
    logger->debug("Error refreshing values: refresh of step {} failed", step);
    dlg.showmsgbox(LOADING_FAILED_TITLE, LOADING_FAILED, DlgIcon::Warning);
  };
  switch (step) {
    case 0:
      // The direct controls' read cannot fail the refresh: the next step
      // starts once it has run on the line.
      controls_->refresh_values();
      line().read([this, next] { line().on_gui([next] { next(true); }); }, [next] { next(true); });
      return;
    case 1:
      temp_->refresh_values(next);
      return;
    case 2:
      scaling_->refresh_values(next);
      return;
    case 3:
      power_->refresh_values(next);
      return;
    case 4:
      response_->refresh_values(next);
      return;
    case 5:
      startup_->refresh_values(next);
      return;
    case 6:
      voltage_->refresh_values(next);
      return;
    default:
      busy_.reset();
      refreshing_ = false;
      return;
  }
}

}  // namespace ombrix
