#pragma once
// Pop-up editors for one entry of the two catalogue sections (fixture
// families in device_setting, fixture types in pot_setting, and one lamp
// type of a fixture type). Each is modal and saves by itself through the
// store, which validates the entry and replaces configs.json in one step; a
// value that does not read as its kind stops the save with one box naming
// it, and nothing is written.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class ConfigReader;

class PopupSettingPanel : public wxDialog {
 public:
  static constexpr int SPACING = 5;
  static constexpr int NAME_FIELD_WIDTH = 300;
  static constexpr int INT_FIELD_WIDTH = 40;

  // `settings` null: the section's new-entry body.
  PopupSettingPanel(wxWindow* parent, const std::string& title, const std::string& name, const Json& settings);
  ~PopupSettingPanel() override;

  // Modal; the pop-up ends itself after a save or a delete.
  int show_popup();

  // What the buttons do.
  void on_save_all();
  void on_delete_settings();
  void on_add_row();
  void on_delete_rows();

  const std::string& entry_name() const { return name_; }
  const Json& settings() const { return settings_; }
  wxTextCtrl* name_field() const { return name_field_; }
  // The value control of a member (text field or check box).
  wxControl* value_control(const std::string& member) const;
  wxGrid* table() const { return table_; }
  wxButton* save_button() const { return save_; }
  wxButton* delete_button() const { return delete_; }
  wxButton* add_row_button() const { return add_row_; }
  wxButton* delete_rows_button() const { return delete_rows_; }

 protected:
  struct Look {
    wxSize size;
    std::string name_label;
    int min_rows;
    bool with_delete;
  };
  PopupSettingPanel(wxWindow* parent, const std::string& title, const std::string& name, const Json& settings,
                    Look look);

  // Builds the controls; the concrete class's constructor calls it.
  void build_();
  // A list member; the base only logs it.
  virtual void build_list_(const std::string& key, const Json& value);
  // The new-entry body when opened without settings.
  virtual Json new_entry_template() const { return Json::object(); }
  // The save and the delete of the concrete pop-up; true when done. A save
  // that stopped on a box of its own gives nothing.
  virtual std::optional<bool> save_settings(const std::string& new_name);
  virtual bool delete_settings();
  virtual bool empty_rows_on_delete() const { return false; }

  // A table of `titles.size()` columns under the dialog's values.
  wxGrid* add_table_(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows);
  // The two-column table as a map key -> whole number; nothing after a box.
  std::optional<Json> read_table_() const;
  // The value controls' members; nothing after a box.
  std::optional<Json> read_values_() const;
  void close_popup_(int code);
  // The store's refusal of an entry, shown with the member it names.
  void report_invalid_(const std::string& section) const;
  bool is_new_() const { return name_.empty(); }
  void commit_table_edit_() const;
  std::vector<int> selected_rows_() const;

  ConfigReader& store_;
  log::Logger logger_;
  std::string name_;
  Json settings_;
  Look look_;
  mutable Dlg dlg_;
  wxBoxSizer* sizer_ = nullptr;
  wxTextCtrl* name_field_ = nullptr;
  std::vector<std::pair<std::string, wxControl*>> values_;
  wxGrid* table_ = nullptr;
  std::string table_key_;
  wxButton* save_ = nullptr;
  wxButton* delete_ = nullptr;
  wxButton* add_row_ = nullptr;
  wxButton* delete_rows_ = nullptr;
  wxBoxSizer* table_buttons_ = nullptr;
};

class DeviceSettingPanel final : public PopupSettingPanel {
 public:
  DeviceSettingPanel(wxWindow* parent, const std::string& title, const std::string& name, const Json& settings);

 protected:
  Json new_entry_template() const override;
  std::optional<bool> save_settings(const std::string& new_name) override;
  bool delete_settings() override;
};

class PotSettingPopupPanel final : public PopupSettingPanel {
 public:
  static constexpr const char* LAMP_TYPE = "Lamp Type";
  static constexpr const char* NEW_LAMP_TYPE = "Add New Config";

  PotSettingPopupPanel(wxWindow* parent, const std::string& title, const std::string& name, const Json& settings);

  void on_modify_row();
  void on_table_double_click(int row);
  wxButton* modify_button() const { return modify_; }
  // The lamp types behind the table, in their stored order.
  const Json& lamp_types() const { return lamp_types_; }

 protected:
  Json new_entry_template() const override;
  void build_list_(const std::string& key, const Json& value) override;
  std::optional<bool> save_settings(const std::string& new_name) override;
  bool delete_settings() override;

 private:
  void open_lamp_type_(const std::string& lamp_type);
  void show_lamp_names_();
  std::vector<std::string> table_names_() const;

  Json lamp_types_ = Json::array();
  wxButton* modify_ = nullptr;
};

class PotSettingChannelPopupPanel : public PopupSettingPanel {
 public:
  static constexpr const char* CHANNEL_KEY = "Pot Channel Name";

  // `settings`: the lamp type's channel map.
  PotSettingChannelPopupPanel(wxWindow* parent, const std::string& title, const std::string& name,
                              const Json& settings, const std::string& fixture_type);

 protected:
  PotSettingChannelPopupPanel(wxWindow* parent, const std::string& title, const std::string& name,
                              const Json& settings, const std::string& fixture_type, bool);
  bool empty_rows_on_delete() const override { return true; }
  std::optional<bool> save_settings(const std::string& new_name) override;
  bool delete_settings() override;
  // {lamp type: channel map} read from the pop-up; nothing after a box.
  std::optional<Json> read_entry_(const std::string& new_name) const;

  std::string fixture_type_;
};

class AddPotSettingChannelPopupPanel final : public PotSettingChannelPopupPanel {
 public:
  AddPotSettingChannelPopupPanel(wxWindow* parent, const std::string& title, const std::string& name,
                                 const Json& settings, const std::string& fixture_type);
  // The checked lamp type {name: channel map} once saved.
  const std::optional<Json>& produced() const { return produced_; }

 protected:
  std::optional<bool> save_settings(const std::string& new_name) override;

 private:
  std::optional<Json> produced_;
};

struct AdvancedPopUpLookup {
  // The pop-up editing an entry of `section`, or null for a section without one.
  static std::unique_ptr<PopupSettingPanel, void (*)(PopupSettingPanel*)> get_popup_panel(
      const std::string& section, wxWindow* parent, const std::string& name, const Json& settings);
};

}  // namespace ombrix
