#include "ui/settings/popup_setting.hpp"

#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include <algorithm>

#include "OmbrixLib/validation.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/config_templates/config_template.hpp"

namespace ombrix {

namespace {

std::string popup_trim(const wxString& text) {
  std::string s = text.utf8_string();
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

const wxSize kPopupBaseSize(550, 600);
const wxSize kDeviceSize(500, 520);
const wxSize kPotSize(550, 520);
const wxSize kChannelSize(500, 600);

}  // namespace

// ---- PopupSettingPanel ---------------------------------------------------------

PopupSettingPanel::PopupSettingPanel(wxWindow* parent, const std::string& title, const std::string& name,
                                     const Json& settings)
    : PopupSettingPanel(parent, title, name, settings, Look{kPopupBaseSize, "Config Name: ", 10, false}) {
  build_();
}

PopupSettingPanel::PopupSettingPanel(wxWindow* parent, const std::string& title, const std::string& name,
                                     const Json& settings, Look look)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, look.size,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      store_(OmbrixBackend::instance().config_reader()),
      logger_(log::get("PopupSettingPanel")),
      name_(name),
      settings_(settings),
      look_(std::move(look)),
      dlg_(this) {}

PopupSettingPanel::~PopupSettingPanel() = default;

void PopupSettingPanel::build_() {
  if (settings_.is_null()) settings_ = new_entry_template();
  sizer_ = new wxBoxSizer(wxVERTICAL);

  auto* name_row = new wxBoxSizer(wxHORIZONTAL);
  name_row->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(look_.name_label)), 0, wxALIGN_CENTER_VERTICAL);
  name_field_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(name_), wxDefaultPosition,
                               wxSize(NAME_FIELD_WIDTH, -1));
  name_row->Add(name_field_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, SPACING);
  sizer_->Add(name_row, 0, wxALL, 10);

  // Label and control pairs wrap to a new row when the dialog is too narrow.
  auto* pairs = new wxWrapSizer(wxHORIZONTAL);
  if (settings_.is_object()) {
    for (const auto& [key, value] : settings_.items()) {
      const wxString label = wxString::FromUTF8(key);
      wxControl* control = nullptr;
      if (value.is_boolean()) {
        auto* box = new wxCheckBox(this, wxID_ANY, wxEmptyString);
        box->SetValue(value.get<bool>());
        control = box;
      } else if (value.is_number_integer()) {
        control = new wxTextCtrl(this, wxID_ANY, std::to_string(value.get<long long>()), wxDefaultPosition,
                                 wxSize(INT_FIELD_WIDTH, -1));
      } else if (value.is_string()) {
        control = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(value.get<std::string>()));
      } else if (value.is_object()) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& [k, v] : value.items()) rows.push_back({k, v.is_string() ? v.get<std::string>() : v.dump()});
        table_key_ = key;
        add_table_({key, "Value"}, rows);
        continue;
      } else if (value.is_array()) {
        build_list_(key, value);
        continue;
      } else {
        logger_->debug("GUI unsupported setting type for key: {}", key);
        continue;
      }
      auto* pair = new wxBoxSizer(wxHORIZONTAL);
      pair->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, SPACING);
      pair->Add(control, 0, wxALIGN_CENTER_VERTICAL);
      pairs->Add(pair, 0, wxALL, SPACING);
      values_.emplace_back(key, control);
    }
  }
  // The values above the table, as they were created.
  sizer_->Insert(1, pairs, 0, wxLEFT | wxRIGHT | wxEXPAND, SPACING);

  save_ = new wxButton(this, wxID_ANY, "Save All Changes");
  sizer_->Add(save_, 0, wxALL | wxEXPAND, SPACING);
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_all(); });
  if (look_.with_delete) {
    delete_ = new wxButton(this, wxID_ANY, "Delete Settings");
    sizer_->Add(delete_, 0, wxALL | wxEXPAND, SPACING);
    delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_delete_settings(); });
  }
  SetSizer(sizer_);
  SetSize(look_.size);
  Layout();
}

void PopupSettingPanel::build_list_(const std::string& key, const Json& value) {
  logger_->debug("List setting is not supported yet. Key: {}, Value: {}", key, value.dump());
}

