#pragma once
// The Advance RDM Utility panel: a raw parameter tool. A discovery lists
// every parameter the first fixture supports; the list can be filtered by
// description, and the chosen parameter is read (GET) or written (SET) with
// hex data the user types, the reply shown in hex.

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

// Typed parameter data: two-digit hex values separated by single spaces,
// any "0x" removed first; an empty text is no data. Null when the text does
// not follow that form (`why` then says where).
std::optional<Bytes> parse_hex_input(const std::string& text, std::string* why = nullptr);

class GetSetActionCtrl final : public ModularBaseClass {
 public:
  static constexpr const char* INVALID_INPUT = "Invalid input. Please enter 2 digit hex values separated by one space.";

  explicit GetSetActionCtrl(wxWindow* parent);

  void set_pid(uint16_t pid) { pid_ = pid; }
  std::optional<uint16_t> pid() const { return pid_; }
  // "get" or "set".
  const std::string& action() const { return action_; }

  wxTextCtrl* input() const { return input_; }
  wxRadioButton* get_button() const { return get_; }
  wxRadioButton* set_button() const { return set_; }
  wxButton* save_button() const { return save_; }
  wxTextCtrl* response() const { return response_; }

 protected:
  void _setup_gui() override;

 private:
  void on_radio_(wxRadioButton* button);
  void on_save_();

  wxTextCtrl* input_ = nullptr;
  wxRadioButton* get_ = nullptr;
  wxRadioButton* set_ = nullptr;
  wxButton* save_ = nullptr;
  wxTextCtrl* response_ = nullptr;
  std::string action_ = "get";
  std::optional<uint16_t> pid_;
};

class AdvanceRdmUtilityPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Advance RDM Utility";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";

  explicit AdvanceRdmUtilityPane(wxWindow* parent);

  // The search field, "Unlock" and the "Get\Set" module.
  void enableGetSet(bool on);

  struct Param {
    uint16_t pid;
    std::string description;  // upper case
  };
  // Every parameter of the current fixture, in its order.
  const std::vector<Param>& parameters() const { return params_; }
  // The rows shown (the filter applied), as parameter numbers.
  const std::vector<uint16_t>& shown() const { return shown_; }
  const std::shared_ptr<Device>& current_fixture() const { return current_; }

  wxButton* discovery_button() const { return discovery_; }
  wxTextCtrl* search_field() const { return search_; }
  wxButton* unlock_button() const { return unlock_; }
  wxListCtrl* parameter_list() const { return list_; }
  wxTextCtrl* description() const { return description_; }
  GetSetActionCtrl& get_set() { return *get_set_; }

 private:
  bool on_open() override;
  void on_close() override;
  void after_thread_stops();
  void on_discovery_button_();
  // Line worker.
  void discovery_run_();
  // GUI thread.
  void reset_();
  void fill_list_();
  void on_row_selected_(long row);

  wxButton* discovery_ = nullptr;
  wxTextCtrl* search_ = nullptr;
  wxButton* unlock_ = nullptr;
  wxListCtrl* list_ = nullptr;
  wxTextCtrl* description_ = nullptr;
  std::unique_ptr<GetSetActionCtrl> get_set_;
  std::vector<Param> params_;
  std::vector<uint16_t> shown_;
  std::shared_ptr<Device> current_;
};

}  // namespace ombrix
