#pragma once
// Direct controls of the selected fixtures: fan, LED direction, identify and
// reset, each a pair of buttons. Every press unlocks the fixture first.

#include <memory>
#include <string>

#include "component_library/functionality/toggle_modular_class.hpp"

namespace ombrix {

struct ControlFeatureName {
  static constexpr const char* FAN = "Fan control";
  static constexpr const char* DIRECTION = "LED Direction";
  static constexpr const char* IDENTIFY = "Identify Device";
  static constexpr const char* RESET = "Reset Device";
};

class ControlBox final : public ToggleModularClass {
 public:
  // Warm and cold reset (the cold one starts the boot loader).
  static constexpr int SOFT_RESET = 1;
  static constexpr int HARD_RESET = 255;

  explicit ControlBox(wxWindow* parent);

  // Reads the first fixture's LED direction and identify state (and its fan
  // status, which is a code, not an on/off state) and presses the matching
  // buttons. "Reset Device" is never read.
  void refresh_values();

 protected:
  bool _do_set_feature_state(Device& device, const std::string& feature, bool first) override;
};

}  // namespace ombrix
