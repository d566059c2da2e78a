#pragma once
// Helpers shared by the panel framework tests.

#include <wx/frame.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/helper.hpp"

#include "tests/support/wx_suite.hpp"

namespace ombrix {
class Device;
class ModularBaseClass;
}

namespace gui_panels {

using ombrix::test::wx::pump;
using ombrix::test::wx::pump_until;
using ombrix::test::wx::wait_until;

// A shown top-level frame for the widgets of one test, destroyed with it.
class TestFrame {
 public:
  TestFrame();
  ~TestFrame();
  wxFrame* operator->() const { return frame_; }
  wxFrame* get() const { return frame_; }

 private:
  wxFrame* frame_;
};

// Sends a command event of `type` from `window`, as a click would.
void click(wxWindow* window, wxEventType type);

// Records what the library asks of its presenter: busy windows and boxes.
class RecordingPresenter final : public ombrix::DlgPresenter {
 public:
  void show_message(void*, std::string_view title, std::string_view msg, ombrix::DlgIcon) override;
  bool ask_yes_no(void*, std::string_view title, std::string_view msg, bool default_yes) override;
  int show_busy(std::string_view msg) override;
  void hide_busy(int token) override;
  void note(const std::string& event);  // adds a line of the test's own
  std::vector<std::string> events();

 private:
  std::mutex m_;
  std::vector<std::string> events_;
  int next_ = 1;
};

// Installs a RecordingPresenter for the life of the scope.
class ScopedPresenter {
 public:
  ScopedPresenter();
  ~ScopedPresenter();
  RecordingPresenter& operator*() { return *presenter_; }
  RecordingPresenter* operator->() { return presenter_.get(); }

 private:
  std::shared_ptr<RecordingPresenter> presenter_;
};

// Waits until the module's line work is done and its results are shown.
void finish_line_work(ombrix::ModularBaseClass& module);

// A fixture with the given UID bytes and no interface.
std::shared_ptr<ombrix::Device> make_device(const ombrix::Bytes& uid);

}  // namespace gui_panels
