#pragma once
// The TB3300 jig panel: the F control board, which the jig also programs
// over UART when the panel offers both the image file and the programming
// port.

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/testjig/test_jig_base_panel.hpp"

namespace ombrix {

class TB3300Panel final : public TestJigBasePanel {
 public:
  static constexpr const char* TITLE = "Testing Board: TB3300-F Control BOARD";
  static constexpr const char* FILE_LABEL = "Select binary file '.bin' or '.hex' for programming";
  static constexpr const char* FILE_DIALOG_TITLE = "Choose a binary file to program";
  static constexpr const char* FILE_FILTERS = "Binary File (*.bin)|*.bin|Hex File (*.hex)|*.hex|All files (*.*)|*.*";
  static constexpr const char* PORT_LABEL = "Programming port:";
  static constexpr const char* SELECT_FILE = "Select the binary file.";
  static constexpr const char* SELECT_PORT = "Select the COM port for MCU programming.";

  // Shows the file dialog; the chosen path, or empty when cancelled. Tests
  // put in one that answers without a person.
  using FileDialogRunner = std::function<std::string(wxFileDialog&)>;

  explicit TB3300Panel(wxWindow* parent);

  // The serial ports of the computer (and those declared to the program).
  static std::vector<std::string> serial_ports();
  void refresh_ports();

  void set_file_dialog_runner(FileDialogRunner runner) { file_runner_ = std::move(runner); }

  wxTextCtrl* file_field() const { return file_; }
  wxBitmapButton* file_button() const { return file_button_; }
  wxChoice* port_choice() const { return port_; }
  wxBitmapButton* refresh_button() const { return refresh_; }

 protected:
  void setup_jig_specific_gui() override;
  void capture_gui_input() override;
  bool get_gui_input() override;
  bool setup_prerequisite() override;
  void disable_user_input() override;
  void enable_user_input() override;

 private:
  void choose_file_();

  bool file_selector_ = false;
  bool port_selector_ = false;
  wxTextCtrl* file_ = nullptr;
  wxBitmapButton* file_button_ = nullptr;
  wxChoice* port_ = nullptr;
  wxBitmapButton* refresh_ = nullptr;
  FileDialogRunner file_runner_;
  std::string captured_file_;
  std::string captured_port_;
};

}  // namespace ombrix
