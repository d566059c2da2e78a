#pragma once
// A module of features, each switched by a pair of toggle buttons (for
// example On/Off). The writes run on the line worker; once they are done
// the pressed button shows the state the devices took.

#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <string>
#include <vector>

#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class ToggleModularClass : public ModularBaseClass {
 public:
  using ModularBaseClass::ModularBaseClass;

  // Parallel lists: one entry per feature.
  std::vector<std::string> FEATURE_LABELS;
  std::vector<std::string> OPTIONS_1_LABELS;
  std::vector<std::string> OPTIONS_2_LABELS;

  struct FeatureButtons {
    wxToggleButton* option_1;  // control name "ctl_on"
    wxToggleButton* option_2;  // control name "ctl_off"
  };

  // Both buttons of every feature released.
  void clear();
  const std::vector<FeatureButtons>& buttons() const { return buttons_; }

 protected:
  void _setup_gui() override;
  // Line worker: sets the feature on `device`; `first` when option 1 was
  // chosen. True on success.
  virtual bool _do_set_feature_state(Device& device, const std::string& feature, bool first) = 0;

 private:
  void on_toggle_(wxToggleButton* pressed);

  std::vector<FeatureButtons> buttons_;
};

}  // namespace ombrix
