/*
 * A module of labelled sliders, each tied to a text field, with one Set button. refresh_values
 * reads the first selected fixture through _fetch_latest_values and shows the result. Set checks
 * the fields, turns them into clamped, step-rounded values, writes them to every selected fixture
 * on the line, and then reads the first one back. Subclasses supply the per-label write, the read
 * and optional validation. A red status row is created the first time there is something to show.
 */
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
      // The change handler is bound only when the subclass asks for it with
      // ON_VALUE_CHANGE_HANDLE.
      parts.slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent& event) { _on_slider_change_handler(event); });
    }
    // The map is keyed by label, so a repeated label overwrites the earlier entry while both rows
    // stay on screen.
    sliders_[label] = parts;
  }
  set_button_ = new wxButton(box(), wxID_ANY, "Set", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "out_res_time_set");
  add_content_widget_next_row(set_button_, 0, wxALIGN_CENTER, wxGBSpan(1, 4));
  set_button_->Bind(wxEVT_BUTTON, &SlidersModularClass::on_set_, this);
}

ConnectedSlider SlidersModularClass::slider(const std::string& label) const {
  auto it = sliders_.find(label);
  // An unknown label gives all-null parts, so callers must check a part before using it.
  return it == sliders_.end() ? ConnectedSlider{nullptr, nullptr, nullptr} : it->second;
}

void SlidersModularClass::clear() {
  for (auto& [label, parts] : sliders_) {
    parts.slider->SetValue(SLIDERS_MIN);
    // ChangeValue does not send a text event, so clearing does not set off the field's handlers.
    parts.field->ChangeValue(wxString::Format("%d", SLIDERS_MIN));
  }
}

void SlidersModularClass::refresh_values(RefreshDone done) {
  // Only the first selected fixture is read. With nothing selected, the read gets a null device.
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  read_then_show<std::map<std::string, int>>([this, device = current_device_] { return _fetch_latest_values(device); },
                                             [this](const auto& values) { show_values(values); }, std::move(done));
}

void SlidersModularClass::show_values(const std::map<std::string, int>& values) {
  for (auto& [label, parts] : sliders_) {
    auto it = values.find(label);
    if (it == values.end() && UNREAD_SHOWS_NONE) {
      // A value the fixture did not give is not a 0 the user could write.
      parts.slider->SetValue(SLIDERS_MIN);
      parts.field->ChangeValue(NONE);
      continue;
    }
    // A label missing from the read shows SLIDERS_MIN when UNREAD_SHOWS_NONE is off.
    int value = it == values.end() ? SLIDERS_MIN : it->second;
    parts.slider->SetValue(value);
    parts.field->ChangeValue(wxString::Format("%d", value));
  }
}

std::vector<std::string> SlidersModularClass::unset_labels() const {
  std::vector<std::string> out;
  for (const auto& label : SLIDERS_LABELS) {
    long typed = 0;
    // A field that is empty or not a whole number after trimming counts as unset: " 12 " parses,
    // while "" and "abc" do not.
    if (auto parts = slider(label); parts.field && !parts.field->GetValue().Trim().Trim(false).ToLong(&typed))
      out.push_back(label);
  }
  return out;
}

std::map<std::string, int> SlidersModularClass::field_values() const {
  std::map<std::string, int> out;
  for (const auto& [label, parts] : sliders_) {
    long typed = SLIDERS_MIN;
    if (!parts.field->GetValue().Trim().Trim(false).ToLong(&typed)) continue;
    // The value is clamped before it is narrowed to int, then clamped again after rounding in case
    // rounding lands outside the range. With a range of 0 to 100, typing 150 gives 100 and typing
    // -7 gives 0.
    int value = static_cast<int>(std::clamp<long>(typed, SLIDERS_MIN, SLIDERS_MAX));
    out[label] = std::clamp(CustomWidgetLibrary::round_to_step(value, SLIDERS_STEP), SLIDERS_MIN, SLIDERS_MAX);
  }
  return out;
}

void SlidersModularClass::_write_device(Device& device, const std::map<std::string, int>& values) {
  const std::string uid = device.get_uid_str();
  for (const auto& label : SLIDERS_LABELS) {
    auto it = values.find(label);
    // A label with no value in the map is not written.
    if (it == values.end()) continue;
    if (_set_slider_value(device, label, it->second)) {
      logger->info("Set {} on the device {} : Successful", label, uid);
    } else {
      logger->error("Set {} on the device {} : Failed", label, uid);
    }
  }
}

void SlidersModularClass::on_set_(wxCommandEvent&) {
  if (auto unset = unset_labels(); !unset.empty()) {
    std::string names;
    for (const auto& l : unset) names += (names.empty() ? "" : ", ") + l;
    logger->error("Nothing written: type a value for {} first", names);
    set_status_("Type a value for " + names + " first");
    return;
  }
  // When validation refuses, nothing is written and the status line stays as it was.
  if (!_validate_slider_values()) return;
  set_status_("");
  // The button stays disabled until the job finishes or is dropped; idle re-enables it on both
  // paths.
  set_button_->Disable();
  auto idle = [this] { set_button_->Enable(); };
  write_on_line(
      "Writing " + TITLE,
      [this, devices = current_devices_, values = field_values(), idle] {
        BusyContext busy("Saving device info.. Please Wait.");
        for (const auto& device : devices) {
          if (device) _write_device(*device, values);
        }
        // What the sliders show after a Set is what the fixture holds: read
        // back in the same job, so nothing else comes between.
        if (READ_BACK_AFTER_SET && !devices.empty() && devices.front()) {
          try {
            // If the read-back throws, it is only logged, and idle still runs after it.
            auto held = _fetch_latest_values(devices.front());
            call_on_gui([this, held] { show_values(held); });
          } catch (const std::exception& e) {
            logger->error("{}", e.what());
          }
        }
        call_on_gui(idle);
      },
      idle, static_cast<int>(std::max<size_t>(1, current_devices_.size()) * std::max<size_t>(1, SLIDERS_LABELS.size())));
}

void SlidersModularClass::set_status_(const std::string& text) {
  if (!status_) {
    // No status row is created just to show an empty text.
    if (text.empty()) return;
    status_ = new wxStaticText(box(), wxID_ANY, "");
    status_->SetForegroundColour(wxColour(200, 0, 0));
    add_content_widget_next_row(status_, 0, wxALIGN_LEFT, wxGBSpan(1, 4));
  }
  status_->SetLabel(wxString::FromUTF8(text));
  // A new or changed status row alters the module's size, so the parent is laid out again.
  box()->GetParent()->Layout();
}

}  // namespace ombrix
