/*
 * Test helpers: a probe panel that counts opens and closes and returns results the test sets, a
 * main frame shown for one scope, and a reader of the log view's text.
 */
#include "tests/gui_main/gui_main_support.hpp"

#include <wx/app.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "app.hpp"
#include "ui/common/logging_panel.hpp"

namespace gui_main {

ProbePanel::ProbePanel(wxWindow* parent, const std::string& title)
    : OmbrixPanel(parent, title, "ProbePanel") {
  field = new wxTextCtrl(this, wxID_ANY);
  add_content_widget_next_row(field);
}

bool ProbePanel::on_open() {
  ++opens;
  return open_result;
}

bool ProbePanel::may_close(bool block) {
  // Noted during the close, so a test can see which thread closed the panel and whether it was
  // disabled at that moment.
  closed_on_gui_thread = wxThread::IsMain();
  enabled_during_close = IsThisEnabled();
  block_given = block;
  ++closes;
  return close_result;
}

FrameUnderTest::FrameUnderTest(ombrix::BuildType build_type, const std::string& title)
    : frame_(new ombrix::MainFrame(title, build_type, false)) {
  wxTheApp->SetTopWindow(frame_.get());
  frame_->Show();
  pump();
}

FrameUnderTest::~FrameUnderTest() {
  // The weak reference is null if the frame already destroyed itself; the pump lets the deferred
  // Destroy finish.
  if (frame_) frame_->Destroy();
  pump();
}

std::string log_view_text(ombrix::MainFrame* frame) {
  pump();
  return frame->log_panel()->TextCtrl->GetValue().utf8_string();
}

}  // namespace gui_main
