#include "ui/utility/config_reader.hpp"

#include <wx/bmpbuttn.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/pid_loader.hpp"
#include "OmbrixLib/pids/pid_param_desc.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/utils.hpp"
#include "Utility/utils.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "header.hpp"
#include "ui/common/pictures.hpp"
#include "ui/main/main_pane.hpp"

namespace ombrix {

namespace {

std::string cr_upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// "DMX_START_ADDRESS" -> "Dmx Start Address".
std::string cr_column_title(const std::string& description) {
  std::string out = description;
  std::replace(out.begin(), out.end(), '_', ' ');
  bool start = true;
  for (auto& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
    start = c == ' ';
  }
  return out;
}

std::string cr_hex(long long v) { return fmt::format("0x{:x}", v); }

long long cr_number(const Json& rec, std::string_view key) {
  auto it = rec.find(std::string(key));
  return it != rec.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

// Date and time as the rows and the file name show them, microseconds
// included; `time_sep` between hours, minutes and seconds.
std::string cr_time_text(std::chrono::system_clock::time_point t, char time_sep) {
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - secs).count();
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}{}{:02}{}{:02}.{:06}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, time_sep, tm.tm_min, time_sep, tm.tm_sec, micros);
}

// A spreadsheet cell takes no control characters.
std::string cr_clean(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // C1 controls arrive as C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string cr_value_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

const wxColour ConfReaderDialog::READ_ONLY_COLOUR(200, 200, 200);
const wxColour ConfReaderDialog::VALID_COLOUR(144, 238, 144);
const wxColour ConfReaderDialog::INVALID_COLOUR(255, 191, 191);

ConfReaderDialog::ConfReaderDialog(wxWindow* parent, std::vector<Row> rows)
    : wxDialog(parent, wxID_ANY, TITLE, wxDefaultPosition, wxSize(550, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      rows_(std::move(rows)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* delay_row = new wxBoxSizer(wxHORIZONTAL);
  delay_row->Add(new wxStaticText(this, wxID_ANY, "Delay (second): "), 0, wxALIGN_CENTER_VERTICAL);
  delay_ = new wxTextCtrl(this, wxID_ANY, "1", wxDefaultPosition, wxSize(40, -1));
  delay_row->Add(delay_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(delay_row, 0, wxALL, 10);

  grid_ = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxSize(500, 380));
  grid_->CreateGrid(static_cast<int>(rows_.size()), 2);
  grid_->SetColLabelValue(0, "Column Name");
  grid_->SetColLabelValue(1, "Arguments (hex Value)");
  grid_->SetColSize(0, 240);
  grid_->SetColSize(1, 170);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const int r = static_cast<int>(i);
    grid_->SetCellValue(r, 0, wxString::FromUTF8(cr_column_title(rows_[i].description)));
    grid_->SetCellValue(r, 1, cr_hex(rows_[i].default_value));
    if (!rows_[i].needs_args) {
      grid_->SetReadOnly(r, 1);
      grid_->SetCellBackgroundColour(r, 1, READ_ONLY_COLOUR);
    }
  }
  top->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* info_row = new wxBoxSizer(wxHORIZONTAL);
  info_row->Add(new wxStaticText(this, wxID_ANY, "Info: "), 0, wxALIGN_TOP);
  info_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(500, 50), wxTE_MULTILINE | wxTE_READONLY);
  info_row->Add(info_, 1);
  top->Add(info_row, 0, wxALL | wxEXPAND, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(this, wxID_ANY, "OK");
  cancel_ = new wxButton(this, wxID_ANY, "Cancel");
  buttons->Add(ok_, 0, wxRIGHT, 10);
  buttons->Add(cancel_);
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizer(top);

  grid_->Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& e) {
    show_info_(e.GetRow());
    e.Skip();
  });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok_(); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
}

void ConfReaderDialog::show_info_(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  const auto& r = rows_[static_cast<std::size_t>(row)];
  info_->SetValue(fmt::format("min_value \t: {}\nmax_value \t: {}\ndefault_value \t: {}", cr_hex(r.min_value),
                              cr_hex(r.max_value), cr_hex(r.default_value)));
}

