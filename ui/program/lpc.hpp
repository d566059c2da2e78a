#pragma once
// "Programming Device via LPC": flashes an LPC1114, LPC1112 or LPC1768
// through an LPC-Link probe with NXP's LPCXpresso tools found in the
// configured installation folder: the probe's boot script, then crt_emu
// with the part and flash driver of the chosen controller. What the tools
// print goes to the log for the user to read; the panel does not judge it.
//
// A run is the panel's line work; the flash write is never cut by leaving
// the panel.

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/programming.hpp"
#include "ui/program/program_panel.hpp"

namespace ombrix {

class LpcPane final : public ProgramPanel {
 public:
  static constexpr const char* TITLE = "Programming Device via LPC";
  static constexpr const char* CONTROLLER_LABEL = "Device Controller:";
  static constexpr const char* FOLDER_LABEL = "LpcXpresso Install Folder:";
  static constexpr const char* INITIALIZING = "Initializing LPC Link.. Please Wait.";
  static constexpr const char* PROGRAMMING = "Programming Device via LPC Link.. Please Wait.";

  explicit LpcPane(wxWindow* parent);

  // The flash command for `image` with the choices "Program" was pressed
  // with.
  ToolCommand get_lpc_program_cmd(const std::string& image) const;

  wxComboBox* controller_box() const { return controller_; }
  wxTextCtrl* folder_field() const { return folder_; }

 protected:
  bool on_open() override;
  void _program_started() override;
  bool _perform_program_init(const std::vector<std::string>& paths) override;
  void _do_perform_program(const std::string& path) override;

 private:
  // Logs what a tool printed, line by line.
  void log_output_(const std::string& output);

  wxComboBox* controller_ = nullptr;
  wxTextCtrl* folder_ = nullptr;

  // What "Program" was pressed with; the line worker reads it.
  struct Choice {
    LpcController controller;
    LpcLinkTools tools;
    std::string log_file;
  };
  Choice choice_() const;
  mutable std::mutex choice_lock_;
  Choice choice_value_;
};

}  // namespace ombrix
