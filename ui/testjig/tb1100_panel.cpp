/*
 * Builds the TB1100 panel on top of the shared jig panel. The constructor makes the jig from the
 * "tb1100" section. setup_jig_specific_gui adds a power drop-down and a board-variant drop-down,
 * and capture_gui_input copies their choices on the GUI thread. At each start, get_gui_input
 * (called from setup_prerequisite) hands those choices to the jig; a missing board refuses the
 * start with an error dialog, and TB1100_A_B is passed on as TB1100_A_A.
 */
#include "ui/testjig/tb1100_panel.hpp"

#include <wx/stattext.h>

#include "testjig/board_jigs.hpp"

namespace ombrix {

// Adds a label row, then the choice in the next column of that row. The choice holds only the
// string entries of "supported_PCB_boards"; a missing key or a non-array leaves it empty. Nothing
// is preselected, so the operator must pick a board before a start passes.
wxChoice* add_board_variant_choice(TestJigBasePanel* panel, const Json& config) {
  panel->add_content_widget_next_row(new wxStaticText(panel, wxID_ANY, Tb1100Panel::BOARD_LABEL), 0, 1,
                                     wxALIGN_CENTER_VERTICAL);
  auto* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxSize(250, -1));
  auto boards = config.find("supported_PCB_boards");
  if (boards != config.end() && boards->is_array())
    for (const auto& b : *boards)
      if (b.is_string()) choice->Append(wxString::FromUTF8(b.get<std::string>()));
  panel->add_content_widget_next_col(choice);
  return choice;
}

// If the base constructor already recorded a section error, no jig is built. An exception from the
// jig's constructor is kept in config_error_, so Start shows it instead of running.
Tb1100Panel::Tb1100Panel(wxWindow* parent) : TestJigBasePanel(parent, TITLE, "Tb1100Panel", "tb1100") {
  if (!config_error_) {
    try {
      set_jig(std::make_shared<testjig::TB1100TestJig>(config_, network_for_jig()));
    } catch (const std::exception& e) {
      config_error_ = e.what();
      logger->error("{}", e.what());
    }
  }
}

void Tb1100Panel::setup_jig_specific_gui() {
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, POWER_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  power_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1));
  // Ten entries from "100" down to "10" in steps of 10; selection 0 makes 100 the default.
  for (int p = 100; p >= 10; p -= 10) power_->Append(std::to_string(p));
  power_->SetSelection(0);
  power_->SetToolTip(POWER_TIP);
  add_content_widget_next_col(power_);
  board_ = add_board_variant_choice(this, config_);
}

void Tb1100Panel::capture_gui_input() {
  TestJigBasePanel::capture_gui_input();
  // Stays 100 when nothing is selected or the text does not parse; a selection of "70" gives
  // captured_power_ 70.
  long power = 100;
  if (power_ && power_->GetSelection() != wxNOT_FOUND) power_->GetStringSelection().ToLong(&power);
  captured_power_ = static_cast<int>(power);
  // An empty string means no board was chosen, which get_gui_input refuses.
  captured_board_ = board_ && board_->GetSelection() != wxNOT_FOUND ? board_->GetStringSelection().utf8_string() : "";
}

bool Tb1100Panel::get_gui_input() {
  // Returns false without a dialog when the jig is missing or is not a TB1100 jig.
  auto j = std::dynamic_pointer_cast<testjig::TB1100TestJig>(jig());
  if (!j) return false;
  // The power reaches the jig even when the board check below then refuses the start.
  j->set_power_percentage(captured_power_);
  if (captured_board_.empty()) {
    logger->error("PCB board not selected for for testing. Which board you want to test?");
    dlg.error(SELECT_BOARD);
    return false;
  }
  logger->info("User selected pcb board: {}", captured_board_);
  std::string board = captured_board_;
  if (board == "TB1100_A_B") {
    // Both variants draw the same currents.
    logger->info("Using TB1100_A_A board values for TB1100_A_B, since it uses same current values");
    board = "TB1100_A_A";
  }
  j->set_board_variant(board);
  return true;
}

bool Tb1100Panel::setup_prerequisite() {
  // The base only sets the jig's CSV path and returns true, so the panel's own input decides.
  TestJigBasePanel::setup_prerequisite();
  return get_gui_input();
}

void Tb1100Panel::disable_user_input() {
  TestJigBasePanel::disable_user_input();
  if (power_) power_->Disable();
  if (board_) board_->Disable();
}

void Tb1100Panel::enable_user_input() {
  TestJigBasePanel::enable_user_input();
  if (power_) power_->Enable();
  if (board_) board_->Enable();
}

}  // namespace ombrix
