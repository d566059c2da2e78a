#pragma once
// The TB1100 jig panel: four LED driver boards judged by their currents at
// the power the operator picks, for the board variant the operator picks.

#include <wx/choice.h>

#include <string>

#include "ui/testjig/test_jig_base_panel.hpp"

namespace ombrix {

// A drop-down of the jig's "supported_PCB_boards", with its label; shared by
// the panels whose limits depend on the board variant.
wxChoice* add_board_variant_choice(TestJigBasePanel* panel, const Json& config);

class Tb1100Panel final : public TestJigBasePanel {
 public:
  static constexpr const char* TITLE = "Testing Board: Tb1100 BOARD";
  static constexpr const char* POWER_LABEL = "Select DUT Power in %:";
  static constexpr const char* POWER_TIP = "PWM Power to set for DUT";
  static constexpr const char* BOARD_LABEL = "Select PCB board";
  static constexpr const char* SELECT_BOARD = "Select PCB board.";

  explicit Tb1100Panel(wxWindow* parent);

  wxChoice* power_choice() const { return power_; }
  wxChoice* board_choice() const { return board_; }

 protected:
  void setup_jig_specific_gui() override;
  void capture_gui_input() override;
  bool get_gui_input() override;
  bool setup_prerequisite() override;
  void disable_user_input() override;
  void enable_user_input() override;

 private:
  wxChoice* power_ = nullptr;
  wxChoice* board_ = nullptr;
  int captured_power_ = 100;
  std::string captured_board_;
};

}  // namespace ombrix
