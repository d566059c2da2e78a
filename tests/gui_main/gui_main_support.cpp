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

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

void pump() {
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool run_main_loop(std::chrono::milliseconds limit) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> fired{false};
  std::thread watchdog([&] {
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, limit, [&] { return finished; })) {
      fired = true;
      ombrix::OmbrixLoopApp::request_close();
    }
  });
  static_cast<ombrix::OmbrixLoopApp*>(wxTheApp)->MainLoop();
  {
    std::lock_guard lk(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return !fired;
}

ProbePanel::ProbePanel(wxWindow* parent, const std::string& title)
    : OmbrixPanel(parent, title, "ProbePanel") {
  field = new wxTextCtrl(this, wxID_ANY);
  add_content_widget_next_row(field);
}

bool ProbePanel::open() {
  ++opens;
  return open_result;
}

bool ProbePanel::close(bool block) {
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
  if (frame_) frame_->Destroy();
  pump();
}

std::string log_view_text(ombrix::MainFrame* frame) {
  pump();
  return frame->log_panel()->TextCtrl->GetValue().utf8_string();
}

}  // namespace gui_main
