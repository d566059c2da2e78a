#pragma once
// The factory configuration of a fixture family written to every fixture on
// the line in one pass: fitting length, panel type, fan, work-order number,
// custom model description and power limit. The families come from the
// "device_setting" section of the configuration.
//
// The pass runs on the panel's line. Each fixture's settings are written
// as one uncut write, so a stop never leaves a fixture half-configured: it
// ends the pass between two fixtures. A fixture that stops answering gets
// its failures on its own row of the result list and the pass goes on.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "component_library/custom_table.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

// One family of the configured catalogue.
struct FixtureFamily {
  std::string name;                   // as configured
  std::map<std::string, int> panel_types;  // name -> value written (sorted by name)
  std::vector<int> lengths;           // the selectable lengths, empty when none
  bool fan = false;
};

// The families of a "device_setting" section, in configuration order;
// malformed entries are skipped.
std::vector<FixtureFamily> fixture_families(const Json& section);
// First letter upper case, the rest lower case.
std::string family_display_name(const std::string& name);

// What the pass writes to every fixture; absent settings are not written.
struct FixtureSettingPlan {
  std::optional<int> length;
  int panel_type = 0;
  std::optional<int> fan;
  std::optional<std::string> wow;
  std::optional<std::string> model;
  std::optional<int> power;  // absent: the typed text is not a power from 0 to 100
  std::string power_text;    // as typed
};

// The power field's text: 0 when empty, the number when it is a whole
// number from 0 to 100, else nothing.
std::optional<int> parse_power_text(const std::string& text);

class FixtureSetPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Device Settings";
  static constexpr const char* PROGRAM = "Program";

  // The rows with a result icon, in the order of the panel.
  enum Row { DEVICE = 0, PANEL_TYPE, LENGTH, FAN, POWER, WOW, MODEL, ROW_COUNT };
  enum class Icon { NONE, TICK, CROSS };

  explicit FixtureSetPane(wxWindow* parent);

  wxButton* program_button() const { return program_; }
  wxChoice* device_choice() const { return device_; }
  wxChoice* panel_type_choice() const { return panel_type_; }
  wxChoice* length_choice() const { return length_; }
  wxChoice* fan_choice() const { return fan_; }
  wxTextCtrl* power_field() const { return power_; }
  wxTextCtrl* wow_field() const { return wow_; }
  wxTextCtrl* model_field() const { return model_; }
  Icon icon(Row row) const { return icons_[row]; }
  CustomTableCtrl& result_list() { return *results_; }
  // The rows as shown (UID, then one word per setting), without the index.
  std::vector<std::vector<std::string>> rows() const { return results_->texts(1); }

 protected:
  bool on_open() override;

 private:
  void update_family_();
  void on_program_();
  void show_idle_();
  void set_icon_(Row row, Icon icon);
  // Line work.
  void pass_(FixtureSettingPlan plan);
  std::vector<std::string> program_fixture_(Device& device, const FixtureSettingPlan& plan);

  std::vector<FixtureFamily> families_;
  wxButton* program_ = nullptr;
  wxChoice* device_ = nullptr;
  wxChoice* panel_type_ = nullptr;
  wxChoice* length_ = nullptr;
  wxChoice* fan_ = nullptr;
  wxTextCtrl* power_ = nullptr;
  wxTextCtrl* wow_ = nullptr;
  wxTextCtrl* model_ = nullptr;
  std::array<wxStaticBitmap*, ROW_COUNT> icon_bitmaps_{};
  std::array<Icon, ROW_COUNT> icons_{};
  std::unique_ptr<CustomTableCtrl> results_;
};

}  // namespace ombrix
