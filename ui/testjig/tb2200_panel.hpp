#pragma once
// The TB2200 jig panel: an LED board with the jig's own control card. The
// board variant chosen at each start sets the measuring steps' limits, and
// the jig is built afresh with them.

#include <wx/choice.h>

#include <string>

#include "ui/testjig/test_jig_base_panel.hpp"

namespace ombrix {

class TB2200Panel final : public TestJigBasePanel {
 public:
  static constexpr const char* TITLE = "Testing Board: TB2200 Series LED BOARD";
  static constexpr const char* SELECT_BOARD = "Select PCB board.";
  static constexpr const char* LOAD_FAILED = "Loading Board specific config Failed";

  explicit TB2200Panel(wxWindow* parent);

  wxChoice* board_choice() const { return board_; }

 protected:
  void setup_jig_specific_gui() override;
  void capture_gui_input() override;
  bool get_gui_input() override;
  bool setup_prerequisite() override;
  void disable_user_input() override;
  void enable_user_input() override;

 private:
  wxChoice* board_ = nullptr;
  std::string captured_board_;
};

}  // namespace ombrix
