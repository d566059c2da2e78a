#pragma once
// A module that shows values of the current device: one text field or
// drop-down list per label.

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

// A shown value: a text field shows the text form of a single value; a
// drop-down list offers the texts of a list.
using DisplayValue = std::variant<std::string, int64_t, double, bool, std::vector<std::string>>;

// Text form of a value: numbers in decimal, booleans "True"/"False", lists
// joined with ", ".
std::string display_text(const DisplayValue& value);
// The choices a value gives a drop-down list (a single value is one choice).
std::vector<std::string> display_choices(const DisplayValue& value);

class DisplayInfoModularClass : public ModularBaseClass {
 public:
  using ModularBaseClass::ModularBaseClass;

  // Parallel lists: one entry per label.
  std::vector<std::string> LABELS;
  std::vector<bool> IS_COMBO_BOX;
  std::vector<bool> IS_READ_ONLY;
  wxSize WIDGET_SIZE{120, -1};
  bool VERTICAL = true;
  int MAX_IN_LINE_ITEMS = 3;

  // The frame as in the base; each widget enabled only when `enable` and
  // it is not read-only.
  void enable(bool enable = true) override;
  // Drop-down lists lose their choices; text fields become empty.
  void clear();
  // Reads the first current device's values on the line worker and shows
  // them. A read that fails (the module's fetch raises) is logged and leaves
  // the fields as they are. `done` hears on the GUI thread whether it worked.
  using RefreshDone = std::function<void(bool ok)>;
  virtual void refresh_values(RefreshDone done = {});
  // Shows `values`: texts of single values, choices of lists, nothing for a
  // missing label.
  void show_values(const std::map<std::string, DisplayValue>& values);

  // The widget of a label (a wxChoice or a wxTextCtrl), or null.
  wxWindow* widget(const std::string& label) const;

 protected:
  void _setup_gui() override;
  // Line worker: the values to show, by label (`device` may be null).
  virtual std::map<std::string, DisplayValue> _fetch_latest_values(const std::shared_ptr<Device>& device) = 0;

 private:
  struct Entry {
    std::string label;
    wxChoice* choice = nullptr;
    wxTextCtrl* text = nullptr;
    bool read_only = false;
  };
  std::vector<Entry> entries_;
};

}  // namespace ombrix
