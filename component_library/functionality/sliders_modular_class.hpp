#pragma once
// A module of labelled sliders, each joined to a number field, with one
// "Set" button that writes every value to every current device.

#include <wx/button.h>

#include <map>
#include <string>
#include <vector>

#include "component_library/custom_widget.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class SlidersModularClass : public ModularBaseClass {
 public:
  using ModularBaseClass::ModularBaseClass;

  int SLIDERS_MIN = 0;
  int SLIDERS_MAX = 100;
  int SLIDERS_STEP = 1;
  std::vector<std::string> SLIDERS_LABELS;
  bool ON_VALUE_CHANGE_HANDLE = false;

  // Every slider and field back to SLIDERS_MIN.
  void clear();
  // Reads the first current device's values and shows them (0 for a label
  // the device did not give).
  void refresh_values();

  // The label's slider, field and label text; null members for an unknown label.
  ConnectedSlider slider(const std::string& label) const;
  wxButton* set_button() const { return set_button_; }

 protected:
  void _setup_gui() override;
  // Writes one value to current_device(); true on success.
  virtual bool _set_slider_value(const std::string& label, int value) = 0;
  // The current device's values by label.
  virtual std::map<std::string, int> _fetch_latest_values() = 0;
  virtual bool _validate_slider_values() { return true; }
  // With ON_VALUE_CHANGE_HANDLE: every change of a slider.
  virtual void _on_slider_change_handler(wxCommandEvent& event) { event.Skip(); }

  void on_set_(wxCommandEvent& event);
  int field_value_(const std::string& label) const;

 private:
  std::map<std::string, ConnectedSlider> sliders_;
  wxButton* set_button_ = nullptr;
};

}  // namespace ombrix
