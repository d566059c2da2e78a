#include "ui/program/uart.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"
#include "OmbrixLib/programming_port_lease.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/custom_popup.hpp"
#include "platform/serial_ports.hpp"
#include "platform/utf8_path.hpp"
#include "ui/common/pictures.hpp"
#include "ui/common/sizes.hpp"

namespace ombrix {

namespace {

int uart_int_setting(const Json& s, const char* name, int fallback) {
  if (!s.is_object()) return fallback;
  auto it = s.find(name);
  return it != s.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::string uart_text_setting(const Json& s, const char* name, const std::string& fallback) {
  if (!s.is_object()) return fallback;
  auto it = s.find(name);
  return it != s.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Seconds of a tool's run as the line's write bound counts them.
int uart_write_sets(std::chrono::seconds limit) {
  return static_cast<int>((limit + InterfacePortLease::REACTIVATE_LIMIT).count() / 6) + 1;
}

}  // namespace

UartPane::UartPane(wxWindow* parent)
    : ProgramPanel(parent, TITLE, "UartPane",
                   ProgramKind{[] { return OmbrixBackend::instance().config_reader().get_uart_config(); }, true,
                               true}) {
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, PORT_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  port_ = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0, nullptr,
                         wxCB_READONLY);
  add_content_widget_next_col(port_);
  refresh_ = new wxBitmapButton(this, wxID_ANY, get_scaled_bitmap("refresh_icon", IconSize::MEDIUM),
                                wxDefaultPosition, IconSize::LARGE);
  refresh_->SetToolTip("Refresh the list of COM ports");
  add_content_widget_next_col(refresh_);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, ACTION_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  program_action_ = new wxRadioButton(this, wxID_ANY, PROGRAM_ACTION, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  erase_ = new wxRadioButton(this, wxID_ANY, ERASE_ACTION);
  program_action_->SetValue(true);
  actions->Add(program_action_, 0, wxRIGHT, 20);
  actions->Add(erase_);
  add_content_widget_next_col(actions);

  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_ports(); });
  program_action_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_action_(); });
  erase_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { on_action_(); });
  // Bound after the base's handler, so it runs first.
  program_button()->Bind(wxEVT_BUTTON, &UartPane::on_program_pressed_, this);
  // The port and the action are fixed for a run; the file selectors stay
  // off while the erase image is what is written.
  const auto idle_only = [this](wxUpdateUIEvent& e) { e.Enable(!programming()); };
  for (wxWindow* w : std::initializer_list<wxWindow*>{port_, refresh_, program_action_, erase_})
    w->Bind(wxEVT_UPDATE_UI, idle_only);
  const auto files_for_program = [this](wxUpdateUIEvent& e) {
    if (erase_chosen()) e.Enable(false);
  };
  for (std::size_t i = 0; i < file_selector_count(); ++i) {
    file_selector(i).field()->Bind(wxEVT_UPDATE_UI, files_for_program);
    file_selector(i).button()->Bind(wxEVT_UPDATE_UI, files_for_program);
  }
  refresh_ports();
}

std::vector<std::string> UartPane::get_port_list() {
  std::vector<std::string> ports;
  for (const auto& p : platform::list_serial_ports()) ports.push_back(p.port);
  for (const auto& d : declared_ports_from_env())
    if (std::find(ports.begin(), ports.end(), d.port) == ports.end()) ports.push_back(d.port);
  std::string list;
  for (const auto& p : ports) list += (list.empty() ? "'" : ", '") + p + "'";
  logger->info("Uarts found: {} as [{}]", ports.size(), list);
  return ports;
}

void UartPane::refresh_ports() {
  const wxString chosen = port_->GetStringSelection();
  port_->Clear();
  for (const auto& p : get_port_list()) port_->Append(wxString::FromUTF8(p));
  if (port_->GetCount() == 0) return;
  const int kept = chosen.empty() ? wxNOT_FOUND : port_->FindString(chosen, true);
  port_->SetSelection(kept == wxNOT_FOUND ? 0 : kept);
}

void UartPane::on_action_() {
  const bool erase = erase_chosen();
  if (erase) {
    // The selectors show what an erase writes; the user's files wait.
    const std::string image =
        platform::path_to_utf8(UartProgramming::erase_image(kind_.settings ? kind_.settings() : Json::object()));
    kept_files_.clear();
    for (std::size_t i = 0; i < file_selector_count(); ++i) {
      kept_files_.push_back(file_selector(i).get_selection());
      file_selector(i).field()->ChangeValue(wxString::FromUTF8(image));
      file_selector(i).enable(false);
    }
    return;
  }
  for (std::size_t i = 0; i < file_selector_count(); ++i) {
    file_selector(i).field()->ChangeValue(i < kept_files_.size() ? wxString::FromUTF8(kept_files_[i]) : wxString());
    file_selector(i).enable(true);
  }
  kept_files_.clear();
}

