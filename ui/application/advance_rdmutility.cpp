#include "ui/application/advance_rdmutility.hpp"

#include <wx/bmpbuttn.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/pids/pid_param_desc.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "ui/common/pictures.hpp"

namespace ombrix {

namespace {

std::string upper_text(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<Bytes> parse_hex_input(const std::string& text, std::string* why) {
  std::string s = text;
  for (auto at = s.find("0x"); at != std::string::npos; at = s.find("0x")) s.erase(at, 2);
  for (auto at = s.find("0X"); at != std::string::npos; at = s.find("0X")) s.erase(at, 2);
  // Surrounding blanks and a line end are the field's, not the user's data.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  Bytes out;
  if (s.empty()) return out;
  std::size_t i = 0;
  while (true) {
    if (i + 2 > s.size() || !is_hex_digit(s[i]) || !is_hex_digit(s[i + 1])) {
      if (why) *why = "expected two hex digits at position " + std::to_string(i) + " of '" + s + "'";
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
    if (i == s.size()) return out;
    if (s[i] != ' ') {
      if (why) *why = "expected one space at position " + std::to_string(i) + " of '" + s + "'";
      return std::nullopt;
    }
    ++i;
  }
}

GetSetActionCtrl::GetSetActionCtrl(wxWindow* parent) : ModularBaseClass(parent, "GetSetActionCtrl") {
  TITLE = "Get\\Set";
  setup_gui();
}

void GetSetActionCtrl::_setup_gui() {
  wxWindow* b = box();
  add_content_widget_next_row(new wxStaticText(b, wxID_ANY, "Input (hex):"), 0, wxALIGN_CENTER_VERTICAL);
  input_ = new wxTextCtrl(b, wxID_ANY, "", wxDefaultPosition, wxSize(260, -1));
  add_content_widget_next_col(input_, 1, wxALIGN_CENTER_VERTICAL, wxGBSpan(1, 2));
  add_content_widget_next_row(new wxStaticText(b, wxID_ANY, "Action:"), 0, wxALIGN_CENTER_VERTICAL);
  get_ = new wxRadioButton(b, wxID_ANY, "Get", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  set_ = new wxRadioButton(b, wxID_ANY, "Set");
  get_->SetValue(true);
  add_content_widget_next_col(get_);
  add_content_widget_next_col(set_);
  save_ = new wxButton(b, wxID_ANY, "Save");
  add_content_widget_next_row(save_, 1);
  add_content_widget_next_row(new wxStaticText(b, wxID_ANY, "Response: (hex)"), 0, wxALIGN_TOP);
  response_ = new wxTextCtrl(b, wxID_ANY, "", wxDefaultPosition, wxSize(260, 80), wxTE_MULTILINE | wxTE_READONLY);
  add_content_widget_next_col(response_, 1, wxALIGN_TOP, wxGBSpan(1, 2));
  get_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(get_); });
  set_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_radio_(set_); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_(); });
}

void GetSetActionCtrl::on_radio_(wxRadioButton* button) {
  const std::string label = button->GetLabel().utf8_string();
  logger->debug("'{}' is clicked from Radio Group", label);
  action_ = upper_text(label).find("GET") != std::string::npos ? "get" : "set";
}

void GetSetActionCtrl::on_save_() {
  std::string why;
  auto data = parse_hex_input(input_->GetValue().utf8_string(), &why);
  if (!data) {
    logger->debug("Invalid hex input: {}", why);
    Dlg(parent).error(INVALID_INPUT);
    return;
  }
  auto device = current_device_;
  if (!device || !pid_) {
    logger->warn("No fixture or parameter chosen: run a discovery and choose a parameter first");
    return;
  }
  const uint16_t pid = *pid_;
  const std::string action = action_;
  const std::string number = std::to_string(pid);
  save_->Disable();
  auto idle = [this] { save_->Enable(); };
  auto work = [this, device, pid, action, number, bytes = *data, idle] {
    const std::string busy_text = action + " the value for pid:" + number + ".. Please Wait.";
    logger->debug("{}", busy_text);
    BusyContext busy(busy_text);
    std::string response;
    if (action == "get") {
      logger->info("Getting response for pid: {} with input : {} ", number, list_hex(bytes));
      response = list_hex(device->get_param(pid, bytes, 2));
    } else {
      response = device->set_param(pid, bytes) ? "Success" : "Fail";
    }
    logger->info("Done {} the value for pid: {}.\n{}", action, number, response);
    call_on_gui([this, response, idle] {
      response_->SetValue(wxString::FromUTF8(response));
      idle();
    });
  };
  if (action == "get") {
    run_on_line(work, idle);
  } else {
    write_on_line("Writing parameter " + number, work, idle);
  }
}

AdvanceRdmUtilityPane::AdvanceRdmUtilityPane(wxWindow* parent) : OmbrixPanel(parent, TITLE, "AdvanceRdmUtilityPane") {
  discovery_ = new wxButton(this, wxID_ANY, DISCOVERY);
  add_content_widget_next_row(discovery_);

  search_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
  add_content_widget_next_row(search_, 0, 1, wxALIGN_CENTER_VERTICAL | wxEXPAND);
  auto* search_icon = new wxBitmapButton(this, wxID_ANY, get_scaled_bitmap("search_icon", wxSize(24, 24)));
  add_content_widget_next_col(search_icon);
  get_set_ = std::make_unique<GetSetActionCtrl>(this);
  add_content_widget_next_col(get_set_->component(), 2, wxALIGN_TOP, wxGBSpan(2, 1));

  list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(320, 420), wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->InsertColumn(0, "PIDs", wxLIST_FORMAT_LEFT, 300);
  add_content_widget_next_row(list_, 0, 1, wxALIGN_LEFT, wxGBSpan(2, 2));

  description_ = new wxTextCtrl(this, wxID_ANY, "\n\n\n\n\n", wxDefaultPosition, wxSize(380, 160),
                                wxTE_MULTILINE | wxTE_READONLY);
  add_content_widget_next_row(description_, 2, 1, wxALIGN_TOP);
  unlock_ = new wxButton(this, wxID_ANY, "Unlock");
  add_content_widget_next_row(unlock_);

  discovery_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_discovery_button_(); });
  search_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (!params_.empty()) fill_list_();
  });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { on_row_selected_(e.GetIndex()); });
  unlock_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    unlock_->Disable();
    line().write(
        "Unlocking the fixtures",
        [this] {
          BusyContext busy("Please wait...");
          if (auto nwk = _network()) nwk->unlock_all();
          line().on_gui([this] { unlock_->Enable(); });
        },
        [this] { unlock_->Enable(); }, nullptr, 8);
  });
  enableGetSet(false);
}

