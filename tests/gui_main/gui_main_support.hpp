#pragma once
// Helpers shared by the main window tests.

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "header.hpp"
#include "tests/support/wx_suite.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_main {

using ombrix::test::wx::make_temp_dir;
using ombrix::test::wx::pump;
using ombrix::test::wx::pump_until;
using ombrix::test::wx::run_main_loop;
using ombrix::test::wx::wait_until;

// A content panel whose open and close answer as the test says, and which
// records how it was called. It carries one text field, so that a test can
// see a panel keep its state between visits.
class ProbePanel final : public ombrix::OmbrixPanel {
 public:
  ProbePanel(wxWindow* parent, const std::string& title);

  bool on_open() override;
  bool may_close(bool block) override;

  std::atomic<bool> open_result{true};
  std::atomic<bool> close_result{true};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  // What the last close saw.
  std::atomic<bool> closed_on_gui_thread{false};
  std::atomic<bool> enabled_during_close{true};
  std::atomic<bool> block_given{false};

  wxTextCtrl* field;
};

// A shown main window of one edition, destroyed with the scope unless it
// went away by itself (exit).
class FrameUnderTest {
 public:
  explicit FrameUnderTest(ombrix::BuildType build_type, const std::string& title = "OmbrixTool - under test");
  ~FrameUnderTest();
  ombrix::MainFrame* operator->() const { return frame_.get(); }
  ombrix::MainFrame* get() const { return frame_.get(); }
  bool gone() const { return !frame_; }

 private:
  wxWeakRef<ombrix::MainFrame> frame_;
};

// The text the log view shows now (after the posted lines have landed).
std::string log_view_text(ombrix::MainFrame* frame);

}  // namespace gui_main
