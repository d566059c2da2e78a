#include "component_library/functionality/sliders_modular_class.hpp"

#include <algorithm>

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

void SlidersModularClass::refresh_values(RefreshDone done) {
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  read_then_show<std::map<std::string, int>>([this, device = current_device_] { return _fetch_latest_values(device); },
                                             [this](const auto& values) { show_values(values); }, std::move(done));
}

void SlidersModularClass::show_values(const std::map<std::string, int>& values) {
  for (auto& [label, parts] : sliders_) {
    auto it = values.find(label);
    int value = it == values.end() ? 0 : it->second;
    parts.slider->SetValue(value);
    parts.field->ChangeValue(wxString::Format("%d", value));
  }
}

std::map<std::string, int> SlidersModularClass::field_values() const {
  std::map<std::string, int> out;
  for (const auto& [label, parts] : sliders_) {
    long typed = SLIDERS_MIN;
    if (!parts.field->GetValue().ToLong(&typed)) typed = SLIDERS_MIN;
    int value = static_cast<int>(std::clamp<long>(typed, SLIDERS_MIN, SLIDERS_MAX));
    out[label] = std::clamp(CustomWidgetLibrary::round_to_step(value, SLIDERS_STEP), SLIDERS_MIN, SLIDERS_MAX);
  }
  return out;
}

void SlidersModularClass::_write_device(Device& device, const std::map<std::string, int>& values) {
  const std::string uid = device.get_uid_str();
  for (const auto& label : SLIDERS_LABELS) {
    auto it = values.find(label);
    if (it == values.end()) continue;
    if (_set_slider_value(device, label, it->second)) {
      logger->info("Set {} on the device {} : Successful", label, uid);
    } else {
      logger->error("Set {} on the device {} : Failed", label, uid);
    }
  }
}

void SlidersModularClass::on_set_(wxCommandEvent&) {
  if (!_validate_slider_values()) return;
  run_on_line([this, devices = current_devices_, values = field_values()] {
    BusyContext busy("Saving device info.. Please Wait.");
    for (const auto& device : devices) {
      if (device) _write_device(*device, values);
    }
  });
}

}  // namespace ombrix
