#include "ui/application/pot_setting.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <set>

#include <fmt/ranges.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/utils.hpp"
#include "OmbrixLib/validation.hpp"
#include "backend/config_reader.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

constexpr int kPotPairsPerRow = 4;
constexpr const char* kPotFilter = "Excel Files (*.xlsx)|*.xlsx";

class PotFileSelection final : public FileSelectionWidget {
 public:
  PotFileSelection(OmbrixPanel* panel) : FileSelectionWidget(panel, "Pot Config File", true) {}
  std::string get_file_extension() const override { return kPotFilter; }
};

std::string pot_lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string pot_trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// A cell as text: numbers without a fraction as whole numbers.
std::string pot_cell_text(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
  }
  return v.dump();
}

}  // namespace

std::string format_pot_text(const PotEntries& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += "{" + std::to_string(entries[i].first) + ": " +
           (entries[i].second ? std::to_string(*entries[i].second) : std::string("None")) + "}";
  }
  return out + "]";
}

std::optional<PotEntries> parse_pot_text(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PotEntries> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string t = pot_trim(text);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return fail("not a list in [ ]");
  std::string body = pot_trim(t.substr(1, t.size() - 2));
  PotEntries out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    auto open = body.find('{', pos);
    if (open == std::string::npos || pot_trim(body.substr(pos, open - pos)) != "") return fail("expected {channel: value}");
    auto close = body.find('}', open);
    if (close == std::string::npos) return fail("unclosed {");
    std::string entry = body.substr(open + 1, close - open - 1);
    auto colon = entry.find(':');
    if (colon == std::string::npos) return fail("entry without ':'");
    auto ch = ombrix::Validate::parse_int(pot_trim(entry.substr(0, colon)));
    std::string value = pot_trim(entry.substr(colon + 1));
    if (!ch) return fail("channel '" + pot_trim(entry.substr(0, colon)) + "' is not a whole number");
    std::optional<int> v;
    if (value != "None") {
      auto parsed = ombrix::Validate::parse_int(value);
      if (!parsed) return fail("value '" + value + "' is not a whole number");
      if (*parsed < -1000000 || *parsed > 1000000) return fail("value '" + value + "' is out of range");
      v = static_cast<int>(*parsed);
    }
    if (*ch < -1000000 || *ch > 1000000) return fail("channel out of range");
    out.emplace_back(static_cast<int>(*ch), v);
    pos = close + 1;
    auto comma = body.find_first_not_of(" \t", pos);
    if (comma == std::string::npos) break;
    if (body[comma] != ',') return fail("entries must be separated by ', '");
    pos = comma + 1;
  }
  return out;
}

