#include "ui/program/program_panel.hpp"

#include <algorithm>
#include <cctype>

#include "OmbrixLib/device_engine.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/validation.hpp"
#include "component_library/config_templates/config_names.hpp"

namespace ombrix {

namespace {

bool ends_with_any_case(const std::string& text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<long>(tail.size()), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool setting_flag(const Json& settings, const char* name) {
  if (!settings.is_object()) return false;
  auto it = settings.find(name);
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

// The number of file selectors the settings ask for: one outside debug mode.
std::size_t setting_files(const Json& settings, bool debug) {
  if (!debug || !settings.is_object()) return 1;
  auto it = settings.find(ProgAttrName::NUM_DEBUG_FILE);
  if (it == settings.end() || !it->is_number_integer()) return 1;
  return static_cast<std::size_t>(std::clamp<long long>(it->get<long long>(), 1, 16));
}

}  // namespace

// ---- file selector -----------------------------------------------------------

FirmwareFileSelection::FirmwareFileSelection(OmbrixPanel* panel, const std::string& label, bool bin_allowed,
                                             bool hex_allowed)
    : FileSelectionWidget(panel, label), bin_allowed_(bin_allowed), hex_allowed_(hex_allowed) {}

std::string FirmwareFileSelection::file_filter(bool bin_allowed, bool hex_allowed) {
  if (bin_allowed && hex_allowed) return "Binary and Hex Files (*.bin;*.hex)|*.bin;*.hex";
  if (hex_allowed) return "Hex Files (*.hex)|*.hex";
  if (bin_allowed) return "Binary Files (*.bin)|*.bin";
  return "All files (*.*)|*.*";
}

// ---- panel -------------------------------------------------------------------

ProgramPanel::ProgramPanel(wxWindow* parent, const std::string& title, const std::string& logger_name,
                           ProgramKind kind)
    : OmbrixPanel(parent, title, logger_name), kind_(std::move(kind)) {
  const Json settings = kind_.settings ? kind_.settings() : Json::object();
  debug_mode_ = setting_flag(settings, ProgAttrName::DEBUG_MODE);
  files_ = setting_files(settings, debug_mode_);

  program_ = new wxButton(this, wxID_ANY, PROGRAM);
  add_content_widget_next_row(program_);
  if (debug_mode_) {
    manual_mode_ = new wxCheckBox(this, wxID_ANY, MANUAL_MODE);
    add_content_widget_next_col(manual_mode_);
    send_ = new wxButton(this, wxID_ANY, SEND);
    send_->Disable();
    add_content_widget_next_col(send_);
    add_content_widget_next_row(new wxStaticText(this, wxID_ANY, RUNS_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
    runs_ = new wxTextCtrl(this, wxID_ANY, "1");
    add_content_widget_next_col(runs_);
  }
  for (std::size_t i = 0; i < files_; ++i)
    selectors_.push_back(std::make_unique<FirmwareFileSelection>(this, get_allowed_fw_file_label() + ":",
                                                                 kind_.bin_allowed, kind_.hex_allowed));

  program_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_program_button_(); });
  if (manual_mode_) {
    manual_mode_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { set_manual_mode_(manual_mode_->GetValue()); });
    send_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // One request (or one firmware frame) goes through the gate.
      if (auto nwk = _network()) make_interface_device_engine(&nwk->interface())->set_lock_send_cmd(false);
    });
  }
}

std::string ProgramPanel::get_allowed_fw_file_label() const {
  if (kind_.bin_allowed && kind_.hex_allowed) return "Firmware (.bin/.hex) file";
  if (kind_.hex_allowed) return "Firmware (.hex) file";
  if (kind_.bin_allowed) return "Firmware (.bin) file";
  return "Firmware file";
}

std::string ProgramPanel::get_fm_bin_path(std::size_t n) const {
  if (n >= selectors_.size()) return {};
  return selectors_[n]->get_selection();
}

bool ProgramPanel::invalid_file_extension(const std::string& path) const {
  if (kind_.bin_allowed && ends_with_any_case(path, ".bin")) return false;
  if (kind_.hex_allowed && ends_with_any_case(path, ".hex")) return false;
  return true;
}

bool ProgramPanel::validate_bin_path(const std::vector<std::string>& paths) {
  const std::string allowed = get_allowed_fw_file_label();
  for (const auto& path : paths) {
    if (path.empty()) {
      dlg.error("Select " + allowed + " to program");
      return false;
    }
    if (invalid_file_extension(path)) {
      dlg.error("The file extension isn't supported. Please select " + allowed + " to program");
      return false;
    }
  }
  return true;
}

