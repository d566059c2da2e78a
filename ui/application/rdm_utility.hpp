#pragma once
// The RDM Utility panel: discover, choose one fixture or all of them, and
// read and write their settings through the setting modules (voltage and
// current, factory defaults, direct controls, temperature thresholds,
// channel scaling, power limit, output response time, start-up mode). The
// modules queue their reads and writes on the panel's line; a refresh runs
// them one after the other and stops at the first that fails.

#include <functional>
#include <memory>
#include <vector>

#include "component_library/functionality/ch_scaling_ctrl.hpp"
#include "component_library/functionality/control_box.hpp"
#include "component_library/functionality/dev_disc_selections.hpp"
#include "component_library/functionality/output_resp_time.hpp"
#include "component_library/functionality/reset_ctrl.hpp"
#include "component_library/functionality/sensor_info.hpp"
#include "component_library/functionality/start_up_mode.hpp"
#include "component_library/functionality/temp_ctrl.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class RdmUtilityPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "RDM Utility";
  static constexpr const char* LOADING_FAILED_TITLE = "Warning: Loading Info Failed";
  static constexpr const char* LOADING_FAILED =
      "Devices might be still resetting or relay is opened. \n- Wait and try refreshing again.\n- Or Perform "
      "physical discovery to close all relays.";

  explicit RdmUtilityPane(wxWindow* parent);

  // Hands `devices` to all eight setting modules.
  void set_current_devices(const std::vector<std::shared_ptr<Device>>& devices);
  // Reads the chosen fixtures into the modules (see the top).
  void refresh();
  // A refresh is under way (its chain of module reads has not ended).
  bool refreshing() const { return refreshing_; }

  DeviceDiscSelection& selection() { return *selection_; }
  VoltageCurrentDisplayCtrl& voltage_current() { return *voltage_; }
  DeviceSettingCtrl& device_settings() { return *settings_; }
  ControlBox& controls() { return *controls_; }
  TempCtrl& temperature() { return *temp_; }
  ChannelScalingCtrl& channel_scaling() { return *scaling_; }
  PowerLimitCtrl& power_limit() { return *power_; }
  OutputRespCtrl& output_response() { return *response_; }
  StartUpModeCtrl& startup_mode() { return *startup_; }

 private:
  bool on_open() override;
  void on_close() override;
  // GUI thread: the modules' state for a refresh with or without devices.
  void enable_modules_(bool on);
  void clear_modules_();
  // GUI thread: the refreshes from `step` on, one after the other.
  void refresh_from_(size_t step);

  std::unique_ptr<DeviceDiscSelection> selection_;
  std::unique_ptr<VoltageCurrentDisplayCtrl> voltage_;
  std::unique_ptr<DeviceSettingCtrl> settings_;
  std::unique_ptr<ControlBox> controls_;
  std::unique_ptr<TempCtrl> temp_;
  std::unique_ptr<ChannelScalingCtrl> scaling_;
  std::unique_ptr<PowerLimitCtrl> power_;
  std::unique_ptr<OutputRespCtrl> response_;
  std::unique_ptr<StartUpModeCtrl> startup_;
  bool refreshing_ = false;
  // The busy window of the refresh under way.
  std::unique_ptr<BusyContext> busy_;
  // Bumped by every refresh: a chain of an older one stops where it is.
  unsigned generation_ = 0;
};

}  // namespace ombrix