wxGrid* PopupSettingPanel::add_table_(const std::vector<std::string>& titles,
                                      const std::vector<std::vector<std::string>>& rows) {
  table_ = new wxGrid(this, wxID_ANY);
  const int n_rows = std::max<int>(look_.min_rows, static_cast<int>(rows.size()));
  table_->CreateGrid(n_rows, static_cast<int>(titles.size()), wxGrid::wxGridSelectRows);
  table_->SetRowLabelSize(40);
  for (std::size_t c = 0; c < titles.size(); ++c) {
    table_->SetColLabelValue(static_cast<int>(c), wxString::FromUTF8(titles[c]));
    table_->SetColSize(static_cast<int>(c), titles.size() == 1 ? 360 : 200);
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size() && c < titles.size(); ++c)
      table_->SetCellValue(static_cast<int>(r), static_cast<int>(c), wxString::FromUTF8(rows[r][c]));
  sizer_->Add(table_, 1, wxALL | wxEXPAND, SPACING);

  table_buttons_ = new wxBoxSizer(wxHORIZONTAL);
  add_row_ = new wxButton(this, wxID_ANY, "Add New Row");
  delete_rows_ = new wxButton(this, wxID_ANY, "Delete Selected Rows");
  table_buttons_->Add(add_row_, 1, wxRIGHT, SPACING);
  table_buttons_->Add(delete_rows_, 1);
  sizer_->Add(table_buttons_, 0, wxALL | wxEXPAND, SPACING);
  add_row_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add_row(); });
  delete_rows_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_delete_rows(); });
  return table_;
}

wxControl* PopupSettingPanel::value_control(const std::string& member) const {
  for (const auto& [k, c] : values_)
    if (k == member) return c;
  return nullptr;
}

int PopupSettingPanel::show_popup() { return ShowModal(); }

void PopupSettingPanel::close_popup_(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    Hide();
  }
}

void PopupSettingPanel::commit_table_edit_() const {
  if (table_ && table_->IsCellEditControlEnabled()) table_->SaveEditControlValue();
}

std::vector<int> PopupSettingPanel::selected_rows_() const {
  std::vector<int> rows;
  if (!table_) return rows;
  const wxArrayInt selected = table_->GetSelectedRows();
  for (std::size_t i = 0; i < selected.size(); ++i) rows.push_back(selected[i]);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void PopupSettingPanel::on_add_row() {
  if (table_) table_->AppendRows(1);
}

void PopupSettingPanel::on_delete_rows() {
  if (!table_) return;
  auto rows = selected_rows_();
  if (rows.empty()) {
    dlg_.showmsgbox("No Row Selected", "Please select a row to delete.", DlgIcon::Warning);
    return;
  }
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (empty_rows_on_delete()) {
      for (int c = 0; c < table_->GetNumberCols(); ++c) table_->SetCellValue(*it, c, wxEmptyString);
    } else {
      table_->DeleteRows(*it, 1);
    }
  }
  table_->ClearSelection();
}

std::optional<Json> PopupSettingPanel::read_table_() const {
  commit_table_edit_();
  Json map = Json::object();
  bool any = false;
  for (int r = 0; r < table_->GetNumberRows(); ++r) {
    const std::string key = popup_trim(table_->GetCellValue(r, 0));
    const std::string value = popup_trim(table_->GetCellValue(r, 1));
    if (key.empty() && value.empty()) continue;
    if (key.empty() || value.empty()) {
      dlg_.showmsgbox("Incomplete Row", "Please fill in both key and value for row no " + std::to_string(r + 1),
                      DlgIcon::Warning);
      return std::nullopt;
    }
    auto number = Validate::parse_int(value);
    if (!number) {
      dlg_.showmsgbox("Invalid Value", "Invalid value for " + key + ". Please enter an integer value.",
                      DlgIcon::Warning);
      return std::nullopt;
    }
    map[key] = *number;
    any = true;
  }
  if (!any) {
    dlg_.showmsgbox("Empty Table", table_key_ + " couldn't be empty", DlgIcon::Warning);
    return std::nullopt;
  }
  return Json{{table_key_, map}};
}

std::optional<Json> PopupSettingPanel::read_values_() const {
  Json out = Json::object();
  for (const auto& [key, control] : values_) {
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
      out[key] = box->GetValue();
      continue;
    }
    auto* field = dynamic_cast<wxTextCtrl*>(control);
    const auto it = settings_.find(key);
    if (it != settings_.end() && it->is_number_integer()) {
      auto number = Validate::parse_int(popup_trim(field->GetValue()));
      if (!number) {
        dlg_.showmsgbox("Invalid Value", "Invalid value for " + key + ". Please enter an integer value.",
                        DlgIcon::Warning);
        return std::nullopt;
      }
      out[key] = *number;
    } else {
      out[key] = field->GetValue().utf8_string();
    }
  }
  return out;
}

