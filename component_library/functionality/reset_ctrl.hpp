#pragma once
// The factory-default operations on the selected fixtures: erase or save the
// factory defaults, apply them, or erase everything back to the firmware's
// defaults. Each button works on every selected fixture in turn.

#include <wx/button.h>

#include <functional>
#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class DeviceSettingCtrl final : public ModularBaseClass {
 public:
  struct Row {
    const char* label;
    const char* button;
    const char* busy_text;
    // "{log head} {uid} : {successfully|failed}"
    const char* log_head;
    std::function<bool(Device&)> write;
  };
  static const std::vector<Row>& rows();

  explicit DeviceSettingCtrl(wxWindow* parent);

  // The row's button, in the order of rows().
  wxButton* button(size_t row) const { return buttons_.at(row); }

 protected:
  void _setup_gui() override;

 private:
  void run_row_(size_t row);

  std::vector<wxButton*> buttons_;
};

}  // namespace ombrix
