#pragma once
// The temperature thresholds of the selected fixtures: driver and LED
// throttle and recovery temperatures, written in one command.

#include <map>
#include <memory>
#include <string>

#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/sliders_modular_class.hpp"

namespace ombrix {

class TempCtrl final : public SlidersModularClass {
 public:
  static constexpr const char* DRIVER_THROTTLE = "Driver Throttle:";
  static constexpr const char* DRIVER_RECOVERY = "Driver Recovery:";
  static constexpr const char* LED_THROTTLE = "LED Throttle:";
  static constexpr const char* LED_RECOVERY = "LED Recovery:";
  static constexpr const char* LOW_THRESHOLD_QUESTION =
      "Temperature threshold value is lower than recovery temperature. This could have undesired effects\n"
      "Are you sure you want to continue?";

  explicit TempCtrl(wxWindow* parent);

 protected:
  bool _set_slider_value(Device& device, const std::string& label, int value) override;
  // Raises when the fixture does not give its thresholds: the refresh fails.
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
  // A throttle temperature not above its recovery temperature asks first.
  bool _validate_slider_values() override;
  void _write_device(Device& device, const std::map<std::string, int>& values) override;

 private:
  Dlg dlg_;
};

}  // namespace ombrix