void PopupSettingPanel::report_invalid_(const std::string& section) const {
  const std::string why = ConfigTemplate::last_refusal();
  dlg_.showmsgbox("Invalid Value",
                  "The " + section + " entry is not valid" + (why.empty() ? std::string() : ": " + why) +
                      ". Nothing was saved.",
                  DlgIcon::Warning);
}

std::optional<bool> PopupSettingPanel::save_settings(const std::string&) { return false; }
bool PopupSettingPanel::delete_settings() { return false; }

void PopupSettingPanel::on_save_all() {
  const std::string new_name = popup_trim(name_field_->GetValue());
  if (new_name.empty()) {
    if (!is_new_()) {
      if (dlg_.yesno("Empty config name detected. This would delete the settings.\nDo you want to delete the "
                     "settings?",
                     "Empty Config Name", false)) {
        if (delete_settings()) {
          dlg_.showmsgbox("Success", "Settings deleted successfully");
          close_popup_(wxID_OK);
        } else {
          dlg_.showmsgbox("Error", "Failed to delete settings", DlgIcon::Error);
        }
      }
    } else {
      dlg_.showmsgbox("Empty Config Name", "Please enter a config name", DlgIcon::Warning);
    }
    return;
  }
  auto saved = save_settings(new_name);
  if (!saved) return;  // the reason was shown
  if (*saved) {
    dlg_.showmsgbox("Success", "Settings saved successfully");
    close_popup_(wxID_OK);
  } else {
    dlg_.showmsgbox("Error", "Failed to save settings", DlgIcon::Error);
  }
}

void PopupSettingPanel::on_delete_settings() {
  if (is_new_()) {
    close_popup_(wxID_CANCEL);
    return;
  }
  if (!dlg_.yesno("Do you want to delete the settings?", "Delete Settings", false)) return;
  if (delete_settings()) {
    dlg_.showmsgbox("Success", "Settings deleted successfully");
    close_popup_(wxID_OK);
  } else {
    dlg_.showmsgbox("Error", "Failed to delete settings", DlgIcon::Error);
  }
}

// ---- DeviceSettingPanel --------------------------------------------------------

DeviceSettingPanel::DeviceSettingPanel(wxWindow* parent, const std::string& title, const std::string& name,
                                       const Json& settings)
    : PopupSettingPanel(parent, title, name, settings, Look{kDeviceSize, "Config Name: ", 10, true}) {
  build_();
}

Json DeviceSettingPanel::new_entry_template() const { return store_.get_fixture_setting_add_template(); }

std::optional<bool> DeviceSettingPanel::save_settings(const std::string& new_name) {
  auto values = read_values_();
  if (!values) return std::nullopt;
  Json body = *values;
  if (table_) {
    auto table = read_table_();
    if (!table) return std::nullopt;
    body.update(*table);
  }
  // The members in the order they are stored in.
  Json ordered = Json::object();
  for (const auto& [key, v] : settings_.items())
    if (body.contains(key)) ordered[key] = body[key];
  for (const auto& [key, v] : body.items())
    if (!ordered.contains(key)) ordered[key] = v;
  const Json entry{{new_name, ordered}};
  BusyContext busy("Saving settings...");
  ConfigTemplate::clear_last_refusal();
  if (!store_.validate_device_settings_config(entry)) {
    report_invalid_(ConfigReaderKey::FIXTURE_SETTING);
    return std::nullopt;
  }
  return store_.update_device_settings_config(name_, entry);
}

bool DeviceSettingPanel::delete_settings() {
  BusyContext busy("Deleting settings...");
  return store_.delete_device_settings_config(name_);
}

// ---- PotSettingPopupPanel ------------------------------------------------------

PotSettingPopupPanel::PotSettingPopupPanel(wxWindow* parent, const std::string& title, const std::string& name,
                                           const Json& settings)
    : PopupSettingPanel(parent, title, name, settings, Look{kPotSize, "Fixture Name: ", 10, true}) {
  build_();
}

Json PotSettingPopupPanel::new_entry_template() const { return store_.get_pot_setting_add_template(); }

