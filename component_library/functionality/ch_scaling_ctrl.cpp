/*
 * Adapts the generic slider module to channel scaling: the range comes from PidLoader, and the
 * values are read as one five-element list and written as one five-value command, so per-slider
 * writes are declined.
 */
#include "component_library/functionality/ch_scaling_ctrl.hpp"

#include <array>
#include <stdexcept>

#include "OmbrixLib/pids/pid_loader.hpp"

namespace ombrix {

const std::vector<std::string> ChannelScalingCtrl::CHANNEL_LABELS = {"Red: (%)", "Green: (%)", "Blue: (%)",
                                                                     "White: (%)", "Amber: (%)"};

ChannelScalingCtrl::ChannelScalingCtrl(wxWindow* parent) : SlidersModularClass(parent, "ChannelScalingCtrl") {
  TITLE = "Channel Scaling";
  SLIDERS_LABELS = CHANNEL_LABELS;
  const auto range = PidLoader::get_channel_scale_param();
  SLIDERS_MIN = range.min;
  SLIDERS_MAX = range.max;
  SLIDERS_STEP = range.step;
  setup_gui();
}

bool ChannelScalingCtrl::_set_slider_value(Device&, const std::string&, int) {
  return false;  // the five scales go in one command (_write_device)
}

std::map<std::string, int> ChannelScalingCtrl::_fetch_latest_values(const std::shared_ptr<Device>& device) {
  if (!device) return {};
  auto scales = device->get_channel_scale();
  // A missing or empty answer raises so the refresh fails; a list of another length is only logged
  // and leaves the sliders unfilled.
  if (!scales || scales->empty())
    throw std::runtime_error("uid:" + device->get_uid_str() + " - failed to read the channel scaling");
  if (scales->size() != CHANNEL_LABELS.size()) {
    logger->info(UNSUPPORTED_FIRMWARE);
    return {};
  }
  std::map<std::string, int> out;
  for (std::size_t i = 0; i < CHANNEL_LABELS.size(); ++i) out[CHANNEL_LABELS[i]] = (*scales)[i];
  return out;
}

void ChannelScalingCtrl::_write_device(Device& device, const std::map<std::string, int>& values) {
  // A value absent from the map is sent as SLIDERS_MIN, because the command always carries all
  // five.
  std::array<int, 5> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto it = values.find(CHANNEL_LABELS[i]);
    v[i] = it == values.end() ? SLIDERS_MIN : it->second;
  }
  bool ok = device.set_channel_scale(v[0], v[1], v[2], v[3], v[4]);
  logger->info("Set Channel Scale on the device: {} {}", device.get_uid_str(), ok ? "Successful" : "Failed");
}

}  // namespace ombrix
