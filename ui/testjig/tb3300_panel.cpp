/*
 * Serves the TB3300 panel. The "gui_panels" flags binary_file_selector and com_port_selector
 * decide whether a file-picker row and a serial-port row exist, and MCU programming is enabled
 * only when both are on. capture_gui_input copies the choices on the GUI thread, and get_gui_input
 * hands them to the jig at each start. A start is refused when a shown selector is left empty. The
 * port list merges the system's serial ports with those declared through the environment, and
 * refresh_ports rebuilds it while keeping the current pick.
 */
#include "ui/testjig/tb3300_panel.hpp"

#include <wx/stattext.h>

#include <algorithm>

#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"
#include "platform/serial_ports.hpp"
#include "testjig/board_jigs.hpp"
#include "ui/common/pictures.hpp"

namespace ombrix {

TB3300Panel::TB3300Panel(wxWindow* parent) : TestJigBasePanel(parent, TITLE, "TB3300Panel", "tb3300") {
  // Both flags default to false, so a section without "gui_panels" shows neither row and
  // programming stays off.
  file_selector_ = gui_flag("binary_file_selector", false);
  port_selector_ = gui_flag("com_port_selector", false);
  if (!config_error_) {
    try {
      auto j = std::make_shared<testjig::TB3300TestJig>(config_, network_for_jig());
      j->set_programming_enabled(file_selector_ && port_selector_);
      set_jig(j);
    } catch (const std::exception& e) {
      config_error_ = e.what();
      logger->error("{}", e.what());
    }
  }
}

std::vector<std::string> TB3300Panel::serial_ports() {
  std::vector<std::string> ports;
  for (const auto& p : platform::list_serial_ports()) ports.push_back(p.port);
  // Declared ports are appended after the listed ones, and a port already listed is not added
  // twice.
  for (const auto& d : declared_ports_from_env())
    if (std::find(ports.begin(), ports.end(), d.port) == ports.end()) ports.push_back(d.port);
  return ports;
}

void TB3300Panel::setup_jig_specific_gui() {
  if (file_selector_) {
    add_content_widget_next_row(new wxStaticText(this, wxID_ANY, FILE_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
    file_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                           wxTE_MULTILINE | wxTE_READONLY);
    add_content_widget_next_col(file_);
    file_button_ = new wxBitmapButton(this, wxID_ANY, get_scaled_bitmap("file_open_icon", wxSize(32, 32)));
    add_content_widget_next_col(file_button_);
    file_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choose_file_(); });
  }
  if (port_selector_) {
    add_content_widget_next_row(new wxStaticText(this, wxID_ANY, PORT_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
    port_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(300, -1));
    add_content_widget_next_col(port_);
    refresh_ = new wxBitmapButton(this, wxID_ANY, get_scaled_bitmap("refresh_icon", wxSize(24, 24)));
    add_content_widget_next_col(refresh_);
    refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_ports(); });
    // Fills the list once when the row is built; the refresh button repeats this.
    refresh_ports();
  }
}

void TB3300Panel::refresh_ports() {
  if (!port_) return;
  // Remembered before Clear so the operator's pick survives a rescan. A "COM3" that is still
  // present is selected again; a port that vanished leaves nothing selected.
  const wxString chosen = port_->GetStringSelection();
  port_->Clear();
  for (const auto& p : serial_ports()) port_->Append(wxString::FromUTF8(p));
  // The true argument makes the lookup case-sensitive; an empty previous pick skips the lookup.
  const int kept = chosen.empty() ? wxNOT_FOUND : port_->FindString(chosen, true);
  if (kept != wxNOT_FOUND) port_->SetSelection(kept);
}

void TB3300Panel::choose_file_() {
  wxFileDialog dialog(this, FILE_DIALOG_TITLE, wxEmptyString, wxEmptyString, FILE_FILTERS,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  std::string path;
  // A runner set by set_file_dialog_runner replaces the modal dialog. Its empty result, like
  // Cancel, leaves the field unchanged.
  if (file_runner_) {
    path = file_runner_(dialog);
  } else if (dialog.ShowModal() == wxID_OK) {
    path = dialog.GetPath().utf8_string();
  }
  // ChangeValue sets the text without emitting a text-changed event.
  if (!path.empty()) file_->ChangeValue(wxString::FromUTF8(path));
}

void TB3300Panel::capture_gui_input() {
  TestJigBasePanel::capture_gui_input();
  captured_file_ = file_ ? file_->GetValue().utf8_string() : "";
  // An empty string stands for no port chosen.
  captured_port_ = port_ && port_->GetSelection() != wxNOT_FOUND ? port_->GetStringSelection().utf8_string() : "";
}

bool TB3300Panel::get_gui_input() {
  auto j = std::dynamic_pointer_cast<testjig::TB3300TestJig>(jig());
  if (!j) return false;
  // Each check applies only to a row that exists; with neither selector, the start passes without
  // setting anything on the jig.
  if (file_selector_) {
    if (captured_file_.empty()) {
      logger->error("Binary file not selected for MCU programming.");
      dlg.error(SELECT_FILE);
      return false;
    }
    logger->info("binary_file: {}", captured_file_);
    j->set_image_file(captured_file_);
  }
  if (port_selector_) {
    if (captured_port_.empty()) {
      logger->error("COM port not selected for MCU programming.");
      dlg.error(SELECT_PORT);
      return false;
    }
    logger->info("program_com_port: {}", captured_port_);
    j->set_programming_com_port(captured_port_);
  }
  return true;
}

bool TB3300Panel::setup_prerequisite() {
  // The base call sets the CSV path before the inputs are checked.
  TestJigBasePanel::setup_prerequisite();
  // The choices of this start, not those of the first one.
  if (!get_gui_input()) return false;
  logger->info("Enabling jig handle press relay");
  auto j = jig();
  // Without an ni() card the relay step is skipped; otherwise the result of set_output decides the
  // start.
  return !j->ni() || j->ni()->set_output("do_jig_enable", true);
}

void TB3300Panel::disable_user_input() {
  TestJigBasePanel::disable_user_input();
  // Null entries are rows that were not built because their selector is off.
  for (wxWindow* w : std::initializer_list<wxWindow*>{file_, file_button_, port_, refresh_})
    if (w) w->Disable();
}

void TB3300Panel::enable_user_input() {
  TestJigBasePanel::enable_user_input();
  for (wxWindow* w : std::initializer_list<wxWindow*>{file_, file_button_, port_, refresh_})
    if (w) w->Enable();
}

}  // namespace ombrix
