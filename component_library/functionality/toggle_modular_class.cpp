#include "component_library/functionality/toggle_modular_class.hpp"

namespace ombrix {

void ToggleModularClass::_setup_gui() {
  if (FEATURE_LABELS.size() != OPTIONS_1_LABELS.size() || FEATURE_LABELS.size() != OPTIONS_2_LABELS.size()) {
    logger->error("Feature Labels and Options Labels are not of same length");
    return;
  }
  for (size_t i = 0; i < FEATURE_LABELS.size(); ++i) {
    add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, wxString::FromUTF8(FEATURE_LABELS[i])), 0,
                                wxALIGN_CENTER_VERTICAL);
    auto* on = new wxToggleButton(box(), wxID_ANY, wxString::FromUTF8(OPTIONS_1_LABELS[i]), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "ctl_on");
    auto* off = new wxToggleButton(box(), wxID_ANY, wxString::FromUTF8(OPTIONS_2_LABELS[i]), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "ctl_off");
    add_content_widget_next_col(on);
    add_content_widget_next_col(off);
    on->Bind(wxEVT_TOGGLEBUTTON, [this, on](wxCommandEvent&) { on_toggle_(on); });
    off->Bind(wxEVT_TOGGLEBUTTON, [this, off](wxCommandEvent&) { on_toggle_(off); });
    buttons_.push_back({on, off});
  }
}

void ToggleModularClass::clear() {
  for (auto& pair : buttons_) {
    pair.option_1->SetValue(false);
    pair.option_2->SetValue(false);
  }
}

void ToggleModularClass::on_toggle_(wxToggleButton* pressed) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto& pair = buttons_[i];
    if (pair.option_1 != pressed && pair.option_2 != pressed) continue;
    const bool first = pair.option_1 == pressed;
    wxToggleButton* other = first ? pair.option_2 : pair.option_1;
    if (current_devices_.empty()) return;
    other->SetValue(false);
    const int sets = static_cast<int>(current_devices_.size());
    write_on_line(pressed->GetLabel().utf8_string() + " " + FEATURE_LABELS[i],
                  [this, pressed, feature = FEATURE_LABELS[i], first, devices = current_devices_,
                 button_label = pressed->GetLabel().utf8_string()] {
      bool all_done = true;
      for (const auto& device : devices) {
        if (!device) continue;
        bool success = _do_set_feature_state(*device, feature, first);
        logger->info("{} {} on the device {} : {}", button_label, feature, device->get_uid_str(),
                     success ? "Successful" : "Failed");
        all_done = all_done && success;
      }
      // A failure releases both buttons, and a later success does not press
      // the button again: a partly failed command never looks complete.
      call_on_gui([pressed, all_done] { pressed->SetValue(all_done); });
    },
    // Never sent: the button must not look pressed.
    [pressed] { pressed->SetValue(false); }, sets);
    return;
  }
}

}  // namespace ombrix