void ConfReaderDialog::on_ok_() {
  grid_->SaveEditControlValue();
  long delay = 0;
  if (!delay_->GetValue().Trim().Trim(false).ToLong(&delay) || delay < 1) {
    Dlg(this).showmsgbox("Error", INVALID_DELAY, DlgIcon::Error);
    return;
  }
  delay_value_ = static_cast<int>(delay);
  bool all_valid = true;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].needs_args) continue;
    const int r = static_cast<int>(i);
    const bool ok =
        ui::Utils::hex_validator(grid_->GetCellValue(r, 1).utf8_string(), rows_[i].min_value, rows_[i].max_value);
    grid_->SetCellBackgroundColour(r, 1, ok ? VALID_COLOUR : INVALID_COLOUR);
    all_valid = all_valid && ok;
  }
  grid_->ForceRefresh();
  if (all_valid) EndModal(wxID_OK);
}

std::vector<std::pair<std::string, std::string>> ConfReaderDialog::values() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (int r = 0; r < grid_->GetNumberRows(); ++r)
    out.emplace_back(grid_->GetCellValue(r, 0).utf8_string(), grid_->GetCellValue(r, 1).utf8_string());
  return out;
}

ConfigReaderPane::ConfigReaderPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "ConfigReaderPane") {
  disc_ = new wxButton(this, wxID_ANY, DISCOVERY, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "disc");
  add_content_widget_next_row(disc_);
  search_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(240, -1));
  add_content_widget_next_row(search_, 0, 1, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(new wxStaticBitmap(this, wxID_ANY, get_scaled_bitmap("search_icon", wxSize(20, 20))));
  all_ = new wxCheckBox(this, wxID_ANY, "Select/Deselect All");
  add_content_widget_next_row(all_);
  pid_list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, 320), wxLC_REPORT | wxLC_SINGLE_SEL);
  pid_list_->InsertColumn(0, "PID", wxLIST_FORMAT_LEFT, 280);
  sel_list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, 320), wxLC_REPORT | wxLC_SINGLE_SEL);
  sel_list_->InsertColumn(0, "Selected PID", wxLIST_FORMAT_LEFT, 280);
  add_content_widget_next_row(pid_list_, 0, 1, wxALIGN_LEFT, wxGBSpan(8, 1));
  add_content_widget_next_col(sel_list_, 1, wxALIGN_LEFT, wxGBSpan(8, 1));
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, "Note: Double click to select the PID."), 0, 8);
  add_content_widget_next_col(new wxStaticText(this, wxID_ANY, "Note: Double click to remove the PID from selected list."));
  save_ = new wxButton(this, wxID_ANY, SAVE);
  add_content_widget_next_row(save_);
  save_->Disable();

  disc_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_discovery_(); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_(); });
  search_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (table_.empty()) return;
    const std::string text = cr_upper(search_->GetValue().utf8_string());
    if (text.empty()) {
      mask_.reset();
    } else {
      mask_.emplace();
      for (const auto& [desc, rec] : table_)
        if (desc.find(text) != std::string::npos) mask_->push_back(desc);
    }
    show_pids_();
  });
  pid_list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
    const long row = e.GetIndex();
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
    const std::string desc = shown_[static_cast<std::size_t>(row)];
    auto chosen = std::find_if(selection_.begin(), selection_.end(), [&](const auto& s) { return s.first == desc; });
    if (chosen != selection_.end()) return;
    auto it = std::find_if(table_.begin(), table_.end(), [&](const auto& t) { return t.first == desc; });
    if (it == table_.end()) return;
    selection_.push_back(*it);
    show_selection_();
  });
  sel_list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
    const long row = e.GetIndex();
    if (row < 0 || static_cast<std::size_t>(row) >= selection_.size()) return;
    selection_.erase(selection_.begin() + row);
    show_selection_();
  });
  all_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    if (e.IsChecked()) {
      selection_ = table_;
    } else {
      selection_.clear();
    }
    show_selection_();
  });
}

bool ConfigReaderPane::on_open() {
  after_thread_stops();
  return true;
}

void ConfigReaderPane::on_close() {
  stop_->store(true);
  line().on_gui([this] {
    recording_ = false;
    after_thread_stops();
  });
}

void ConfigReaderPane::after_thread_stops() {
  disc_->SetLabel(DISCOVERY);
  disc_->Enable();
  pid_list_->Enable();
  sel_list_->Enable();
  update_save_();
}

void ConfigReaderPane::update_save_() {
  save_->SetLabel(SAVE);
  save_->Enable(!selection_.empty());
}

