#pragma once
// One button per subsystem of the Vantrel device's health menu, in the
// menu's own order: the button's place is the number the menu takes. The
// buttons only mean something while the device is in that menu, so the
// panel enables them when it got there and disables them when it left.

#include <wx/button.h>

#include <array>
#include <functional>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class SubsystemHealthCmd final : public ModularBaseClass {
 public:
  static constexpr std::array<const char*, 9> LABELS = {
      "USART Status", "0-10V Status",  "Mode Status",
      "WDT Status",   "Relay Status",  "NTC Status",
      "LEDs Status",  "Circuit Protection Status", "DMX Status"};

  // `pressed` hears the menu number (1 to 9) of the button the user pressed.
  SubsystemHealthCmd(wxWindow* parent, std::function<void(int)> pressed);

  // The button that sends menu number `item` (1 to 9).
  wxButton* button(int item) const { return buttons_.at(static_cast<std::size_t>(item - 1)); }

 protected:
  void _setup_gui() override;

 private:
  std::function<void(int)> pressed_;
  std::array<wxButton*, LABELS.size()> buttons_{};
};

}  // namespace ombrix
