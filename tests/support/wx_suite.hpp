#pragma once
// What every GUI suite needs: the toolkit brought up once per suite with a
// private per-user folder, toolkit assertions turned into test failures, and
// ways to let the event loop run while a test waits. Only the GUI suites
// include this header (they alone link the toolkit).

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "app.hpp"
#include "ui/common/wx_dlg_presenter.hpp"

namespace ombrix::test::wx {

inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The command event `window` sends when the user works it, handled as the
// control's own would be.
inline void send_command(wxWindow* window, wxEventType type, int value = 0, const wxString& text = {}) {
  wxCommandEvent event(type, window->GetId());
  event.SetEventObject(window);
  event.SetInt(value);
  event.SetString(text);
  window->HandleWindowEvent(event);
}

// Runs what is pending now, a few times over.
inline void pump() {
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

// Runs posted events and toolkit events until `done` holds or `limit` has
// passed; returns the final value of `done`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits (without pumping) until `done` holds or `limit` has passed.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs the program's real main loop until something leaves it. A watchdog
// asks the program to close after `limit`, so a broken loop or exit fails the
// test instead of hanging it; returns false when the watchdog had to step in.
inline bool run_main_loop(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> fired{false};
  std::thread watchdog([&] {
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, limit, [&] { return finished; })) {
      fired = true;
      OmbrixLoopApp::request_close();
    }
  });
  static_cast<OmbrixLoopApp*>(wxTheApp)->MainLoop();
  {
    std::lock_guard lk(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return !fired;
}

inline void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_string() << ":" << line << " " << func.utf8_string() << ": "
                << cond.utf8_string() << " " << msg.utf8_string();
}

// The toolkit for one suite, with the application object `make_app` gives.
// HOME and the per-user folder point at a fresh folder removed at the end,
// so no test reads or writes the real user's configuration.
class SuiteEnvironment final : public ::testing::Environment {
 public:
  SuiteEnvironment(std::string suite, std::function<wxApp*()> make_app)
      : suite_(std::move(suite)), make_app_(std::move(make_app)) {}

  void SetUp() override {
    home_ = make_temp_dir(suite_ + "_home");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    unsetenv("APPDATA");
    unsetenv("OMBRIX_PORTS");
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need a display (run them under xvfb-run)";

    app_ = make_app_();
    wxApp::SetInstance(app_);
    argv_storage_ = "test_" + suite_;
    argv_[0] = argv_storage_.data();
    ASSERT_TRUE(wxEntryStart(argc_, argv_)) << "the toolkit did not start";
    ASSERT_TRUE(app_->CallOnInit());
    wxSetAssertHandler(fail_on_assert);
    started_ = true;
  }

  void TearDown() override {
    if (!started_) return;
    uninstall_wx_dlg_presenter();
    app_->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::string suite_;
  std::function<wxApp*()> make_app_;
  std::filesystem::path home_;
  wxApp* app_ = nullptr;
  bool started_ = false;
  std::string argv_storage_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
};

}  // namespace ombrix::test::wx
