#pragma once
// A module of labelled sliders, each joined to a number field, with one
// "Set" button that writes every value to every current device. Reads and
// writes run on the line worker; the sliders show the values once read.

#include <wx/button.h>
#include <wx/stattext.h>

#include <functional>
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
  // A value the fixture did not give shows "None", and Set refuses it
  // until one is typed; levels that are not read from a fixture show the
  // minimum instead.
  bool UNREAD_SHOWS_NONE = true;
  // After a Set the sliders show what the fixture holds then.
  bool READ_BACK_AFTER_SET = true;
  static constexpr const char* NONE = "None";

  // Every slider and field back to SLIDERS_MIN.
  void clear();
  // Reads the first current device's values on the line worker and shows
  // them (0 for a label the device did not give). A read that fails (the
  // module's fetch raises) is logged and leaves the sliders as they are.
  // `done` hears on the GUI thread whether it worked.
  using RefreshDone = std::function<void(bool ok)>;
  virtual void refresh_values(RefreshDone done = {});
  // Shows `values`; a missing label shows "None" (see UNREAD_SHOWS_NONE).
  void show_values(const std::map<std::string, int>& values);
  // The fields' values, by label, each brought into the range and onto the
  // step as the field itself does when it loses the focus. Fields without
  // a number ("None") are left out.
  std::map<std::string, int> field_values() const;
  // Labels whose field holds no number.
  std::vector<std::string> unset_labels() const;
  // Why the last Set wrote nothing, or empty.
  std::string status() const { return status_ ? status_->GetLabel().utf8_string() : std::string(); }

  // The label's slider, field and label text; null members for an unknown label.
  ConnectedSlider slider(const std::string& label) const;
  wxButton* set_button() const { return set_button_; }

 protected:
  void _setup_gui() override;
  // Line worker: writes one value to `device`; true on success.
  virtual bool _set_slider_value(Device& device, const std::string& label, int value) = 0;
  // Line worker: the device's values by label (`device` may be null).
  virtual std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) = 0;
  // GUI thread, before "Set" writes anything; false cancels.
  virtual bool _validate_slider_values() { return true; }
  // Line worker: what "Set" does for one device. The default writes each
  // slider with _set_slider_value and logs each result; a module that
  // writes all its sliders in one command of its own replaces it.
  virtual void _write_device(Device& device, const std::map<std::string, int>& values);
  // With ON_VALUE_CHANGE_HANDLE: every change of a slider.
  virtual void _on_slider_change_handler(wxCommandEvent& event) { event.Skip(); }

  void on_set_(wxCommandEvent& event);

 private:
  void set_status_(const std::string& text);

  std::map<std::string, ConnectedSlider> sliders_;
  wxButton* set_button_ = nullptr;
  wxStaticText* status_ = nullptr;
};

}  // namespace ombrix
