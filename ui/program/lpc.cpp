#include "ui/program/lpc.hpp"

#include <wx/stattext.h>

#include <sstream>

#include <fmt/format.h>

#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix {

namespace {

std::string lpc_text_setting(const Json& s, const char* name, const std::string& fallback) {
  if (!s.is_object()) return fallback;
  auto it = s.find(name);
  return it != s.end() && it->is_string() ? it->get<std::string>() : fallback;
}

int lpc_write_sets(std::chrono::seconds limit) { return static_cast<int>(limit.count() / 6) + 1; }

}  // namespace

LpcPane::LpcPane(wxWindow* parent)
    : ProgramPanel(parent, TITLE, "LpcPane",
                   ProgramKind{[] { return OmbrixBackend::instance().config_reader().get_lpc_config(); }, true,
                               true}) {
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, CONTROLLER_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  wxArrayString choices;
  for (const auto& c : lpc_controllers()) choices.Add(wxString::FromUTF8(c.choice));
  controller_ = new wxComboBox(this, wxID_ANY, choices[0], wxDefaultPosition, wxSize(200, -1), choices, wxCB_READONLY);
  controller_->SetSelection(0);
  add_content_widget_next_col(controller_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, FOLDER_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  folder_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 60),
                           wxTE_MULTILINE | wxTE_READONLY);
  add_content_widget_next_col(folder_);

  // The controller is fixed for a run.
  controller_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!programming()); });
}

bool LpcPane::on_open() {
  if (!ProgramPanel::on_open()) return false;
  // The folder may have been changed in the settings meanwhile.
  const Json settings = kind_.settings ? kind_.settings() : Json::object();
  folder_->ChangeValue(wxString::FromUTF8(lpc_text_setting(settings, LPCProgAttrName::CUSTOM_PATH, "")));
  return true;
}

void LpcPane::_program_started() {
  const Json settings = kind_.settings ? kind_.settings() : Json::object();
  auto controller = lpc_controller(controller_->GetStringSelection().utf8_string());
  std::lock_guard lk(choice_lock_);
  choice_value_.controller = controller.value_or(lpc_controllers().front());
  choice_value_.tools.folder =
      platform::path_from_utf8(lpc_text_setting(settings, LPCProgAttrName::CUSTOM_PATH, ""));
  choice_value_.log_file = lpc_text_setting(settings, LPCProgAttrName::LOG_FILE, "lpc.log");
}

LpcPane::Choice LpcPane::choice_() const {
  std::lock_guard lk(choice_lock_);
  return choice_value_;
}

bool LpcPane::_perform_program_init(const std::vector<std::string>&) {
  const Choice c = choice_();
  if (auto missing = c.tools.missing()) {
    dlg.error(fmt::format("The LPCXpresso tools were not found: '{}' is missing. Set \"custom_path\" of the "
                          "LPC programming settings to the tools folder of an LPCXpresso installation.",
                          platform::path_to_utf8(*missing)));
    return false;
  }
  return true;
}

ToolCommand LpcPane::get_lpc_program_cmd(const std::string& image) const {
  const Choice c = choice_();
  return c.tools.program_command(image, c.controller, c.log_file);
}

void LpcPane::log_output_(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) logger->info("{}", line);
  }
}

void LpcPane::_do_perform_program(const std::string& path) {
  const Choice c = choice_();
  {
    BusyContext busy(INITIALIZING);
    const ToolRun boot = run_tool(c.tools.boot_command(), LpcLinkTools::RUN_LIMIT);
    if (!boot.started) {
      dlg.error(fmt::format("Error: {}", boot.error));
      return;
    }
    log_output_(boot.output);
  }
  const ToolCommand command = get_lpc_program_cmd(path);
  logger->info("LPC Link Program Command: {}", command.text);
  BusyContext busy(PROGRAMMING);
  ToolRun run;
  {
    // Never cut: a flash write stopped half way leaves the part unusable.
    PanelLine::WriteSection write("programming the device through the LPC-Link", lpc_write_sets(LpcLinkTools::RUN_LIMIT));
    run = run_tool(command, LpcLinkTools::RUN_LIMIT);
  }
  if (!run.started) {
    dlg.error(fmt::format("Error: {}", run.error));
    return;
  }
  const std::string output = keep_in_log_file(run.output, platform::path_from_utf8(c.log_file), logger);
  logger->info("Output: {}", output);
  if (run.timed_out) logger->error("{}", run.error);
}

}  // namespace ombrix
