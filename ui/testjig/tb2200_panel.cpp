/*
 * Drives the TB2200 panel, which has one board-variant drop-down. At every start, the chosen
 * variant's limits are loaded into the section, and the jig is replaced by one built on them that
 * keeps the old jig's network. setup_prerequisite then runs the new jig's test setup and switches
 * on the handle press relay.
 */
#include "ui/testjig/tb2200_panel.hpp"

#include "testjig/board_jigs.hpp"
#include "ui/testjig/tb1100_panel.hpp"

namespace ombrix {

TB2200Panel::TB2200Panel(wxWindow* parent) : TestJigBasePanel(parent, TITLE, "TB2200Panel", "tb2200") {
  if (!config_error_) {
    try {
      set_jig(std::make_shared<testjig::TB2200TestJig>(config_, network_for_jig()));
    } catch (const std::exception& e) {
      config_error_ = e.what();
      logger->error("{}", e.what());
    }
  }
}

// The only board-specific control is the shared board-variant choice.
void TB2200Panel::setup_jig_specific_gui() { board_ = add_board_variant_choice(this, config_); }

void TB2200Panel::capture_gui_input() {
  TestJigBasePanel::capture_gui_input();
  captured_board_ = board_ && board_->GetSelection() != wxNOT_FOUND ? board_->GetStringSelection().utf8_string() : "";
}

bool TB2200Panel::get_gui_input() {
  if (captured_board_.empty()) {
    logger->error("PCB board not selected for for testing. Which board you want to test?");
    dlg.error(SELECT_BOARD);
    return false;
  }
  logger->info("pcb_board_to_test: {}", captured_board_);
  try {
    // The limits of the chosen variant stay in the section for the next
    // start, as the variant's values replace the previous ones.
    config_ = testjig::LoadPCBSpecificConfig(config_).load_board_specific_config_values(captured_board_);
    auto old = jig();
    // When there is no old jig, the new one gets a null network.
    auto fresh = std::make_shared<testjig::TB2200TestJig>(config_, old ? old->network() : nullptr);
    set_jig(fresh);
  } catch (const std::exception& e) {
    logger->error("{}: {}", LOAD_FAILED, e.what());
    dlg.error(LOAD_FAILED);
    return false;
  }
  return true;
}

bool TB2200Panel::setup_prerequisite() {
  // Runs before test_setup, so the setup is done on the freshly built jig.
  if (!get_gui_input()) return false;
  auto j = jig();
  if (!j->test_setup()) {
    dlg.error(INIT_FAILED);
    return false;
  }
  TestJigBasePanel::setup_prerequisite();
  logger->info("Enabling jig handle press relay");
  // Without a card from ni() there is no relay to set, and the start goes on; otherwise
  // set_output's result decides.
  return !j->ni() || j->ni()->set_output("do_jig_enable", true);
}

void TB2200Panel::disable_user_input() {
  TestJigBasePanel::disable_user_input();
  if (board_) board_->Disable();
}

void TB2200Panel::enable_user_input() {
  TestJigBasePanel::enable_user_input();
  if (board_) board_->Enable();
}

}  // namespace ombrix