void PotSettingPopupPanel::build_list_(const std::string& key, const Json& value) {
  if (key != PotSettingAttrName::TYPE_VALUE) {
    PopupSettingPanel::build_list_(key, value);
    return;
  }
  lamp_types_ = Json::array();
  for (const auto& e : value)
    if (e.is_object() && e.size() == 1) lamp_types_.push_back(e);
  table_key_ = LAMP_TYPE;
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : lamp_types_) rows.push_back({e.begin().key()});
  add_table_({LAMP_TYPE}, rows);
  // Lamp types are renamed in their own pop-up, never in this table.
  for (std::size_t r = 0; r < rows.size(); ++r) table_->SetReadOnly(static_cast<int>(r), 0);
  modify_ = new wxButton(this, wxID_ANY, "Modify Selected Row");
  table_buttons_->Add(modify_, 1, wxLEFT, SPACING);
  modify_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_modify_row(); });
  table_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& e) { on_table_double_click(e.GetRow()); });
}

std::vector<std::string> PotSettingPopupPanel::table_names_() const {
  commit_table_edit_();
  std::vector<std::string> names;
  for (int r = 0; r < table_->GetNumberRows(); ++r) {
    std::string n = popup_trim(table_->GetCellValue(r, 0));
    if (!n.empty()) names.push_back(std::move(n));
  }
  return names;
}

void PotSettingPopupPanel::on_table_double_click(int row) {
  if (row < 0 || row >= table_->GetNumberRows()) return;
  const std::string name = popup_trim(table_->GetCellValue(row, 0));
  if (!name.empty()) {
    open_lamp_type_(name);
    return;
  }
  if (dlg_.yesno("Empty row " + std::to_string(row + 1) + " is selected. Do you want to add new config?",
                 "Empty config detected", true))
    open_lamp_type_(NEW_LAMP_TYPE);
}

void PotSettingPopupPanel::on_modify_row() {
  auto rows = selected_rows_();
  if (rows.empty()) {
    dlg_.showmsgbox("No Row Selected", "Please select a single row to modify.", DlgIcon::Warning);
    return;
  }
  if (rows.size() > 1) {
    dlg_.showmsgbox("Multiple Rows Selected", "Only one row can be modified at a time.", DlgIcon::Warning);
    return;
  }
  on_table_double_click(rows.front());
}

void PotSettingPopupPanel::open_lamp_type_(const std::string& lamp_type) {
  Json channels = Json::object();
  for (const auto& e : lamp_types_)
    if (e.begin().key() == lamp_type) channels = e.begin().value();
  if (!is_new_()) {
    auto* popup = new PotSettingChannelPopupPanel(this, lamp_type, lamp_type, channels, name_);
    popup->show_popup();
    popup->Destroy();
    // The lamp type was written by its pop-up: the stored list is the truth.
    Json body = store_.get_pot_setting_config(name_);
    lamp_types_ = Json::array();
    auto tv = body.find(PotSettingAttrName::TYPE_VALUE);
    if (tv != body.end() && tv->is_object())
      for (const auto& [panel, ch] : tv->items()) lamp_types_.push_back(Json{{panel, ch}});
  } else {
    auto* popup = new AddPotSettingChannelPopupPanel(this, lamp_type, lamp_type, channels, name_);
    popup->show_popup();
    if (popup->produced()) {
      const Json produced = *popup->produced();
      const std::string produced_name = produced.begin().key();
      auto same = std::find_if(lamp_types_.begin(), lamp_types_.end(),
                               [&](const Json& e) { return e.begin().key() == produced_name; });
      if (same != lamp_types_.end()) {
        *same = produced;
      } else {
        lamp_types_.push_back(produced);
      }
    }
    popup->Destroy();
  }
  show_lamp_names_();
}

void PotSettingPopupPanel::show_lamp_names_() {
  const int wanted = std::max<int>(look_.min_rows, static_cast<int>(lamp_types_.size()));
  if (table_->GetNumberRows() > 0) table_->DeleteRows(0, table_->GetNumberRows());
  table_->AppendRows(wanted);
  for (std::size_t r = 0; r < lamp_types_.size(); ++r) {
    table_->SetCellValue(static_cast<int>(r), 0, wxString::FromUTF8(lamp_types_[r].begin().key()));
    table_->SetReadOnly(static_cast<int>(r), 0);
  }
}