PotFileImport import_pot_file(const std::filesystem::path& file, const std::vector<std::string>& line_uids) {
  PotFileImport result;
  auto wb = xlsx::read_workbook(file);
  if (wb.sheets.empty()) return result;
  const auto& sheet = wb.sheets.front();
  int uid_col = 0, pot_col = 0, panel_col = 0;
  for (const auto& [col, text] : xlsx::table_headers(sheet, pot_cell_text)) {
    auto h = pot_lower(pot_trim(text));
    if (h == "uid" && !uid_col) uid_col = col;
    else if (h == pot_lower(PotConfigTemplateHeader::POT) && !pot_col) pot_col = col;
    else if (h == "panel" && !panel_col) panel_col = col;
  }
  if (!uid_col || !pot_col) return result;
  result.columns_found = true;
  std::set<std::string> on_line(line_uids.begin(), line_uids.end());
  std::map<std::string, int> seen;
  std::vector<PotFileRow> candidates;
  std::set<std::string> twice;
  for (int r : sheet.used_rows()) {
    if (r < 2) continue;
    std::string uid = pot_lower(pot_trim(pot_cell_text(sheet.value(r, uid_col))));
    if (uid.empty()) continue;  // a row without a UID is no fixture's
    auto refuse = [&](const std::string& why) { result.refused.emplace_back(uid, why); };
    if (++seen[uid] > 1) {
      twice.insert(uid);
      continue;
    }
    if (!on_line.count(uid)) {
      refuse("not on the line");
      continue;
    }
    std::string pot_text = pot_cell_text(sheet.value(r, pot_col));
    std::string why;
    auto entries = parse_pot_text(pot_text, &why);
    if (!entries) {
      refuse("pot values '" + pot_text + "' cannot be read: " + why);
      continue;
    }
    PotFileRow row{uid, std::nullopt, {}};
    std::string bad;
    std::set<int> channels;
    for (auto [ch, v] : *entries) {
      if (ch < 1 || ch > PotSettingPane::MAX_POT_CHANNEL) bad = "channel " + std::to_string(ch) + " does not exist";
      else if (v && (*v < 0 || *v > PotSettingPane::MAX_POT_VALUE))
        bad = "channel " + std::to_string(ch) + " value " + std::to_string(*v) + " is outside 0 to 255";
      else if (!channels.insert(ch).second) bad = "channel " + std::to_string(ch) + " is given twice";
      if (!bad.empty()) break;
      row.entries.emplace_back(ch, v.value_or(0));
    }
    if (!bad.empty()) {
      refuse(bad);
      continue;
    }
    if (panel_col) {
      std::string p = pot_trim(pot_cell_text(sheet.value(r, panel_col)));
      if (!p.empty()) {
        auto v = ombrix::Validate::parse_int(p);
        if (!v || *v < -1 || *v > 255) {
          refuse("panel type '" + p + "' is not a whole number from 0 to 255");
          continue;
        }
        if (*v >= 0) row.panel_type = static_cast<int>(*v);
      }
    }
    candidates.push_back(std::move(row));
  }
  // A fixture given twice: which row is meant cannot be told, so neither is written.
  for (auto& row : candidates) {
    if (twice.count(row.uid)) continue;
    result.rows.push_back(std::move(row));
  }
  for (const auto& uid : twice) result.refused.emplace_back(uid, "given in more than one row");
  return result;
}

std::string pot_template_file_name(bool with_panel) {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &tm);
  return fmt::format("pot_settings_template{}_{}.{:06d}.xlsx", with_panel ? "_with_panel" : "", stamp, us);
}

// Panel ----------------------------------------------------------------------

PotSettingPane::PotSettingPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "PotSettingPane") {
  settings_ = _config_reader().get_pot_settings();

  start_ = new wxButton(this, wxID_ANY, START);
  add_content_widget_next_row(start_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, "Select Fitting:"), 0, 1, wxALIGN_CENTER_VERTICAL);
  fitting_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  if (settings_.is_object())
    for (const auto& [name, body] : settings_.items()) fitting_->Append(wxString::FromUTF8(name));
  fitting_->SetToolTip("Select which fitting to set the pot for");
  add_content_widget_next_col(fitting_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, "Select Type:"), 0, 1, wxALIGN_CENTER_VERTICAL);
  type_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  type_->SetToolTip("Select which type to set the pot for");
  add_content_widget_next_col(type_);

  // None of the three is chosen until the user picks one; a group always
  // has one button on, so a hidden one starts the group and holds it.
  auto* none = new wxRadioButton(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  none->SetValue(true);
  none->Hide();
  const char* labels[] = {"Read POT Values", "Save POT Values", "Update From Excel File"};
  for (int i = 0; i < 3; ++i) {
    radios_[i] = new wxRadioButton(this, wxID_ANY, labels[i]);
    add_content_widget_next_row(radios_[i]);
  }

  file_ = std::make_unique<PotFileSelection>(this);
  file_->enable(false);

  add_content_widget_next_row(
      new wxStaticText(this, wxID_ANY,
                       "Note: Download template to get the correct format. If devices are connected, the template "
                       "will be populated with the current values."),
      0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  download_ = new wxButton(this, wxID_ANY, DOWNLOAD);
  add_content_widget_next_row(download_);
  defaults_ = new wxButton(this, wxID_ANY, "Load Default POT Values");
  add_content_widget_next_row(defaults_);

  channel_area_ = new wxPanel(this);
  channel_area_->SetSizer(new wxFlexGridSizer(2 * kPotPairsPerRow, 10, 10));
  add_content_widget_next_row(channel_area_, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 2));

  results_ = std::make_unique<CustomTableCtrl>(this, std::vector<std::string>{"UID", "Result"},
                                               wxSize(1000, 220));
  results_->initialise(4);
  // The result text is the long one.
  results_->table()->SetColumnWidth(2, 640);
  add_content_widget_next_row(results_->table(), 0, 1, wxEXPAND, wxGBSpan(1, 3));

  type_->Disable();
  radios_[0]->Disable();
  radios_[1]->Disable();
  defaults_->Disable();
  start_->Disable();

  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_(); });
  download_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_download_(); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_defaults_(); });
  fitting_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_fitting_(); });
  type_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_type_(); });
  for (auto* r : radios_) r->Bind(wxEVT_RADIOBUTTON, [this, r](wxCommandEvent&) { on_radio_(r); });
}

