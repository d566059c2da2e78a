#include "ui/application/fixture_setting.hpp"

#include <wx/stattext.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/validation.hpp"
#include "backend/config_reader.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/panel_sizes.hpp"
#include "ui/common/pictures.hpp"

namespace ombrix {

namespace {
const wxSize kResultIconSize{20, 20};
constexpr const char* kFanLabels[] = {"Disable", "Enable"};
constexpr const char* kWritten = "OK";
constexpr const char* kFailed = "Failed";
constexpr const char* kSkipped = "-";
}  // namespace

std::vector<FixtureFamily> fixture_families(const Json& section) {
  std::vector<FixtureFamily> out;
  if (!section.is_array()) return out;
  for (const auto& entry : section) {
    if (!entry.is_object() || entry.size() != 1) continue;
    const auto& [name, body] = *entry.items().begin();
    if (!body.is_object()) continue;
    FixtureFamily f;
    f.name = name;
    if (auto pt = body.find("panel_type"); pt != body.end() && pt->is_object())
      for (const auto& [k, v] : pt->items())
        if (v.is_number_integer()) f.panel_types[k] = v.get<int>();
    int max_len = body.value("max_len", 0);
    bool tenth = body.value("len_in_tenth", false);
    for (int i = 1; i <= max_len; ++i) f.lengths.push_back(tenth ? 10 * i : i);
    f.fan = body.value("fan_ctrl", false);
    out.push_back(std::move(f));
  }
  return out;
}

std::string family_display_name(const std::string& name) {
  std::string s = name;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return s;
}

std::optional<int> parse_power_text(const std::string& text) {
  std::string t = text;
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  if (t.empty()) return 0;
  auto v = Validate::parse_int(t);
  if (!v || *v < 0 || *v > 100) return std::nullopt;
  return static_cast<int>(*v);
}

FixtureSetPane::FixtureSetPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "FixtureSetPane") {
  families_ = fixture_families(_config_reader().get_fixture_setting_config());

  program_ = new wxButton(this, wxID_ANY, PROGRAM);
  add_content_widget_next_row(program_);

  auto labelled = [this](Row row, const char* label, wxWindow* control) {
    add_content_widget_next_row(new wxStaticText(this, wxID_ANY, label), 0, 1, wxALIGN_CENTER_VERTICAL);
    add_content_widget_next_col(control);
    icon_bitmaps_[row] = new wxStaticBitmap(this, wxID_ANY, wxBitmap(kResultIconSize.x, kResultIconSize.y));
    icon_bitmaps_[row]->SetMinSize(kResultIconSize);
    icon_bitmaps_[row]->Hide();
    add_content_widget_next_col(icon_bitmaps_[row]);
  };
  device_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  for (const auto& f : families_) device_->Append(wxString::FromUTF8(family_display_name(f.name)));
  // The second family is the one most lines are made of; with fewer
  // families the first is chosen.
  if (!families_.empty()) device_->SetSelection(families_.size() > 1 ? 1 : 0);
  labelled(DEVICE, "Device:", device_);
  panel_type_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  labelled(PANEL_TYPE, "Panel Type:", panel_type_);
  length_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  labelled(LENGTH, "Device Length:", length_);
  fan_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, ComboBoxSize::LARGE);
  for (const char* l : kFanLabels) fan_->Append(l);
  fan_->SetSelection(0);
  labelled(FAN, "Device Fan Function:", fan_);
  power_ = new wxTextCtrl(this, wxID_ANY, "100", wxDefaultPosition, TextCtrlSize::LARGE);
  labelled(POWER, "Device Power (%):", power_);
  wow_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, TextCtrlSize::LARGE);
  labelled(WOW, "Work Order Number (WoW):", wow_);
  model_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, TextCtrlSize::LARGE);
  labelled(MODEL, "Custom Model Description:", model_);

  results_ = std::make_unique<CustomTableCtrl>(
      this, std::vector<std::string>{"UID", "Length", "Panel Type", "Fan", "WoW", "Model Desc", "Power"},
      wxSize(1000, 240));
  results_->initialise(4);
  add_content_widget_next_row(results_->table(), 0, 2, wxEXPAND, wxGBSpan(1, 4));

  device_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { update_family_(); });
  program_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_program_(); });
}

bool FixtureSetPane::on_open() {
  update_family_();
  return true;
}

void FixtureSetPane::update_family_() {
  panel_type_->Clear();
  length_->Clear();
  int sel = device_->GetSelection();
  if (sel == wxNOT_FOUND || sel >= static_cast<int>(families_.size())) {
    length_->Disable();
    fan_->Disable();
    return;
  }
  const auto& f = families_[static_cast<std::size_t>(sel)];
  // The map keeps its names in ascending order.
  for (const auto& [name, value] : f.panel_types) panel_type_->Append(wxString::FromUTF8(name));
  if (!f.panel_types.empty()) panel_type_->SetSelection(0);
  fan_->Enable(f.fan);
  fan_->SetSelection(0);
  for (int l : f.lengths) length_->Append(wxString::Format("%d", l));
  if (!f.lengths.empty()) length_->SetSelection(0);
  length_->Enable(!f.lengths.empty());
}

