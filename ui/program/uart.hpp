#pragma once
// "Programming Device via UART": programs a firmware image into an NXP LPC
// part through its serial boot loader, or erases it, by running lpc21isp
// (the maker's Vantrel device is programmed so, in its mode 9). The user
// picks the port and the action; "Program" first reminds them of mode 9,
// then runs the tool once per file and round, and tells how it ended.
//
// A run is the panel's line work: the tool's run is a write that leaving the
// panel never cuts (the chip would be left half programmed). When the
// selected DMX interface holds the chosen port, the interface gives the port
// up for the run and takes it back afterwards.

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>

#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/programming.hpp"
#include "ui/program/program_panel.hpp"

namespace ombrix {

class UartPane final : public ProgramPanel {
 public:
  static constexpr const char* TITLE = "Programming Device via UART";
  static constexpr const char* PORT_LABEL = "Programming COM port:";
  static constexpr const char* ACTION_LABEL = "Select action to perform:";
  static constexpr const char* PROGRAM_ACTION = "Program";
  static constexpr const char* ERASE_ACTION = "Erase";
  static constexpr const char* MODE9_TITLE = "Important - Vantrel Mode 9";
  static constexpr const char* MODE9_TEXT =
      "If programming the Vantrel, make sure the device is set to mode 9 before proceeding.";
  static constexpr const char* MODE9_PICTURE = "vantrel_modes";
  static constexpr const char* NO_ERASE_IMAGE = "Couldn't locate the erase bin file.";
  static constexpr const char* NO_PORT = "Please select a COM port.";
  static constexpr const char* EXECUTING = "Executing Uart command. It might take up to 20s. Please Wait...";

  explicit UartPane(wxWindow* parent);

  // Every serial port of the system by device name, and the ports declared
  // to the program (OMBRIX_PORTS) that the system's list cannot see.
  std::vector<std::string> get_port_list();
  // The port choices afresh: the chosen port stays chosen while it is
  // there, else the first is. GUI thread.
  void refresh_ports();
  // The tool's command for `image` with the choices "Program" was pressed
  // with.
  ToolCommand get_uart_cmd(const std::string& image) const;
  // Runs the tool, keeps its output in the log file and logs its lines;
  // the output. Throws std::runtime_error when the tool cannot run.
  std::string execute_command(const ToolCommand& command);

  bool erase_chosen() const { return erase_->GetValue(); }
  wxComboBox* port_box() const { return port_; }
  wxBitmapButton* refresh_button() const { return refresh_; }
  wxRadioButton* program_choice() const { return program_action_; }
  wxRadioButton* erase_choice() const { return erase_; }

 protected:
  void _program_started() override;
  bool _perform_program_init(const std::vector<std::string>& paths) override;
  void _do_perform_program(const std::string& path) override;

 private:
  // GUI thread, before the base's handler: the mode 9 reminder.
  void on_program_pressed_(wxCommandEvent& event);
  // The file selectors follow the action: the erase image shown and fixed
  // for "Erase", the user's files back for "Program".
  void on_action_();

  wxComboBox* port_ = nullptr;
  wxBitmapButton* refresh_ = nullptr;
  wxRadioButton* program_action_ = nullptr;
  wxRadioButton* erase_ = nullptr;
  // The user's files while the selectors show the erase image.
  std::vector<std::string> kept_files_;

  // What "Program" was pressed with; the line worker reads it.
  struct Choice {
    bool erase = false;
    std::string port;
    Json settings;
  };
  Choice choice_() const;
  mutable std::mutex choice_lock_;
  Choice choice_value_;
};

}  // namespace ombrix