PotSettingPane::~PotSettingPane() = default;

bool PotSettingPane::on_open() {
  enable_controls_(true);
  return true;
}

void PotSettingPane::enable_controls_(bool on) {
  fitting_->Enable(on);
  type_->Enable(on);
  radios_[0]->Enable(on);
  radios_[1]->Enable(on);
  radios_[2]->Enable(on);
  defaults_->Enable(on);
  start_->Enable(on);
  download_->Enable(on);
  if (on && action_ == PotAction::UPDATE && action_chosen_) {
    fitting_->Disable();
    type_->Disable();
    defaults_->Disable();
  }
  file_->enable(on && action_ == PotAction::UPDATE && action_chosen_);
  for (auto* f : fields_) f->Enable(on);
}

void PotSettingPane::show_idle_() {
  start_->SetLabel(START);
  download_->SetLabel(DOWNLOAD);
  enable_controls_(true);
  Layout();
  FitInside();
}

void PotSettingPane::on_fitting_() {
  auto name = fitting_->GetStringSelection().utf8_string();
  if (name == " " || !settings_.contains(name)) return;
  enable_controls_(true);
  const auto& body = settings_[name];
  ch_cnt_ = body.value("ch_cnt", 0);
  min_ = body.value("min", 0);
  max_ = body.value("max", MAX_POT_VALUE);
  type_->Clear();
  if (auto tv = body.find("type_values"); tv != body.end() && tv->is_object())
    for (const auto& [t, channels] : tv->items()) type_->Append(wxString::FromUTF8(t));
  if (type_->GetCount()) type_->SetSelection(0);
  on_type_();
}

void PotSettingPane::on_type_() {
  auto fitting = fitting_->GetStringSelection().utf8_string();
  auto type = type_->GetStringSelection().utf8_string();
  values_.clear();
  std::vector<std::string> labels;
  if (settings_.contains(fitting)) {
    const auto& tv = settings_[fitting].value("type_values", Json::object());
    if (tv.contains(type))
      for (const auto& [label, v] : tv[type].items()) {
        if (static_cast<int>(labels.size()) >= ch_cnt_) break;
        labels.push_back(label);
        values_.push_back(v.is_number_integer() ? v.get<int>() : 0);
      }
  }
  BusyContext busy("Loading...");
  rebuild_channels_(labels);
  checked_fields_(true);
}

void PotSettingPane::rebuild_channels_(const std::vector<std::string>& labels) {
  channel_area_->DestroyChildren();
  fields_.clear();
  auto* grid = channel_area_->GetSizer();
  for (const auto& l : labels) {
    grid->Add(new wxStaticText(channel_area_, wxID_ANY, wxString::FromUTF8(l)), 0, wxALIGN_CENTER_VERTICAL);
    auto* f = new wxTextCtrl(channel_area_, wxID_ANY, "", wxDefaultPosition, TextCtrlSize::SMALL);
    grid->Add(f, 0);
    fields_.push_back(f);
  }
  channel_area_->Layout();
  channel_area_->Fit();
  Layout();
  FitInside();
}

void PotSettingPane::on_radio_(wxRadioButton* chosen) {
  auto label = chosen->GetLabel().utf8_string();
  logger->debug("'{}', is clicked from Radio Group", label);
  auto l = pot_lower(label);
  action_ = l.find("update") != std::string::npos ? PotAction::UPDATE
            : l.find("save") != std::string::npos ? PotAction::SAVE
                                                  : PotAction::READ;
  action_chosen_ = true;
  bool update = action_ == PotAction::UPDATE;
  file_->enable(update);
  fitting_->Enable(!update);
  type_->Enable(!update);
  defaults_->Enable(!update);
  if (action_ == PotAction::READ)
    for (auto* f : fields_) f->ChangeValue("");
}

