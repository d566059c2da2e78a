#pragma once
// "Bootloader and Application Firmware Stitcher": the user picks an
// application image, a boot loader and the controller type, presses
// "Program", and the production files are written beside the application
// (see stitch_files.hpp). Inputs that cannot make an image are refused with
// the reason, and nothing is written then.
//
// The run is file work, done on the panel's worker like every programming
// run, so that the busy window shows while the GUI thread stays free.

#include <wx/radiobut.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/program/program_panel.hpp"
#include "ui/program/stitch_files.hpp"

namespace ombrix {

class StitcherPane final : public ProgramPanel {
 public:
  static constexpr const char* TITLE = "Bootloader and Application Firmware Stitcher";
  static constexpr const char* APPLICATION_LABEL = "Application (.bin/.hex) file";
  static constexpr const char* BOOTLOADER_LABEL = "Bootloader (.bin) file";
  static constexpr const char* TYPE_LABEL = "Select micro-controller type :";
  static constexpr const char* LPC_LABEL = "LPC1114";
  static constexpr const char* ATSAM_LABEL = "ATSAM";
  static constexpr const char* SELECT_FILES = "Select Application and Bootloader File to program";
  static constexpr const char* BUSY = "Stitching in Progress.. Please Wait.";
  static constexpr const char* NOTHING_WRITTEN = "No file was written.";

  explicit StitcherPane(wxWindow* parent);

  FirmwareFileSelection& application_selector() { return file_selector(0); }
  FirmwareFileSelection& bootloader_selector() { return *bootloader_; }
  wxRadioButton* lpc_button() const { return lpc_; }
  wxRadioButton* atsam_button() const { return atsam_; }
  // The chosen controller type. GUI thread.
  FirmwareType firmware_type() const;

 protected:
  void _program_started() override;
  void _do_perform_program(const std::string& path) override;

 private:
  // GUI thread, before the base's handler: a run starts only with both
  // files chosen, each of a kind its selector takes.
  void on_program_pressed_(wxCommandEvent& event);
  // "The file extension isn't supported..." for a path of another kind.
  bool check_extension_(const std::string& path, const char* label, bool hex_allowed);

  std::unique_ptr<FirmwareFileSelection> bootloader_;
  wxRadioButton* lpc_ = nullptr;
  wxRadioButton* atsam_ = nullptr;

  // What "Program" was pressed with; the worker reads it.
  struct Choice {
    std::string bootloader;
    FirmwareType type = FirmwareType::LPC_1114;
  };
  mutable std::mutex choice_lock_;
  Choice choice_;
};

}  // namespace ombrix
