#include "component_library/functionality/subsystem_health_cmd.hpp"

#include "ui/common/panel_sizes.hpp"

namespace ombrix {

SubsystemHealthCmd::SubsystemHealthCmd(wxWindow* parent, std::function<void(int)> pressed)
    : ModularBaseClass(parent, "SubsystemHealthCmd"), pressed_(std::move(pressed)) {
  TITLE = "Subsystem Health Commands";
  HEIGHT = 6;
  setup_gui();
}

void SubsystemHealthCmd::_setup_gui() {
  for (std::size_t i = 0; i < LABELS.size(); ++i) {
    auto* b = new wxButton(box(), wxID_ANY, LABELS[i], wxDefaultPosition, ButtonSize::BIG);
    const int item = static_cast<int>(i) + 1;
    b->Bind(wxEVT_BUTTON, [this, item](wxCommandEvent&) {
      if (pressed_) pressed_(item);
    });
    add_content_widget_next_row(b, 0, wxEXPAND);
    buttons_[i] = b;
  }
  enable(false);
}

}  // namespace ombrix