void UartPane::on_program_pressed_(wxCommandEvent& event) {
  // A second press stops the run: the base's.
  if (programming()) {
    event.Skip();
    return;
  }
  program_button()->Disable();
  CustomPopup reminder(this, MODE9_TITLE, MODE9_TEXT, MODE9_PICTURE);
  const int answer = reminder.ShowModal();
  program_button()->Enable();
  if (answer != wxID_OK) return;
  event.Skip();
}

void UartPane::_program_started() {
  std::lock_guard lk(choice_lock_);
  choice_value_ = {erase_chosen(), port_->GetStringSelection().utf8_string(),
                   kind_.settings ? kind_.settings() : Json::object()};
}

UartPane::Choice UartPane::choice_() const {
  std::lock_guard lk(choice_lock_);
  return choice_value_;
}

bool UartPane::_perform_program_init(const std::vector<std::string>&) {
  const Choice c = choice_();
  std::error_code ec;
  if (c.erase && !std::filesystem::is_regular_file(UartProgramming::erase_image(c.settings), ec)) {
    logger->error("No erase image at {}", platform::path_to_utf8(UartProgramming::erase_image(c.settings)));
    dlg.error(NO_ERASE_IMAGE);
    return false;
  }
  if (c.port.empty()) {
    dlg.error(NO_PORT);
    return false;
  }
  return true;
}

ToolCommand UartPane::get_uart_cmd(const std::string& image) const {
  const Choice c = choice_();
  const UartTool tool = UartTool::for_this_system(c.settings);
  const int configured = c.erase ? uart_int_setting(c.settings, UartProgAttrName::BAUDRATE_ERASE, 2400)
                                 : uart_int_setting(c.settings, UartProgAttrName::BAUDRATE_PROG, 57600);
  const int baud = tool.usable_baud(configured);
  if (baud != configured)
    logger->warn("lpc21isp on this system takes no rate below {}: running at {} instead of {}", tool.min_baud, baud,
                 configured);
  return uart_command(tool, image, c.port, baud, uart_int_setting(c.settings, UartProgAttrName::SYNC_RETRIES, 1),
                      uart_text_setting(c.settings, UartProgAttrName::LOG_FILE, "uart.log"));
}

std::string UartPane::execute_command(const ToolCommand& command) {
  const ToolRun run = run_tool(command, UartTool::RUN_LIMIT);
  if (!run.started) throw std::runtime_error(run.error);
  const std::string log_file = uart_text_setting(choice_().settings, UartProgAttrName::LOG_FILE, "uart.log");
  const std::string output = keep_in_log_file(run.output, platform::path_from_utf8(log_file), logger);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The erase image's own name is no news to the user.
    if (line.empty() || line.find("extras\\blank.bin") != std::string::npos ||
        line.find("extras/blank.bin") != std::string::npos)
      continue;
    logger->info("{}", line);
  }
  if (run.timed_out) logger->error("{}", run.error);
  return output;
}

void UartPane::_do_perform_program(const std::string& path) {
  const Choice c = choice_();
  const std::string image = c.erase ? platform::path_to_utf8(UartProgramming::erase_image(c.settings)) : path;
  BusyContext busy(EXECUTING);
  try {
    const ToolCommand command = get_uart_cmd(image);
    logger->debug("Now executing Uart Command: '{}'", command.text);
    std::string output;
    {
      // Never cut: a chip left half written boots nothing. The port goes
      // back to the interface inside it, whatever the tool did.
      PanelLine::WriteSection write("programming the device on " + c.port, uart_write_sets(UartTool::RUN_LIMIT));
      InterfacePortLease lease(_network(), c.port, logger);
      output = execute_command(command);
    }
    const UartOutcome outcome = classify_uart_output(output);
    const std::string message = uart_outcome_message(outcome, c.erase, c.port);
    if (uart_outcome_is_error(outcome)) dlg.error(message);
    else dlg.info(message);
  } catch (const std::exception& e) {
    dlg.error(fmt::format("Error: {}", e.what()));
  }
}

}  // namespace ombrix