std::optional<bool> PotSettingPopupPanel::save_settings(const std::string& new_name) {
  const auto names = table_names_();
  if (names.empty()) {
    dlg_.showmsgbox("Empty Table", "Lamp Type couldn't be empty", DlgIcon::Warning);
    return std::nullopt;
  }
  auto values = read_values_();
  if (!values) return std::nullopt;
  Json body = Json::object();
  for (const char* key : {PotSettingAttrName::CH_COUNT, PotSettingAttrName::CH_MIN, PotSettingAttrName::CH_MAX})
    if (values->contains(key)) body[key] = (*values)[key];
  Json kept = Json::array();
  for (const auto& e : lamp_types_)
    if (std::find(names.begin(), names.end(), e.begin().key()) != names.end()) kept.push_back(e);
  body[PotSettingAttrName::TYPE_VALUE] = kept;
  const Json entry{{new_name, body}};
  BusyContext busy("Saving settings...");
  ConfigTemplate::clear_last_refusal();
  if (!store_.validate_pot_settings_config(entry)) {
    report_invalid_(ConfigReaderKey::POT_SETTING);
    return std::nullopt;
  }
  return store_.update_pot_settings_config(name_, entry);
}

bool PotSettingPopupPanel::delete_settings() {
  BusyContext busy("Deleting settings...");
  return store_.delete_pot_settings_config(name_);
}

// ---- lamp types ----------------------------------------------------------------

PotSettingChannelPopupPanel::PotSettingChannelPopupPanel(wxWindow* parent, const std::string& title,
                                                         const std::string& name, const Json& settings,
                                                         const std::string& fixture_type)
    : PotSettingChannelPopupPanel(parent, title, name, settings, fixture_type, true) {
  build_();
}

PotSettingChannelPopupPanel::PotSettingChannelPopupPanel(wxWindow* parent, const std::string& title,
                                                         const std::string& name, const Json& settings,
                                                         const std::string& fixture_type, bool)
    : PopupSettingPanel(parent, title, name,
                        Json{{CHANNEL_KEY, settings.is_object() ? settings : Json::object()}},
                        Look{kChannelSize, "Lamp Type: ", 16, false}),
      fixture_type_(fixture_type) {}

std::optional<Json> PotSettingChannelPopupPanel::read_entry_(const std::string& new_name) const {
  auto table = read_table_();
  if (!table) return std::nullopt;
  return Json{{new_name, (*table)[CHANNEL_KEY]}};
}

std::optional<bool> PotSettingChannelPopupPanel::save_settings(const std::string& new_name) {
  auto entry = read_entry_(new_name);
  if (!entry) return std::nullopt;
  BusyContext busy("Saving settings...");
  return store_.update_pot_channels_config(fixture_type_, name_, *entry);
}

bool PotSettingChannelPopupPanel::delete_settings() {
  dlg_.showmsgbox("Delete Not Supported",
                  "Settings can't be deleted in this Panel. It could only be done in pot_setting panel",
                  DlgIcon::Warning);
  return false;
}

AddPotSettingChannelPopupPanel::AddPotSettingChannelPopupPanel(wxWindow* parent, const std::string& title,
                                                               const std::string& name, const Json& settings,
                                                               const std::string& fixture_type)
    : PotSettingChannelPopupPanel(parent, title, name, settings, fixture_type, true) {
  build_();
}

std::optional<bool> AddPotSettingChannelPopupPanel::save_settings(const std::string& new_name) {
  auto entry = read_entry_(new_name);
  if (!entry) return std::nullopt;
  BusyContext busy("Validating settings...");
  if (!store_.validate_pot_channels_config(*entry)) return false;
  produced_ = *entry;
  return true;
}

// ---- lookup --------------------------------------------------------------------

std::unique_ptr<PopupSettingPanel, void (*)(PopupSettingPanel*)> AdvancedPopUpLookup::get_popup_panel(
    const std::string& section, wxWindow* parent, const std::string& name, const Json& settings) {
  void (*destroy)(PopupSettingPanel*) = [](PopupSettingPanel* p) {
    if (p) p->Destroy();
  };
  if (section == ConfigReaderKey::FIXTURE_SETTING)
    return {new DeviceSettingPanel(parent, section, name, settings), destroy};
  if (section == ConfigReaderKey::POT_SETTING)
    return {new PotSettingPopupPanel(parent, section, name, settings), destroy};
  return {nullptr, destroy};
}

}  // namespace ombrix