void ConfigReaderPane::show_pids_() {
  pid_list_->DeleteAllItems();
  shown_.clear();
  for (const auto& [desc, rec] : table_) {
    if (mask_ && std::find(mask_->begin(), mask_->end(), desc) == mask_->end()) continue;
    pid_list_->InsertItem(pid_list_->GetItemCount(), wxString::FromUTF8(desc));
    shown_.push_back(desc);
  }
}

void ConfigReaderPane::show_selection_() {
  sel_list_->DeleteAllItems();
  for (const auto& [desc, rec] : selection_) sel_list_->InsertItem(sel_list_->GetItemCount(), wxString::FromUTF8(desc));
  update_save_();
}

void ConfigReaderPane::on_discovery_() {
  if (disc_->GetLabel() != DISCOVERY) {
    line().stop();
    return;
  }
  disc_->SetLabel(STOP);
  all_->SetValue(false);
  pid_list_->DeleteAllItems();
  sel_list_->DeleteAllItems();
  table_.clear();
  selection_.clear();
  shown_.clear();
  search_->ChangeValue("");
  mask_.reset();
  update_save_();
  save_->Disable();
  line().read([this] { discovery_run_(); }, [this] { after_thread_stops(); });
}

void ConfigReaderPane::discovery_run_() {
  const auto start = std::chrono::steady_clock::now();
  NetworkBasicFunction::instance(logger, dlg).discovery(false);
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  auto* pane = dynamic_cast<MainPane*>(parent_);
  const BuildType edition = pane ? pane->build_type() : AppConfig::get_build();
  if (edition == BuildType::ENGINEERING && !stop_requested()) {
    logger->info("Unlocking all Devices...");
    BusyContext busy("Unlocking all Devices...");
    if (auto nwk = _network()) nwk->unlock_all();
  }
  if (!stop_requested() && !devices.empty()) {
    const char* busy_text = "Fetching device info.. Please Wait.";
    logger->debug(busy_text);
    BusyContext busy(busy_text);
    std::vector<std::pair<std::string, Record>> table;
    for (const auto& rec : devices.front()->get_parameters_information()) {
      const std::string cmd_key(ParamDescIndexKey::CMD_CLASS), desc_key(ParamDescIndexKey::DESC);
      if (!rec.contains(cmd_key) || !rec.contains(desc_key) || !rec[desc_key].is_string()) continue;
      if (rec[cmd_key].is_number_integer() && rec[cmd_key].get<int>() == 2) continue;
      const std::string desc = cr_upper(rec[desc_key].get<std::string>());
      if (desc.find("FACTORY") != std::string::npos || desc.find("SIP") != std::string::npos) continue;
      if (std::any_of(table.begin(), table.end(), [&](const auto& t) { return t.first == desc; })) continue;
      Record r = rec;
      auto getter = PIDInfoGetter::get(static_cast<uint16_t>(rec.value("pid", 0)));
      r["getter"] = getter ? Json(std::string(*getter)) : Json(nullptr);
      table.emplace_back(desc, std::move(r));
    }
    line().on_gui([this, table] {
      table_ = table;
      show_pids_();
    });
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logger->info("Total time for addressing: {} seconds.\n", took);
  line().on_gui([this] { after_thread_stops(); });
}

void ConfigReaderPane::on_save_() {
  if (save_->GetLabel() == ABORT) {
    stop_->store(true);
    save_->SetLabel("Aborting..");
    save_->Disable();
    return;
  }
  save_->SetLabel(ABORT);
  disc_->Disable();
  pid_list_->Disable();
  sel_list_->Disable();
  stop_->store(false);
  std::vector<ConfReaderDialog::Row> rows;
  for (const auto& [desc, rec] : selection_)
    rows.push_back({desc, rec["getter"].is_null(), cr_number(rec, ParamDescIndexKey::MIN_VAL),
                    cr_number(rec, ParamDescIndexKey::MAX_VAL), cr_number(rec, ParamDescIndexKey::DEFAULT_VAL)});
  ConfReaderDialog dialog(this, rows);
  dialog_ = &dialog;
  const int answer = dialog.ShowModal();
  dialog_ = nullptr;
  if (answer != wxID_OK) {
    after_thread_stops();
    return;
  }
  const auto values = dialog.values();
  for (std::size_t i = 0; i < selection_.size() && i < values.size(); ++i) {
    selection_[i].second["name"] = values[i].first;
    selection_[i].second["args"] = values[i].second;
  }
  file_ = std::filesystem::current_path() / file_name_for(std::chrono::system_clock::now());
  recording_ = true;
  line().read([this, selection = selection_, delay = dialog.delay()] { record_run_(selection, delay); },
              [this] {
                recording_ = false;
                after_thread_stops();
              });
}

std::string ConfigReaderPane::file_name_for(std::chrono::system_clock::time_point t) {
  return "config_read - " + cr_time_text(t, '.') + ".xlsx";
}

std::optional<Bytes> ConfigReaderPane::request_bytes(const std::string& text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(text[i]))) s.push_back(text[i]);
  }
  if (s.size() % 2) s.insert(s.begin(), '0');
  Bytes out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
      return std::nullopt;
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Json ConfigReaderPane::read_fixture_(Device& device, const std::vector<std::pair<std::string, Record>>& selection) {
  const std::string uid = cr_upper(device.get_uid_str());
  logger->info("Reading configurations from UID: {}", uid);
  Json row = Json::object();
  row["UID"] = uid;
  row["Datetime"] = cr_time_text(std::chrono::system_clock::now(), ':');
  for (const auto& [desc, rec] : selection) {
    if (stop_->load()) break;
    try {
      std::optional<Json> value;
      if (rec["getter"].is_string()) {
        value = device.call_getter(rec["getter"].get<std::string>());
        if (!value || value->is_null()) throw std::runtime_error("no answer");
      } else {
        auto bytes = request_bytes(rec.value("args", std::string()));
        if (!bytes) throw std::runtime_error("request data is not hex");
        auto answer = device.get_param(static_cast<uint16_t>(rec.value("pid", 0)), *bytes, 2);
        if (answer.empty()) throw std::runtime_error("no answer");
        value = Json(list_hex(answer));
      }
      row[desc] = cr_clean(cr_value_text(*value));
    } catch (const ForcedStop&) {
      throw;
    } catch (const std::exception& e) {
      logger->error("Failed to retrieve {} configurations from UID {} : {}", desc, uid, e.what());
      // The row says the fixture failed, so a gap is not taken for a value.
      row[desc] = FAILED_CELL;
    }
  }
  logger->info("Reading configurations from UID {} done", uid);
  return row;
}