void PotSettingPane::on_defaults_() {
  dlg.info(
      "Please note that these values vary according to bin used. They are not suitable for production and should be "
      "checked before use");
  if (!settings_.contains(fitting_->GetStringSelection().utf8_string())) {
    dlg.error("Device setting not found! Please make sure you selected the correct fitting!");
    return;
  }
  for (std::size_t i = 0; i < fields_.size() && i < values_.size(); ++i)
    fields_[i]->ChangeValue(wxString::Format("%d", values_[i]));
}

std::optional<std::vector<std::optional<int>>> PotSettingPane::checked_fields_(bool show_dialogs) {
  std::vector<std::optional<int>> out;
  ombrix::Validate check(&dlg);
  for (auto* f : fields_) {
    auto text = pot_trim(f->GetValue().utf8_string());
    if (text.empty()) {
      out.emplace_back();
      continue;
    }
    auto v = ombrix::Validate::parse_int(text);
    if (!v) {
      if (show_dialogs) dlg.error("Pot values can only be integers");
      return std::nullopt;
    }
    // The fitting's range, and never beyond what a pot wiper holds.
    if (!check.valueRange(static_cast<double>(*v), std::max(min_, 0), std::min(max_, MAX_POT_VALUE), {}, show_dialogs))
      return std::nullopt;
    out.emplace_back(static_cast<int>(*v));
  }
  return out;
}

void PotSettingPane::add_row_(const std::string& uid, const std::string& result) {
  results_->update_row(row_count_++, {uid, result});
}

void PotSettingPane::on_start_() {
  start_->Disable();
  if (start_->GetLabel() == START) {
    if (!action_chosen_) {
      dlg.error("Please select a function");
    } else {
      // The preconditions are the GUI's own state: checked here, before
      // anything reaches the line.
      bool ok = true;
      std::vector<std::optional<int>> values;
      std::string file;
      if (action_ != PotAction::UPDATE) {
        if (fitting_->GetSelection() == wxNOT_FOUND || type_->GetSelection() == wxNOT_FOUND) {
          dlg.error("Please select fitting and type");
          ok = false;
        }
      } else {
        file = file_->get_selection();
        if (file.empty()) {
          dlg.error("Please select a file");
          ok = false;
        }
      }
      if (ok && action_ == PotAction::SAVE) {
        auto checked = checked_fields_(true);
        if (!checked) ok = false;
        else values = *checked;
      }
      if (ok) {
        enable_controls_(false);
        start_->SetLabel(STOP);
        results_->reset();
        row_count_ = 0;
        line().read([this, a = action_, values, file] { run_(a, values, file); }, [this] { show_idle_(); });
      }
    }
  } else {
    line().stop();
  }
  start_->Enable();
}

void PotSettingPane::run_(PotAction action, std::vector<std::optional<int>> values, std::string file) {
  auto done = [this] { line().on_gui([this] { show_idle_(); }); };
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  if (nbf.discovery(false) <= 0) return done();
  auto nwk = _network();
  if (!nwk) return done();
  nwk->unlock_all();
  std::vector<std::shared_ptr<Device>> devices = nwk->get_devices();
  if (!stop_requested()) {
    switch (action) {
      case PotAction::READ:
        read_all_(devices);
        break;
      case PotAction::SAVE:
        save_all_(devices, values);
        break;
      case PotAction::UPDATE:
        update_all_(devices, file);
        break;
    }
  }
  done();
}