bool AdvanceRdmUtilityPane::on_open() {
  discovery_->SetLabel(DISCOVERY);
  discovery_->Enable();
  return true;
}

void AdvanceRdmUtilityPane::on_close() { line().on_gui([this] { after_thread_stops(); }); }

void AdvanceRdmUtilityPane::after_thread_stops() {
  discovery_->SetLabel(DISCOVERY);
  discovery_->Enable();
}

void AdvanceRdmUtilityPane::enableGetSet(bool on) {
  search_->Enable(on);
  unlock_->Enable(on);
  get_set_->enable(on);
}

void AdvanceRdmUtilityPane::reset_() {
  list_->DeleteAllItems();
  params_.clear();
  shown_.clear();
  enableGetSet(false);
  search_->ChangeValue("");
  current_.reset();
  get_set_->set_current_devices({});
}

void AdvanceRdmUtilityPane::on_discovery_button_() {
  if (discovery_->GetLabel() == DISCOVERY) {
    discovery_->SetLabel(STOP);
    reset_();
    line().read([this] { discovery_run_(); }, [this] { after_thread_stops(); });
  } else {
    // The worker is left to end at its next stop point.
    line().stop();
  }
}

void AdvanceRdmUtilityPane::discovery_run_() {
  const auto start = std::chrono::steady_clock::now();
  NetworkBasicFunction::instance(logger, dlg).discovery(false);
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  if (!stop_requested() && !devices.empty()) {
    const char* busy_text = "Fetching device info.. Please Wait.";
    logger->debug(busy_text);
    BusyContext busy(busy_text);
    auto device = devices.front();
    std::vector<Param> params;
    for (const auto& rec : device->get_parameters_information()) {
      const int pid = rec.value("pid", -1);
      if (pid < 0) continue;
      std::string desc = rec.contains(std::string(ParamDescIndexKey::DESC)) && rec[std::string(ParamDescIndexKey::DESC)].is_string()
                             ? rec[std::string(ParamDescIndexKey::DESC)].get<std::string>()
                             : std::to_string(pid);
      params.push_back({static_cast<uint16_t>(pid), upper_text(desc)});
    }
    line().on_gui([this, device, params] {
      current_ = device;
      get_set_->set_current_device(device);
      params_ = params;
      enableGetSet(true);
      fill_list_();
    });
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logger->info("Total time for addressing: {} seconds.\n", took);
  line().on_gui([this] { after_thread_stops(); });
}

void AdvanceRdmUtilityPane::fill_list_() {
  const std::string filter = upper_text(search_->GetValue().utf8_string());
  shown_.clear();
  list_->DeleteAllItems();
  for (const auto& p : params_) {
    if (!filter.empty() && p.description.find(filter) == std::string::npos) continue;
    list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(p.description));
    shown_.push_back(p.pid);
  }
  if (!shown_.empty()) list_->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void AdvanceRdmUtilityPane::on_row_selected_(long row) {
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return;
  const uint16_t pid = shown_[static_cast<size_t>(row)];
  get_set_->set_pid(pid);
  std::string info = current_ ? current_->get_param_info_str(pid) : std::string();
  description_->SetValue(wxString::FromUTF8(info));
}

}  // namespace ombrix
