#include "component_library/functionality/temp_ctrl.hpp"

#include <stdexcept>

#include "OmbrixLib/pids/pid_loader.hpp"

namespace ombrix {

TempCtrl::TempCtrl(wxWindow* parent) : SlidersModularClass(parent, "TempCtrl"), dlg_(parent) {
  TITLE = "Temperature";
  SLIDERS_LABELS = {DRIVER_THROTTLE, DRIVER_RECOVERY, LED_THROTTLE, LED_RECOVERY};
  const auto range = PidLoader::get_ntc_param();
  SLIDERS_MIN = range.min;
  SLIDERS_MAX = range.max;
  SLIDERS_STEP = range.step;
  setup_gui();
}

bool TempCtrl::_set_slider_value(Device&, const std::string&, int) {
  return false;  // the four thresholds go in one command (_write_device)
}

std::map<std::string, int> TempCtrl::_fetch_latest_values(const std::shared_ptr<Device>& device) {
  if (!device) return {};
  auto steps = device->get_ntc_thresh();
  if (!steps || steps->size() < 4)
    throw std::runtime_error("uid:" + device->get_uid_str() + " - failed to read the temperature thresholds");
  // The fixture keeps each threshold as its step above the lowest one, as
  // the write packs it; the sliders show temperatures.
  const auto range = PidLoader::get_ntc_param();
  std::map<std::string, int> out;
  for (size_t i = 0; i < SLIDERS_LABELS.size(); ++i) out[SLIDERS_LABELS[i]] = range.min + range.step * (*steps)[i];
  return out;
}

bool TempCtrl::_validate_slider_values() {
  auto v = field_values();
  if (v[DRIVER_THROTTLE] > v[DRIVER_RECOVERY] && v[LED_THROTTLE] > v[LED_RECOVERY]) return true;
  return dlg_.yesno(LOW_THRESHOLD_QUESTION, "Warning!", false);
}

void TempCtrl::_write_device(Device& device, const std::map<std::string, int>& values) {
  auto at = [&](const char* label) {
    auto it = values.find(label);
    return it == values.end() ? SLIDERS_MIN : it->second;
  };
  bool ok = device.set_ntc_thresh(at(DRIVER_THROTTLE), at(DRIVER_RECOVERY), at(LED_THROTTLE), at(LED_RECOVERY));
  logger->info("Set NTC Threshold on the device: {} {}", device.get_uid_str(), ok ? "Successful" : "Failed");
}

}  // namespace ombrix