void PotSettingPane::read_all_(const std::vector<std::shared_ptr<Device>>& devices) {
  int count = ch_cnt_;
  line().on_gui([this] {
    for (auto* f : fields_) f->ChangeValue("");
  });
  logger->info("\nReading Pot values.......");
  std::vector<std::optional<int>> last(static_cast<std::size_t>(count));
  for (const auto& d : devices) {
    if (stop_requested()) {
      logger->info("Aborted");
      break;
    }
    std::vector<std::optional<int>> got;
    for (int ch = 1; ch <= count; ++ch) {
      auto v = d->get_pot_value(ch);
      logger->info("{}: Channel#{} --- {}", d->get_uid_str(), ch, v ? std::to_string(*v) : std::string("None"));
      got.push_back(v);
    }
    logger->info("---------------------------");
    PotEntries entries;
    for (int ch = 1; ch <= count; ++ch) entries.emplace_back(ch, got[static_cast<std::size_t>(ch - 1)]);
    bool all = std::all_of(got.begin(), got.end(), [](auto& v) { return v.has_value(); });
    std::string result = (all ? "Read " : "Read failed: ") + format_pot_text(entries);
    line().on_gui([this, uid = d->get_uid_str(), result] { add_row_(uid, result); });
    last = got;
  }
  line().on_gui([this, last] {
    for (std::size_t i = 0; i < fields_.size() && i < last.size(); ++i)
      fields_[i]->ChangeValue(last[i] ? wxString::Format("%d", *last[i]) : wxString());
  });
}

void PotSettingPane::save_all_(const std::vector<std::shared_ptr<Device>>& devices,
                               const std::vector<std::optional<int>>& values) {
  if (values.empty() || std::any_of(values.begin(), values.end(), [](auto& v) { return !v; })) {
    dlg.error("Pot values must be entered");
    logger->info("Aborted");
    return;
  }
  logger->info("Setting pot values.......");
  for (const auto& d : devices) {
    if (stop_requested()) {
      logger->info("Aborted");
      break;
    }
    int failed = 0;
    {
      PanelLine::WriteSection write("writing the pot values of " + d->get_uid_str(), static_cast<int>(values.size()));
      for (std::size_t i = 0; i < values.size(); ++i) {
        int ch = static_cast<int>(i) + 1;
        bool ok = d->set_pot_value(ch, *values[i]);
        if (!ok) ++failed;
        logger->info("{}: Channel #{} to {} --- {}", d->get_uid_str(), ch, *values[i], ok ? "Success" : "Failed");
        sleep_s(channel_pause_s_);
      }
    }
    logger->info("---------------------------");
    std::string result = failed ? fmt::format("Failed: {} of {} channels not written", failed, values.size())
                                : fmt::format("Written: {} channels", values.size());
    line().on_gui([this, uid = d->get_uid_str(), result] { add_row_(uid, result); });
  }
}

void PotSettingPane::update_all_(const std::vector<std::shared_ptr<Device>>& devices, const std::string& file) {
  std::vector<std::string> on_line;
  for (const auto& d : devices) on_line.push_back(pot_lower(d->get_uid_str()));
  PotFileImport import;
  try {
    import = import_pot_file(file, on_line);
  } catch (const std::exception& e) {
    logger->debug("Pot file {} cannot be read: {}", file, e.what());
  }
  if (!import.columns_found) {
    dlg.error("Stopping!\nCouldn't extract the info from file.\nPlease check the template file for reference.");
    return;
  }
  for (const auto& [uid, why] : import.refused) {
    logger->error("{} - Refused: {}", uid, why);
    line().on_gui([this, uid, why] { add_row_(uid, "Refused: " + why); });
  }
  std::map<std::string, const PotFileRow*> by_uid;
  for (const auto& r : import.rows) by_uid[r.uid] = &r;
  bool aborted = false;
  for (const auto& d : devices) {
    if (stop_requested()) {
      logger->info("Aborted");
      aborted = true;
      break;
    }
    auto uid = pot_lower(d->get_uid_str());
    logger->info("Setting for uid: {}.......", uid);
    auto it = by_uid.find(uid);
    if (it == by_uid.end()) {
      logger->warn("couldn't find config info for device: {} -> Skipped", uid);
      bool refused = std::any_of(import.refused.begin(), import.refused.end(), [&](auto& r) { return r.first == uid; });
      if (!refused) line().on_gui([this, uid] { add_row_(uid, "Skipped: no row in the file"); });
      continue;
    }
    const auto& row = *it->second;
    std::vector<std::string> failures;
    {
      PanelLine::WriteSection write("writing the pot values of " + uid, static_cast<int>(row.entries.size()) + 1);
      if (row.panel_type) {
        bool ok = d->set_panel_type(*row.panel_type);
        logger->info("Setting panel type : {}", ok ? "Success" : "Failed");
        if (!ok) failures.push_back("panel type");
      } else {
        logger->warn("Skip Panel type setting: No panel type found.");
      }
      logger->debug("Setting pot value....");
      for (auto [ch, v] : row.entries) {
        bool ok = d->set_pot_value(ch, v.value_or(0));
        logger->info("{}: Channel #{} to {} --- {}", uid, ch, v.value_or(0), ok ? "Success" : "Failed");
        if (!ok) failures.push_back("channel " + std::to_string(ch));
      }
    }
    logger->info("---------------------------");
    std::string result = failures.empty() ? fmt::format("Written: {} channels{}", row.entries.size(),
                                                        row.panel_type ? ", panel type" : "")
                                          : "Failed: " + fmt::format("{}", fmt::join(failures, ", "));
    line().on_gui([this, uid, result] { add_row_(uid, result); });
  }
  if (!import.refused.empty()) {
    std::string report = "These rows of the file were not written:";
    for (const auto& [uid, why] : import.refused) report += "\n" + uid + ": " + why;
    dlg.warning(report);
  }
  if (!aborted) logger->info("Update completed.\n");
}

