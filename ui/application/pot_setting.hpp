#pragma once
// The digital potentiometer (pot wiper) values of the fixtures' LED
// channels: read them from every fixture on the line, write one set to all
// of them, or write each fixture its own values from a spreadsheet; and make
// that spreadsheet as a template filled with the current values.
//
// A spreadsheet is checked whole before anything is sent: a row for a
// fixture that is not on the line, a value that is not a pot value, a
// channel that does not exist or a UID given twice is refused with its
// reason, and the refused rows are reported; a fixture gets all of its row
// or nothing. Each fixture's values are one uncut write, so a stop ends the
// run between two fixtures and keeps what was written so far.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "Utility/file_chooser.hpp"
#include "component_library/custom_table.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

enum class PotAction { READ, SAVE, UPDATE };

struct PotConfigTemplateHeader {
  static constexpr const char* UID = "UID";
  static constexpr const char* POT = "Ombrix Pot Wiper Value";
  static constexpr const char* PANEL = "Panel";
};

// (channel, value) entries; an absent value is an unreadable one ("None").
using PotEntries = std::vector<std::pair<int, std::optional<int>>>;

// "[{1: 120}, {2: None}]".
std::string format_pot_text(const PotEntries& entries);
// The entries of a pot text; nothing (with the reason in `error`) when it
// cannot be read.
std::optional<PotEntries> parse_pot_text(const std::string& text, std::string* error = nullptr);

// One fixture's row of a pot spreadsheet, checked.
struct PotFileRow {
  std::string uid;  // lower case
  std::optional<int> panel_type;
  PotEntries entries;  // "None" values already made 0
};

struct PotFileImport {
  bool columns_found = false;      // UID and pot columns present
  std::vector<PotFileRow> rows;    // accepted, in sheet order
  std::vector<std::pair<std::string, std::string>> refused;  // (UID or row, reason)
};

// Reads and checks the first sheet of a pot spreadsheet against the UIDs on
// the line (lower case). Throws std::runtime_error for a file that is not a
// readable workbook.
PotFileImport import_pot_file(const std::filesystem::path& file, const std::vector<std::string>& line_uids);

// "pot_settings_template[_with_panel]_{YYYY-MM-DD HH.MM.SS.ffffff}.xlsx".
std::string pot_template_file_name(bool with_panel);

class PotSettingPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Configure Pot Settings";
  static constexpr const char* START = "Start";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* DOWNLOAD = "Download Template";
  static constexpr const char* DOWNLOADING = "Downloading...";
  static constexpr int TEMPLATE_CHANNELS = 16;
  static constexpr int MAX_POT_CHANNEL = 16;
  static constexpr int MAX_POT_VALUE = 255;

  explicit PotSettingPane(wxWindow* parent);
  ~PotSettingPane() override;

  // The pause after each channel written by "Save" (tests shorten it).
  void set_channel_pause_s(double s) { channel_pause_s_ = s; }

  wxButton* start_button() const { return start_; }
  wxButton* download_button() const { return download_; }
  wxButton* default_button() const { return defaults_; }
  wxChoice* fitting_choice() const { return fitting_; }
  wxChoice* type_choice() const { return type_; }
  wxRadioButton* read_radio() const { return radios_[0]; }
  wxRadioButton* save_radio() const { return radios_[1]; }
  wxRadioButton* update_radio() const { return radios_[2]; }
  FileSelectionWidget& file_selection() { return *file_; }
  const std::vector<wxTextCtrl*>& channel_fields() const { return fields_; }
  PotAction action() const { return action_; }
  CustomTableCtrl& result_list() { return *results_; }
  std::vector<std::vector<std::string>> rows() const { return results_->texts(1); }
  // The file the last template download wrote, empty before.
  std::filesystem::path last_template() const { return last_template_; }

 protected:
  bool on_open() override;

 private:
  void enable_controls_(bool on);
  void on_fitting_();
  void on_type_();
  void rebuild_channels_(const std::vector<std::string>& labels);
  void on_radio_(wxRadioButton* chosen);
  void on_defaults_();
  void on_start_();
  void on_download_();
  void show_idle_();
  // GUI thread: the channel values of the fields after the range check;
  // nothing when a field is bad (its dialog shown). Empty fields are absent.
  std::optional<std::vector<std::optional<int>>> checked_fields_(bool show_dialogs);
  void add_row_(const std::string& uid, const std::string& result);
  // Line work.
  void run_(PotAction action, std::vector<std::optional<int>> values, std::string file);
  void read_all_(const std::vector<std::shared_ptr<Device>>& devices);
  void save_all_(const std::vector<std::shared_ptr<Device>>& devices, const std::vector<std::optional<int>>& values);
  void update_all_(const std::vector<std::shared_ptr<Device>>& devices, const std::string& file);
  void download_run_(bool with_panel);

  Json settings_;  // the fitting catalogue, flattened
  int ch_cnt_ = 0, min_ = 0, max_ = 255;
  std::vector<int> values_;
  PotAction action_ = PotAction::READ;
  bool action_chosen_ = false;
  double channel_pause_s_ = 0.5;
  std::filesystem::path last_template_;
  long row_count_ = 0;

  wxButton* start_ = nullptr;
  wxChoice* fitting_ = nullptr;
  wxChoice* type_ = nullptr;
  wxRadioButton* radios_[3] = {};
  std::unique_ptr<FileSelectionWidget> file_;
  wxButton* download_ = nullptr;
  wxButton* defaults_ = nullptr;
  wxPanel* channel_area_ = nullptr;
  std::vector<wxTextCtrl*> fields_;
  std::unique_ptr<CustomTableCtrl> results_;
};

}  // namespace ombrix
