/*
 * Two one-slider modules whose range comes from the PID loader's parameters. Their Set and read go
 * straight to the device's output response time or power limit calls.
 */
#include "component_library/functionality/output_resp_time.hpp"

#include <stdexcept>

#include "OmbrixLib/pids/pid_loader.hpp"

namespace ombrix {

namespace {
// This must run before setup_gui, because the sliders are built with these limits.
void apply_range(SlidersModularClass& m, PidParam range) {
  m.SLIDERS_MIN = range.min;
  m.SLIDERS_MAX = range.max;
  m.SLIDERS_STEP = range.step;
}
}  // namespace

OutputRespCtrl::OutputRespCtrl(wxWindow* parent) : SlidersModularClass(parent, "OutputRespCtrl") {
  TITLE = "Output Response Time";
  SLIDERS_LABELS = {SMOOTHNESS};
  apply_range(*this, PidLoader::get_output_time_param());
  setup_gui();
}

bool OutputRespCtrl::_set_slider_value(Device& device, const std::string&, int value) {
  return device.set_output_response_time(value);
}

std::map<std::string, int> OutputRespCtrl::_fetch_latest_values(const std::shared_ptr<Device>& device) {
  if (!device) return {};
  // A fixture that gives no value shows 0. The map is empty only when there is no device.
  return {{SMOOTHNESS, device->get_output_response_time().value_or(0)}};
}

PowerLimitCtrl::PowerLimitCtrl(wxWindow* parent) : SlidersModularClass(parent, "PowerLimitCtrl") {
  TITLE = "Power Limit";
  SLIDERS_LABELS = {POWER_LIMIT};
  apply_range(*this, PidLoader::get_power_limit_param());
  setup_gui();
}

bool PowerLimitCtrl::_set_slider_value(Device& device, const std::string&, int value) {
  try {
    return device.set_power_limit(value);
  } catch (const std::invalid_argument& e) {
    // A typed value outside the range: refused before anything is sent.
    logger->error("uid:{} - {}", device.get_uid_str(), e.what());
    // False makes the caller log this label as failed for this device, and the other selected
    // devices are still written.
    return false;
  }
}

std::map<std::string, int> PowerLimitCtrl::_fetch_latest_values(const std::shared_ptr<Device>& device) {
  if (!device) return {};
  return {{POWER_LIMIT, device->get_power_limit().value_or(0)}};
}

}  // namespace ombrix
