/*
 * Runs the TB4400AA panel. On each start, after the base sets the CSV path, it gives the jig a
 * callback that asks the operator through the panel's yes/no/cancel box. It never refuses the
 * start.
 */
#include "ui/testjig/tb4400aa_panel.hpp"

#include "testjig/board_jigs.hpp"

namespace ombrix {

TB4400aaPanel::TB4400aaPanel(wxWindow* parent) : TestJigBasePanel(parent, TITLE, "TB4400aaPanel", "tb4400aa") {
  if (!config_error_) {
    try {
      set_jig(std::make_shared<testjig::TB4400aaTestJig>(config_, network_for_jig()));
    } catch (const std::exception& e) {
      config_error_ = e.what();
      logger->error("{}", e.what());
    }
  }
}

bool TB4400aaPanel::setup_prerequisite() {
  TestJigBasePanel::setup_prerequisite();
  // A missing jig, or one of another type, gets no callback, and the start still goes on.
  if (auto j = std::dynamic_pointer_cast<testjig::TB4400aaTestJig>(jig()))
    j->receive_callback_function(
        [this](const std::string& question, const std::string& caption) {
          return show_message_dialog(question, caption);
        });
  return true;
}

}  // namespace ombrix
