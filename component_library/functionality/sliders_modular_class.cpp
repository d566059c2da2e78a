#include "component_library/functionality/sliders_modular_class.hpp"

#include "OmbrixLib/dlg.hpp"

namespace ombrix {

void SlidersModularClass::_setup_gui() {
  for (const auto& label : SLIDERS_LABELS) {
    auto parts = CustomWidgetLibrary::get_connected_slider_txt_clt(box(), label, SLIDERS_MIN, SLIDERS_MAX, SLIDERS_STEP);
    add_content_widget_next_row(parts.label, 0, wxALIGN_CENTER_VERTICAL);
    add_content_widget_next_col(parts.slider, 1, wxALIGN_CENTER_VERTICAL, wxGBSpan(1, 2));
    add_content_widget_next_col(parts.field, 2, wxALIGN_CENTER_VERTICAL);
    if (ON_VALUE_CHANGE_HANDLE) {
      parts.slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent& event) { _on_slider_change_handler(event); });
    }
    sliders_[label] = parts;
  }
  set_button_ = new wxButton(box(), wxID_ANY, "Set", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "out_res_time_set");
  add_content_widget_next_row(set_button_, 0, wxALIGN_CENTER, wxGBSpan(1, 4));
  set_button_->Bind(wxEVT_BUTTON, &SlidersModularClass::on_set_, this);
}

ConnectedSlider SlidersModularClass::slider(const std::string& label) const {
  auto it = sliders_.find(label);
  return it == sliders_.end() ? ConnectedSlider{nullptr, nullptr, nullptr} : it->second;
}

void SlidersModularClass::clear() {
  for (auto& [label, parts] : sliders_) {
    parts.slider->SetValue(SLIDERS_MIN);
    parts.field->ChangeValue(wxString::Format("%d", SLIDERS_MIN));
  }
}

void SlidersModularClass::refresh_values() {
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  auto values = _fetch_latest_values();
  for (auto& [label, parts] : sliders_) {
    auto it = values.find(label);
    int value = it == values.end() ? 0 : it->second;
    parts.slider->SetValue(value);
    parts.field->ChangeValue(wxString::Format("%d", value));
  }
}

int SlidersModularClass::field_value_(const std::string& label) const {
  long value = SLIDERS_MIN;
  auto it = sliders_.find(label);
  if (it != sliders_.end() && !it->second.field->GetValue().ToLong(&value)) value = SLIDERS_MIN;
  return static_cast<int>(value);
}

void SlidersModularClass::on_set_(wxCommandEvent&) {
  if (!_validate_slider_values()) return;
  BusyContext busy("Saving device info.. Please Wait.");
  for (const auto& device : std::vector(current_devices_)) {
    current_device_ = device;
    for (const auto& label : SLIDERS_LABELS) {
      int value = field_value_(label);
      if (_set_slider_value(label, value)) {
        logger->info("Set {} on the device {} : Successful", label, device_uid_text(device));
      } else {
        logger->error("Set {} on the device {} : Failed", label, device_uid_text(device));
      }
    }
  }
}

}  // namespace ombrix