std::optional<int> ProgramPanel::get_valid_run_cycle() {
  if (!runs_) return 1;
  const std::string text = runs_->GetValue().utf8_string();
  if (!ombrix::Validate(&dlg).strIntValue(text, 1, MAX_RUNS, RUNS_NAME)) return std::nullopt;
  return static_cast<int>(*ombrix::Validate::parse_int(text));
}

bool ProgramPanel::on_open() {
  // The inputs were built for the settings read at construction.
  const Json settings = kind_.settings ? kind_.settings() : Json::object();
  const bool debug = setting_flag(settings, ProgAttrName::DEBUG_MODE);
  if (debug != debug_mode_ || setting_files(settings, debug) != files_) {
    dlg.warning(SETTING_CHANGED);
    return false;
  }
  return true;
}

bool ProgramPanel::may_close(bool) {
  if (!programming_.load()) return true;
  // Leaving abandons the run; the user decides.
  return dlg.yesno(LEAVE_QUESTION, LEAVE_TITLE, false);
}

void ProgramPanel::on_close() {
  // The gate is the interface's: no other panel may find it closed.
  if (auto nwk = _network()) {
    auto engine = make_interface_device_engine(&nwk->interface());
    engine->set_lock_send_cmd(false);
    nwk->set_debug_mode(false);
  }
  line().on_gui([this] {
    if (manual_mode_) manual_mode_->SetValue(false);
    if (send_) send_->Disable();
    show_idle_();
  });
}

void ProgramPanel::set_manual_mode_(bool on) {
  if (auto nwk = _network()) {
    auto engine = make_interface_device_engine(&nwk->interface());
    engine->set_debug_mode(on);
    engine->set_lock_send_cmd(on);
  }
  if (send_) send_->Enable(on);
}

void ProgramPanel::on_program_button_() {
  if (_update_running()) {
    dlg.warning(UPDATE_ALREADY_RUNNING);
    return;
  }
  if (programming_.load()) {
    program_->SetLabel(STOPPING);
    program_->Disable();
    // Only the programming run: an update on its own lane goes on.
    line().stop_lane(PanelLine::MAIN_LANE);
    return;
  }
  auto runs = get_valid_run_cycle();
  if (!runs) return;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < selectors_.size(); ++i) paths.push_back(get_fm_bin_path(i));
  programming_.store(true);
  program_->SetLabel(STOP);
  for (auto& s : selectors_) s->enable(false);
  if (runs_) runs_->Disable();
  if (send_ && manual_mode_->GetValue()) send_->Enable();
  _program_started();
  line().read([this, paths, n = *runs] { perform_program_(paths, n); }, [this] { show_idle_(); });
}

bool ProgramPanel::_perform_program_init(const std::vector<std::string>&) { return true; }

void ProgramPanel::_do_perform_program_cleanup() {
  if (!debug_mode_) return;
  line().on_gui([this] {
    if (send_) send_->Disable();
    if (runs_) runs_->Enable();
  });
}

void ProgramPanel::perform_program_(const std::vector<std::string>& paths, int runs) {
  try {
    if (validate_bin_path(paths) && _perform_program_init(paths)) {
      for (int run = 1; run <= runs; ++run) {
        for (const auto& path : paths) {
          // A stopped run leaves at the next file.
          stop_point();
          if (stop_requested()) break;
          logger->info("\n== Perform programming round: {} with firmware {}", run, path);
          _do_perform_program(path);
        }
      }
      _do_perform_program_cleanup();
      if (debug_mode_) {
        logger->info(
            "\n========Summary==========\nRunning Firmware update for : {} Cycles\nNumber of firmware for each cycle: "
            "{}\nPassed (All devices passed): {}\nFailed (Some devices failed/skipped): {}\nTotal rounds: {}.\n",
            runs, paths.size(), passed_runs_, failed_runs_, runs * static_cast<int>(paths.size()));
        passed_runs_ = 0;
        failed_runs_ = 0;
      }
    }
  } catch (const std::exception& e) {
    logger->error("Programming run failed: {}", e.what());
    dlg.error(RUN_FAILED);
  }
  line().on_gui([this] { show_idle_(); });
}

void ProgramPanel::show_idle_() {
  programming_.store(false);
  program_->SetLabel(PROGRAM);
  program_->Enable();
  for (auto& s : selectors_) s->enable(true);
  if (runs_) runs_->Enable();
}

}  // namespace ombrix
