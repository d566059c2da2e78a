#pragma once
// The channel-scaling module: five percentage sliders for a fixture's red,
// green, blue, white and amber output scaling, read from the first current
// fixture and written to every current fixture in one command each.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component_library/functionality/sliders_modular_class.hpp"

namespace ombrix {

class ChannelScalingCtrl final : public SlidersModularClass {
 public:
  // In the order the fixture keeps them.
  static const std::vector<std::string> CHANNEL_LABELS;
  static constexpr const char* UNSUPPORTED_FIRMWARE =
      "Channel Scaling in this firmware version is not supported by this OmbrixTool version\n"
      "Please update the firmware or use the Advance RDM Utility to set Channel Scaling";

  explicit ChannelScalingCtrl(wxWindow* parent);

 protected:
  bool _set_slider_value(Device& device, const std::string& label, int value) override;
  // Five values fill the sliders; firmware that keeps another number of
  // channels leaves them at 0 with a hint in the log. Raises when the
  // fixture gives nothing: the refresh fails.
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
  void _write_device(Device& device, const std::map<std::string, int>& values) override;
};

}  // namespace ombrix
