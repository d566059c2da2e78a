/*
 * Lays out one check box per option and sends each click to the subclass's selected or deselected
 * action. Without MULTIPLE_SELECTION, the click handler unticks every other box and keeps the
 * clicked one ticked.
 */
#include "component_library/functionality/options_modular_class.hpp"

#include <algorithm>

namespace ombrix {

void OptionsModularClass::_setup_gui() {
  // The floor of 1 keeps the modulo below from dividing by zero. With 6 per line, options 0 and 6
  // start new rows and options 1 to 5 follow on row 0.
  int per_line = std::max(1, MAX_IN_LINE_ITEMS);
  for (size_t i = 0; i < OPTIONS.size(); ++i) {
    auto* check = new wxCheckBox(box(), wxID_ANY, wxString::FromUTF8(OPTIONS[i]));
    if (VERTICAL || i % per_line == 0) {
      add_content_widget_next_row(check);
    } else {
      add_content_widget_next_col(check);
    }
    check->Bind(wxEVT_CHECKBOX, [this, i](wxCommandEvent&) { on_option_clicked_(i); });
    check_boxes_.push_back(check);
  }
}

void OptionsModularClass::_set_default_option(size_t index) {
  for (size_t i = 0; i < check_boxes_.size(); ++i) check_boxes_[i]->SetValue(i == index);
}

std::vector<std::string> OptionsModularClass::selected_options() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < check_boxes_.size(); ++i) {
    if (check_boxes_[i]->GetValue()) out.push_back(OPTIONS[i]);
  }
  return out;
}

void OptionsModularClass::on_option_clicked_(size_t index) {
  wxCheckBox* clicked = check_boxes_[index];
  // Re-ticking the clicked box means a click on the ticked one cannot leave none ticked, so that
  // click reaches the selected action again.
  if (!MULTIPLE_SELECTION) {
    for (auto* other : check_boxes_) {
      if (other != clicked) other->SetValue(false);
    }
    clicked->SetValue(true);
  }
  if (clicked->GetValue()) {
    _do_selected_option_action(OPTIONS[index]);
  } else {
    _do_deselected_option_action(OPTIONS[index]);
  }
}

}  // namespace ombrix
