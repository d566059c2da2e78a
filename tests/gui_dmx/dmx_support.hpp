#pragma once
// Helpers of the DMX panel tests: the simulated widget as the selected
// interface, with its side channel telling what reached the line; a
// presenter that records the boxes instead of showing them; user events on
// the real controls.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/dmx_monitor_client.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/support/wx_suite.hpp"

namespace gui_dmx {

using ombrix::test::wx::pump;
using ombrix::test::wx::pump_until;

// ombrix-sim (a Mk2 widget with two default fixtures, or the line of
// `line_json`) declared as an interface and selected in the backend; back to
// no interface at the end.
class SimLine {
 public:
  explicit SimLine(const std::string& line_json = "");
  ~SimLine();
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  bool ok() const { return why_.empty(); }
  // Why the line is not ready; empty when it is.
  const std::string& why() const { return why_; }
  ombrix::test::DmxMonitorClient& monitor() { return monitor_; }
  // Frames that reached the line since the last clear, oldest first.
  std::vector<ombrix::test::MonitoredFrame> frames() { return monitor_.frames(); }
  // Waits (bounded) until `n` frames have reached the line, pumping events.
  bool wait_for_frames(std::uint64_t n);
  // Pulls the widget's plug (it stays out for the rest of the test).
  void unplug();

 private:
  std::filesystem::path dir_;
  std::unique_ptr<ombrix::test::SimProcess> sim_;
  ombrix::test::DmxMonitorClient monitor_;
  std::string why_ = "not started";
};

// Records the boxes the library asks for, and answers questions with their default.
class RecordingPresenter final : public ombrix::test::BoxRecorder {
 public:
  // Waits (bounded, pumping events) until `n` boxes have been shown.
  bool wait_for_boxes(std::size_t n);
};

class ScopedPresenter {
 public:
  ScopedPresenter();
  ~ScopedPresenter();
  // The main window installs its own presenter when it is made: put this
  // one back in after it.
  void install();
  RecordingPresenter* operator->() { return presenter_.get(); }

 private:
  std::shared_ptr<RecordingPresenter> presenter_;
};

// A shown frame for a module under test.
class TestFrame {
 public:
  TestFrame();
  ~TestFrame();
  wxFrame* get() const { return frame_; }

 private:
  wxFrame* frame_;
};

// What a user's action makes the control report.
void click_button(wxButton* button);
void toggle_check(wxCheckBox* box);
void choose(wxChoice* choice, int index);
void move_slider(wxSlider* slider, int value);
// Types `text` into `field` in place of what it held, then presses Enter.
void type_and_enter(wxTextCtrl* field, const wxString& text);

// The picture of the window as it is on the display now, cropped to `area`.
bool grab_window_area(const wxRect& area, const std::filesystem::path& out);
// After the window has settled, its picture as artifacts/`name` in the build
// folder (a test failure when it cannot be taken).
void save_screenshot(wxWindow* window, const std::string& name);

// The 1-based slot lit in each frame (0 for a dark frame).
std::vector<int> lit_slots(const std::vector<ombrix::test::MonitoredFrame>& frames);
// 512 slots of `pattern` repeated from slot 1.
std::vector<std::uint8_t> pattern_frame(std::initializer_list<std::uint8_t> pattern);

}  // namespace gui_dmx
