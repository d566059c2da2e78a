#pragma once
// The Auto-Address panel: gives DMX start addresses to a daisy chain of
// fixtures in the order they are wired (physical-order discovery through
// their auto-address relays), or returns every fixture to unaddressed. Both
// run on the panel's worker; the GUI thread only shows what they bring.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/stattext.h>

#include "component_library/custom_table.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class AutoAddressPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Address Fixtures using Auto-Addressing";
  static constexpr const char* START = "Start";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* START_LABEL = "Enter Start Address:";
  static constexpr const char* INCREMENT_LABEL = "Increment by(Optional):";

  enum class RADIO_BUTTON_STATE { START = 0, RESET = 1 };

  explicit AutoAddressPane(wxWindow* parent);

  // What the run is doing ("Writing start addresses: 3 of 12").
  std::string progress() const { return progress_->GetLabel().utf8_string(); }

  RADIO_BUTTON_STATE mode() const { return mode_; }
  bool termination() const { return termination_; }
  wxButton* start_button() const { return start_; }
  wxRadioButton* start_radio() const { return start_radio_; }
  wxRadioButton* reset_radio() const { return reset_radio_; }
  wxTextCtrl* start_field() const { return start_field_; }
  wxTextCtrl* increment_field() const { return increment_field_; }
  wxCheckBox* termination_box() const { return termination_box_; }
  CustomTableCtrl& result_list() { return *list_; }
  // The rows as shown (UID, start address, termination), without the index.
  std::vector<std::vector<std::string>> rows() const;

 private:
  // "Start" again, whichever way a run ended.
  void show_idle_();
  void show_progress_(std::string text);
  void on_start_button_();
  void on_radio_(wxRadioButton* chosen);
  // Worker.
  void addressing_run_(int start, int increment, bool termination);
  void reset_run_();
  // GUI thread, posted from the line.
  void post_gui_(std::function<void()> fn);
  void clear_rows_();
  void add_row_(CustomTableCtrl::Row row);

  RADIO_BUTTON_STATE mode_ = RADIO_BUTTON_STATE::START;
  bool termination_ = false;
  wxButton* start_ = nullptr;
  wxRadioButton* start_radio_ = nullptr;
  wxRadioButton* reset_radio_ = nullptr;
  wxTextCtrl* start_field_ = nullptr;
  wxTextCtrl* increment_field_ = nullptr;
  wxCheckBox* termination_box_ = nullptr;
  wxStaticText* progress_ = nullptr;
  std::unique_ptr<CustomTableCtrl> list_;
  long row_count_ = 0;
};

}  // namespace ombrix
