/*
 * Implements the panel tests' helpers: a shown frame destroyed with its test, a presenter that
 * records each box, question and busy window as a line of text under a mutex, a scoped installer
 * for that presenter, a wait for a module's line work, and a device fixture. ScopedPresenter
 * clears the presenter to null when it goes, so it must outlive the dialogs it records.
 */
#include "tests/gui_panels/panels_support.hpp"

#include <wx/app.h>

#include <thread>

#include "OmbrixLib/device.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace gui_panels {

using ombrix::test::wx::send_command;

TestFrame::TestFrame() : frame_(new wxFrame(nullptr, wxID_ANY, "panels test", wxDefaultPosition, wxSize(1000, 700))) {
  frame_->Show();
}

TestFrame::~TestFrame() {
  frame_->Destroy();
  // wxWidgets deletes a destroyed top-level frame later, from the event loop, so pumping here ends
  // it before the next test starts.
  pump();
}

void click(wxWindow* window, wxEventType type) { send_command(window, type); }

void RecordingPresenter::show_message(void*, std::string_view title, std::string_view msg, ombrix::DlgIcon) {
  note("box " + std::string(title) + ": " + std::string(msg));
}

bool RecordingPresenter::ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) {
  note("question " + std::string(title) + ": " + std::string(msg));
  // Answers with the default, so no test ever waits for a user.
  return default_yes;
}

int RecordingPresenter::show_busy(std::string_view msg) {
  std::lock_guard lk(m_);
  events_.push_back("busy " + std::string(msg));
  // Tokens count up from 1 for each presenter; hide_busy ignores them, so the record keeps only
  // the order of windows.
  return next_++;
}

void RecordingPresenter::hide_busy(int) { note("busy end"); }

void RecordingPresenter::note(const std::string& event) {
  std::lock_guard lk(m_);
  events_.push_back(event);
}

std::vector<std::string> RecordingPresenter::events() {
  std::lock_guard lk(m_);
  return events_;
}

ScopedPresenter::ScopedPresenter() : presenter_(std::make_shared<RecordingPresenter>()) {
  ombrix::set_dlg_presenter(presenter_);
}

ScopedPresenter::~ScopedPresenter() { ombrix::set_dlg_presenter(nullptr); }

void finish_line_work(ombrix::ModularBaseClass& module) {
  // If the line stays busy past 30 seconds, the failure is recorded but the pump still runs.
  EXPECT_TRUE(wait_until([&] { return !module.line().busy(); }, std::chrono::seconds(30)));
  pump();
}

std::shared_ptr<ombrix::Device> make_device(const ombrix::Bytes& uid) {
  return std::make_shared<ombrix::Device>(uid, nullptr);
}

}  // namespace gui_panels
