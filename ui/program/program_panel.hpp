#pragma once
// What every programming panel shares: the firmware file selectors, the
// "Program" button that checks the files and runs the panel's programming
// step once per file (as many rounds as "Number of Runs" asks in debug
// mode), the manual-mode send gate of debug mode, and the question before
// leaving while a programming run is under way.
//
// A programming run is line work: the panel's line worker checks the files
// and runs the concrete panel's step; the GUI thread only reads the
// controls when "Program" is pressed and shows what comes back. "Stop"
// abandons the run on the line.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "Utility/file_chooser.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

// A file selector that offers firmware images: binary files, Intel HEX
// files, or both.
class FirmwareFileSelection final : public FileSelectionWidget {
 public:
  FirmwareFileSelection(OmbrixPanel* panel, const std::string& label, bool bin_allowed, bool hex_allowed);

  // The file dialog's filter for the allowed kinds.
  static std::string file_filter(bool bin_allowed, bool hex_allowed);
  std::string get_file_extension() const override { return file_filter(bin_allowed_, hex_allowed_); }
  bool bin_allowed() const { return bin_allowed_; }
  bool hex_allowed() const { return hex_allowed_; }

 private:
  bool bin_allowed_;
  bool hex_allowed_;
};

// What a programming kind brings: its settings section (read afresh on each
// call) and the image kinds it takes.
struct ProgramKind {
  std::function<Json()> settings;
  bool bin_allowed = true;
  bool hex_allowed = true;
};

class ProgramPanel : public OmbrixPanel {
 public:
  static constexpr const char* PROGRAM = "Program";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* STOPPING = "Stopping...";
  static constexpr const char* MANUAL_MODE = "Manual Mode";
  static constexpr const char* SEND = "Send";
  static constexpr const char* RUNS_LABEL = "Number of Runs :";
  static constexpr const char* RUNS_NAME = "Number of Runs";
  static constexpr long long MAX_RUNS = 1000000;
  static constexpr const char* SETTING_CHANGED =
      "Debug mode setting got changed. Please restart the application to reflect the changes.";
  static constexpr const char* UPDATE_ALREADY_RUNNING = "Firmware update is already running.";
  static constexpr const char* RUN_FAILED =
      "Error in programming the device. Unexpected firmware file format. Please Contact Dev Team or Try again.";
  static constexpr const char* LEAVE_QUESTION =
      "Firmware programming in progress. Stopping the operation could damage the device.\nAre you sure you want to exit";
  static constexpr const char* LEAVE_TITLE = "Warning!";

  ProgramPanel(wxWindow* parent, const std::string& title, const std::string& logger_name, ProgramKind kind);

  // "Firmware (.bin/.hex) file", or the one kind allowed.
  std::string get_allowed_fw_file_label() const;
  // The path chosen in selector `n`; empty when there is no such selector.
  // GUI thread.
  std::string get_fm_bin_path(std::size_t n = 0) const;
  // True when `path` does not end in an allowed extension (any case).
  bool invalid_file_extension(const std::string& path) const;
  // Every path chosen and of an allowed kind; the first problem is shown.
  bool validate_bin_path(const std::vector<std::string>& paths);
  // The number of runs when the field holds a whole number of at least 1;
  // otherwise the problem is shown. GUI thread.
  std::optional<int> get_valid_run_cycle();

  bool debug_mode() const { return debug_mode_; }
  // A programming run is under way (any thread).
  bool programming() const { return programming_.load(); }

  wxButton* program_button() const { return program_; }
  wxCheckBox* manual_mode_box() const { return manual_mode_; }  // null outside debug mode
  wxButton* send_button() const { return send_; }               // null outside debug mode
  wxTextCtrl* runs_field() const { return runs_; }              // null outside debug mode
  std::size_t file_selector_count() const { return selectors_.size(); }
  FirmwareFileSelection& file_selector(std::size_t n) { return *selectors_.at(n); }

 protected:
  bool on_open() override;
  bool may_close(bool block) override;
  void on_close() override;

  // GUI thread: another run of the panel (an update) keeps "Program" from
  // starting.
  virtual bool _update_running() const { return false; }
  // GUI thread, as "Program" starts a run.
  virtual void _program_started() {}
  // Line worker, before the rounds: false ends the run.
  virtual bool _perform_program_init(const std::vector<std::string>& paths);
  // Line worker: one file of one round.
  virtual void _do_perform_program(const std::string& path) = 0;
  // Line worker, after the rounds.
  virtual void _do_perform_program_cleanup();

  ProgramKind kind_;

 private:
  void on_program_button_();
  void set_manual_mode_(bool on);
  // Line worker: the whole run.
  void perform_program_(const std::vector<std::string>& paths, int runs);
  // GUI thread: the button and the selectors back at rest.
  void show_idle_();

  bool debug_mode_ = false;
  std::size_t files_ = 1;
  wxButton* program_ = nullptr;
  wxCheckBox* manual_mode_ = nullptr;
  wxButton* send_ = nullptr;
  wxTextCtrl* runs_ = nullptr;
  std::vector<std::unique_ptr<FirmwareFileSelection>> selectors_;
  std::atomic<bool> programming_{false};
  // Rounds of a debug run that passed or failed; nothing counts them yet.
  int passed_runs_ = 0;
  int failed_runs_ = 0;
};

}  // namespace ombrix