void PotSettingPane::on_download_() {
  bool with_panel = dlg.yesno("Do you want to include panel setting?", "Panel Setting");
  enable_controls_(false);
  download_->SetLabel(DOWNLOADING);
  line().read([this, with_panel] { download_run_(with_panel); }, [this] { show_idle_(); });
}

void PotSettingPane::download_run_(bool with_panel) {
  try {
    auto& nbf = NetworkBasicFunction::instance(logger, dlg);
    nbf.discovery(false);
    auto nwk = _network();
    std::vector<std::shared_ptr<Device>> devices;
    if (nwk) devices = nwk->get_devices();
    std::vector<Json> rows;
    {
      BusyContext busy("Downloading...");
      for (const auto& d : devices) {
        PotEntries entries;
        for (const auto& m : d->get_pots_value())
          for (const auto& [ch, v] : m) entries.emplace_back(ch, v);
        Json row{{PotConfigTemplateHeader::UID, d->get_uid_str()}, {PotConfigTemplateHeader::POT, format_pot_text(entries)}};
        if (with_panel) {
          auto p = d->get_panel_type();
          row[PotConfigTemplateHeader::PANEL] = p ? std::to_string(*p) : std::string("None");
        }
        rows.push_back(std::move(row));
        logger->info("Done fetching info for {}", d->get_uid_str());
      }
    }
    if (devices.empty()) {
      dlg.info("No devices found. Download template with default values...");
      for (const char* tail : {"0190f43c", "0190f43d", "0190f43e"}) {
        PotEntries zeros;
        for (int ch = 1; ch <= TEMPLATE_CHANNELS; ++ch) zeros.emplace_back(ch, 0);
        Json row{{PotConfigTemplateHeader::UID, fmt::format("{:04x}{}", MFR_OMBRIX_ID, tail)},
                 {PotConfigTemplateHeader::POT, format_pot_text(zeros)}};
        if (with_panel) row[PotConfigTemplateHeader::PANEL] = "7";
        rows.push_back(std::move(row));
      }
    }
    std::vector<std::string> headers{PotConfigTemplateHeader::UID, PotConfigTemplateHeader::POT};
    if (with_panel) headers.push_back(PotConfigTemplateHeader::PANEL);
    auto name = pot_template_file_name(with_panel);
    IOUtils::export_to_excel_file(std::filesystem::current_path() / name, headers, rows);
    line().on_gui([this, p = std::filesystem::current_path() / name] { last_template_ = p; });
    dlg.showmsgbox("Success", "Data exported to " + name);
  } catch (const std::exception& e) {
    dlg.error("Error occurred while downloading template. Try again or contact support.");
    logger->debug("Error occurred while downloading template: {}", e.what());
  }
  line().on_gui([this] { show_idle_(); });
}

}  // namespace ombrix