void FixtureSetPane::set_icon_(Row row, Icon icon) {
  icons_[row] = icon;
  auto* b = icon_bitmaps_[row];
  if (icon == Icon::NONE) {
    b->Hide();
  } else {
    b->SetBitmap(get_scaled_bitmap(icon == Icon::TICK ? "tick_icon" : "cross_icon", kResultIconSize));
    b->Show();
  }
}

void FixtureSetPane::show_idle_() {
  program_->Enable();
  Layout();
  FitInside();
}

void FixtureSetPane::on_program_() {
  int sel = device_->GetSelection();
  if (sel == wxNOT_FOUND || sel >= static_cast<int>(families_.size())) {
    dlg.error("No device family is configured.");
    return;
  }
  const auto& family = families_[static_cast<std::size_t>(sel)];
  FixtureSettingPlan plan;
  if (length_->IsEnabled() && length_->GetSelection() != wxNOT_FOUND)
    plan.length = family.lengths.at(static_cast<std::size_t>(length_->GetSelection()));
  auto pt = panel_type_->GetStringSelection().utf8_string();
  plan.panel_type = family.panel_types.count(pt) ? family.panel_types.at(pt) : 0;
  if (fan_->IsEnabled()) plan.fan = fan_->GetSelection() == 1 ? 1 : 0;
  if (auto w = wow_->GetValue().utf8_string(); !w.empty()) plan.wow = w;
  if (auto m = model_->GetValue().utf8_string(); !m.empty()) plan.model = m;
  plan.power_text = power_->GetValue().utf8_string();
  plan.power = parse_power_text(plan.power_text);
  for (int r = 0; r < ROW_COUNT; ++r) set_icon_(static_cast<Row>(r), Icon::NONE);
  results_->reset();
  program_->Disable();
  line().read([this, plan] { pass_(plan); }, [this] { show_idle_(); });
}

std::vector<std::string> FixtureSetPane::program_fixture_(Device& d, const FixtureSettingPlan& plan) {
  // One setting: written, shown on its row's icon and logged.
  auto one = [&](Row row, const std::string& message, const std::function<bool()>& write) -> std::string {
    bool ok = false;
    try {
      ok = write();
    } catch (const std::invalid_argument& e) {
      logger->debug("{}: {}", message, e.what());
    }
    logger->info("{} \t: {}", message, ok ? "Successful" : "Failed");
    line().on_gui([this, row, ok] { set_icon_(row, ok ? Icon::TICK : Icon::CROSS); });
    return ok ? kWritten : kFailed;
  };
  std::vector<std::string> row{d.get_uid_str()};
  row.push_back(plan.length ? one(LENGTH, fmt::format("Setting fitting length to '{}'", *plan.length),
                                  [&] { return d.set_fitting_length(*plan.length); })
                            : kSkipped);
  // A configured value that does not fit the fixture's byte is not sent.
  row.push_back(one(PANEL_TYPE, fmt::format("Setting panel type to '{}'", plan.panel_type), [&] {
    return plan.panel_type >= 0 && plan.panel_type <= 255 && d.set_panel_type(plan.panel_type);
  }));
  row.push_back(plan.fan ? one(FAN, fmt::format("Setting Fan function to '{}'", *plan.fan),
                               [&] { return d.set_fan(*plan.fan); })
                         : kSkipped);
  row.push_back(plan.wow ? one(WOW, fmt::format("Setting wow to '{}'", *plan.wow),
                               [&] { return d.set_wow_id(*plan.wow); })
                         : kSkipped);
  row.push_back(plan.model ? one(MODEL, fmt::format("Setting custom model desc to '{}'", *plan.model),
                                 [&] { return d.set_custom_model_description(*plan.model); })
                           : kSkipped);
  // A power that is not a whole number from 0 to 100 never becomes bytes.
  row.push_back(one(POWER, fmt::format("Setting power to '{}'", plan.power ? std::to_string(*plan.power) : plan.power_text),
                    [&] { return plan.power && d.set_power_limit(*plan.power); }));
  return row;
}

void FixtureSetPane::pass_(FixtureSettingPlan plan) {
  auto& nbf = NetworkBasicFunction::instance(logger, dlg);
  if (nbf.discovery(false) <= 0) {
    line().on_gui([this] { show_idle_(); });
    return;
  }
  auto nwk = _network();
  if (!nwk) {
    line().on_gui([this] { show_idle_(); });
    return;
  }
  nwk->unlock_all();
  // A copy: the list may be rebuilt by another discovery while this runs.
  std::vector<std::shared_ptr<Device>> devices = nwk->get_devices();
  long index = 0;
  for (const auto& d : devices) {
    if (stop_requested()) {
      logger->info("Aborted");
      break;
    }
    logger->info("\nFixture Setting for device uid: {}", d->get_uid_str());
    std::vector<std::string> row;
    {
      PanelLine::WriteSection write("writing the settings of " + d->get_uid_str(), 6);
      row = program_fixture_(*d, plan);
    }
    line().on_gui([this, index, row] {
      CustomTableCtrl::Row cells(row.begin(), row.end());
      results_->update_row(index, cells);
    });
    ++index;
  }
  line().on_gui([this] { show_idle_(); });
}

}  // namespace ombrix