void ConfigReaderPane::record_run_(std::vector<std::pair<std::string, Record>> selection, int delay) {
  std::vector<std::string> keys{"UID", "Datetime"}, titles{"UID", "Datetime"};
  for (const auto& [desc, rec] : selection) {
    keys.push_back(desc);
    titles.push_back(rec.value("name", desc));
  }
  const auto file = file_;
  while (!stop_->load()) {
    BusyContext busy("Reading Config to file. Please wait...");
    std::string message = fmt::format("Config reading round completed. Start Next Round after {} s...\n", delay);
    std::vector<Json> rows;
    std::vector<std::shared_ptr<Device>> devices;
    if (auto nwk = _network()) devices = nwk->get_devices();
    for (const auto& d : devices) {
      if (stop_->load()) {
        message = "Config read aborted";
        break;
      }
      rows.push_back(read_fixture_(*d, selection));
    }
    // The round's rows under the column titles. The workbook is replaced by
    // a complete new file at once, so a crash loses at most the round being
    // written and never leaves a damaged file.
    std::vector<Json> titled;
    for (const auto& r : rows) {
      Json t = Json::object();
      for (std::size_t c = 0; c < keys.size(); ++c)
        if (r.contains(keys[c])) t[titles[c]] = r[keys[c]];
      titled.push_back(std::move(t));
    }
    if (!titled.empty()) {
      PanelLine::WriteSection section("Writing the round to " + file.filename().string());
      try {
        IOUtils::export_to_excel_file(file, titles, titled);
      } catch (const std::exception& e) {
        logger->error("Could not write the round to {}: {}", file.string(), e.what());
      }
    }
    logger->info("{}", message);
    for (int s = 0; s < delay && !stop_->load(); ++s) sleep_unless_stop_requested(std::chrono::seconds(1));
  }
  line().on_gui([this] {
    recording_ = false;
    after_thread_stops();
  });
}

}  // namespace ombrix
