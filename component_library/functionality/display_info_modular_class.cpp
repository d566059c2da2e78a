/*
 * Turns each DisplayValue into text or a list of choices and builds one label plus one text field
 * or drop-down list per LABELS entry in the module's grid. entries_ follows LABELS in order and
 * records which widget each label got. Every lookup goes by label: refresh_values fetches a
 * label-to-value map on the panel's line worker, and show_values then fills each entry from that
 * map on the GUI thread.
 */
#include "component_library/functionality/display_info_modular_class.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "OmbrixLib/dlg.hpp"

namespace ombrix {

std::string display_text(const DisplayValue& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return fmt::format("{}", v); }
    // Booleans appear capitalised, as "True" or "False".
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    // List items are joined with a comma and space, so {"a", "b"} gives "a, b" and an empty list
    // gives an empty text.
    std::string operator()(const std::vector<std::string>& v) const { return fmt::format("{}", fmt::join(v, ", ")); }
  };
  return std::visit(Visitor{}, value);
}

std::vector<std::string> display_choices(const DisplayValue& value) {
  // A list gives its items unchanged; any other value gives a one-item list, so an int64_t 5
  // becomes {"5"}.
  if (auto* list = std::get_if<std::vector<std::string>>(&value)) return *list;
  return {display_text(value)};
}

namespace {
// A flag list shorter than LABELS counts its missing entries as false, so IS_COMBO_BOX and
// IS_READ_ONLY may be left short or empty.
bool entry_of(const std::vector<bool>& flags, size_t i) { return i < flags.size() && flags[i]; }
}  // namespace

void DisplayInfoModularClass::_setup_gui() {
  // At least 1, so the modulo below never divides by zero.
  int per_line = std::max(1, MAX_IN_LINE_ITEMS);
  for (size_t i = 0; i < LABELS.size(); ++i) {
    Entry entry;
    entry.label = LABELS[i];
    entry.read_only = entry_of(IS_READ_ONLY, i);
    auto* text = new wxStaticText(box(), wxID_ANY, wxString::FromUTF8(LABELS[i]));
    wxWindow* widget;
    if (entry_of(IS_COMBO_BOX, i)) {
      entry.choice = new wxChoice(box(), wxID_ANY, wxDefaultPosition, WIDGET_SIZE);
      widget = entry.choice;
    } else {
      entry.text = new wxTextCtrl(box(), wxID_ANY, wxEmptyString, wxDefaultPosition, WIDGET_SIZE,
                                  entry.read_only ? wxTE_READONLY : 0);
      widget = entry.text;
    }
    // Each pair is a label followed by its widget. With VERTICAL false and per_line 3, labels 0, 3
    // and 6 start new rows and labels 1 and 2 follow in the same row, giving three pairs per row.
    if (VERTICAL || i % per_line == 0) {
      add_content_widget_next_row(text, 0, wxALIGN_CENTER_VERTICAL);
    } else {
      add_content_widget_next_col(text);
    }
    add_content_widget_next_col(widget);
    entries_.push_back(entry);
  }
}

wxWindow* DisplayInfoModularClass::widget(const std::string& label) const {
  for (const auto& e : entries_) {
    // Each entry holds exactly one of the two widgets, so the choice is returned when it is set
    // and the text field otherwise.
    if (e.label == label) return e.choice ? static_cast<wxWindow*>(e.choice) : e.text;
  }
  return nullptr;
}

void DisplayInfoModularClass::enable(bool enable) {
  ModularBaseClass::enable(enable);
  for (const auto& e : entries_) {
    wxWindow* w = e.choice ? static_cast<wxWindow*>(e.choice) : e.text;
    // A read-only widget stays disabled even while the module is enabled.
    w->Enable(enable && !e.read_only);
  }
}

void DisplayInfoModularClass::clear() {
  for (const auto& e : entries_) {
    if (e.choice) {
      e.choice->Clear();
    } else {
      e.text->ChangeValue(wxEmptyString);
    }
  }
}

void DisplayInfoModularClass::refresh_values(RefreshDone done) {
  // Only the first of the current devices is read; with none, a null device is passed to the
  // fetch.
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  read_then_show<std::map<std::string, DisplayValue>>(
      [this, device = current_device_] {
        BusyContext busy("Getting latest info/values.. Please Wait...");
        return _fetch_latest_values(device);
      },
      [this](const auto& values) { show_values(values); }, std::move(done));
}

void DisplayInfoModularClass::show_values(const std::map<std::string, DisplayValue>& values) {
  for (const auto& e : entries_) {
    auto it = values.find(e.label);
    if (e.choice) {
      e.choice->Clear();
      // The list was cleared just above, so a label with no value leaves an empty list.
      if (it == values.end()) continue;
      for (const auto& choice : display_choices(it->second)) e.choice->Append(wxString::FromUTF8(choice));
    } else {
      // ChangeValue does not raise a text event, so filling the field does not look like a user
      // edit; a missing label empties the field.
      e.text->ChangeValue(it == values.end() ? wxString() : wxString::FromUTF8(display_text(it->second)));
    }
  }
}

}  // namespace ombrix
