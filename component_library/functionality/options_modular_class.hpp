#pragma once
// A module of labelled options (check boxes). Without MULTIPLE_SELECTION the
// options behave like radio buttons: exactly one stays ticked, and clicking
// the ticked one runs its action again.

#include <wx/checkbox.h>

#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class OptionsModularClass : public ModularBaseClass {
 public:
  using ModularBaseClass::ModularBaseClass;

  std::vector<std::string> OPTIONS;
  bool MULTIPLE_SELECTION = false;
  bool VERTICAL = true;
  int MAX_IN_LINE_ITEMS = 6;

  // Ticks only the option at `index`.
  void _set_default_option(size_t index);

  const std::vector<wxCheckBox*>& check_boxes() const { return check_boxes_; }
  // Labels of the ticked options, in order.
  std::vector<std::string> selected_options() const;

 protected:
  void _setup_gui() override;
  virtual void _do_selected_option_action(const std::string& label) = 0;
  virtual void _do_deselected_option_action(const std::string& label) { (void)label; }

 private:
  void on_option_clicked_(size_t index);

  std::vector<wxCheckBox*> check_boxes_;
};

}  // namespace ombrix
