#pragma once
// The Config Reader panel: after a discovery the parameters the first
// fixture supports are listed; the user picks the ones to record, names
// their spreadsheet columns and gives request data where no ready-made
// getter reads them; then every fixture is read in rounds, each round
// appended to a spreadsheet, until the user aborts. Discovery and recording
// run on the panel's line.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

// The parameters dialog: the round delay, and per selected parameter its
// column title and request data.
class ConfReaderDialog final : public wxDialog {
 public:
  static constexpr const char* TITLE = "Config Reader - PIDs' parameters";
  static constexpr const char* INVALID_DELAY = "Invalid Delay input! Please enter a valid integer. (min of 1 second)";
  static const wxColour READ_ONLY_COLOUR;
  static const wxColour VALID_COLOUR;
  static const wxColour INVALID_COLOUR;

  struct Row {
    std::string description;
    bool needs_args;
    long long min_value, max_value, default_value;
  };
  ConfReaderDialog(wxWindow* parent, std::vector<Row> rows);

  wxTextCtrl* delay_field() const { return delay_; }
  wxGrid* table() const { return grid_; }
  wxTextCtrl* info() const { return info_; }
  wxButton* ok_button() const { return ok_; }
  wxButton* cancel_button() const { return cancel_; }

  // After OK: the delay, and per row (column title, request text).
  int delay() const { return delay_value_; }
  std::vector<std::pair<std::string, std::string>> values() const;

 private:
  void on_ok_();
  void show_info_(int row);

  std::vector<Row> rows_;
  wxTextCtrl* delay_ = nullptr;
  wxGrid* grid_ = nullptr;
  wxTextCtrl* info_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  int delay_value_ = 1;
};

class ConfigReaderPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Config Reader";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* SAVE = "Save";
  static constexpr const char* ABORT = "Abort";
  // What a cell holds when the fixture did not give the parameter.
  static constexpr const char* FAILED_CELL = "FAILED: no answer";

  explicit ConfigReaderPane(wxWindow* parent);

  using Record = Json;
  // description -> record, in the fixture's order.
  const std::vector<std::pair<std::string, Record>>& parameter_table() const { return table_; }
  const std::vector<std::pair<std::string, Record>>& selection() const { return selection_; }
  // The spreadsheet of the running (or last) recording.
  const std::filesystem::path& recording_file() const { return file_; }
  bool recording() const { return recording_; }
  // The dialog while it is open (for the user's moves), else null.
  ConfReaderDialog* open_dialog() const { return dialog_; }

  wxButton* discovery_button() const { return disc_; }
  wxTextCtrl* search_field() const { return search_; }
  wxCheckBox* select_all() const { return all_; }
  wxListCtrl* pid_list() const { return pid_list_; }
  wxListCtrl* selected_list() const { return sel_list_; }
  wxButton* save_button() const { return save_; }

  // The file name of a recording started at `t`.
  static std::string file_name_for(std::chrono::system_clock::time_point t);
  // Request text to bytes: "0x" removed, a leading "0" for an odd count.
  static std::optional<Bytes> request_bytes(const std::string& text);

 private:
  bool on_open() override;
  void on_close() override;
  void after_thread_stops();
  void on_discovery_();
  void on_save_();
  // Line worker.
  void discovery_run_();
  void record_run_(std::vector<std::pair<std::string, Record>> selection, int delay);
  Json read_fixture_(Device& device, const std::vector<std::pair<std::string, Record>>& selection);
  // GUI thread.
  void show_pids_();
  void show_selection_();
  void update_save_();

  wxButton* disc_ = nullptr;
  wxTextCtrl* search_ = nullptr;
  wxCheckBox* all_ = nullptr;
  wxListCtrl* pid_list_ = nullptr;
  wxListCtrl* sel_list_ = nullptr;
  wxButton* save_ = nullptr;
  ConfReaderDialog* dialog_ = nullptr;
  std::vector<std::pair<std::string, Record>> table_;
  std::vector<std::pair<std::string, Record>> selection_;
  std::optional<std::vector<std::string>> mask_;
  std::vector<std::string> shown_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::filesystem::path file_;
  bool recording_ = false;
};

}  // namespace ombrix
