/*
 * Maps each of the four button pairs onto one fixture call. The first button of a pair sends the
 * on or soft value and the second sends the off or hard value. refresh_values reads the first
 * selected fixture on the line worker and sets the direction and identify buttons on the GUI
 * thread.
 */
#include "component_library/functionality/control_box.hpp"

#include <optional>

namespace ombrix {

ControlBox::ControlBox(wxWindow* parent) : ToggleModularClass(parent, "ControlBox") {
  TITLE = "Controls/ Reset";
  FEATURE_LABELS = {ControlFeatureName::FAN, ControlFeatureName::DIRECTION, ControlFeatureName::IDENTIFY,
                    ControlFeatureName::RESET};
  OPTIONS_1_LABELS = {"Enable", "Reverse", "Turn On", "Soft Reset"};
  OPTIONS_2_LABELS = {"Disable", "Default", "Turn Off", "Hard Reset"};
  setup_gui();
}

// Every press unlocks the fixture before the write. A feature name outside the four returns false
// without writing anything.
bool ControlBox::_do_set_feature_state(Device& device, const std::string& feature, bool first) {
  device.unlock();
  if (feature == ControlFeatureName::FAN) return device.set_fan(first ? 1 : 0);
  if (feature == ControlFeatureName::DIRECTION) return device.set_direction(first ? 1 : 0);
  if (feature == ControlFeatureName::IDENTIFY) return device.set_identify(first ? 1 : 0);
  if (feature == ControlFeatureName::RESET) return device.reset(first ? SOFT_RESET : HARD_RESET);
  return false;
}

void ControlBox::refresh_values() {
  // Only the front fixture of the selection is read. With no selection, nothing is queued.
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  auto device = current_device_;
  if (!device) return;
  run_on_line([this, device] {
    device->get_fan();  // a status code: it presses neither button
    std::optional<bool> reversed = device->get_direction();
    std::optional<bool> identify = device->get_identify();
    call_on_gui([this, reversed, identify] {
      auto show = [](const FeatureButtons& b, std::optional<bool> state) {
        if (!state) return;
        b.option_1->SetValue(*state);
        b.option_2->SetValue(!*state);
      };
      // Indexes follow the FEATURE_LABELS order, so 1 is the direction pair and 2 is the identify
      // pair. An empty optional leaves that pair as it was.
      show(buttons()[1], reversed);
      show(buttons()[2], identify);
    });
  });
}

}  // namespace ombrix
