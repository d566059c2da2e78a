#pragma once
// What the device-panel tests share: two simulated widgets started fresh for
// each test, a main window of the program, a presenter that records the
// boxes the panels show, and the user's moves on the real controls.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "header.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"

namespace ombrix {
class Network;
}  // namespace ombrix

namespace gui_fixtures {

using namespace ombrix::test::gui;

// Closes the main window, lets go of the simulated interfaces (the next test
// starts fresh simulators on the same ports) and removes the test's presenter.
void close_window_and_line(wxWeakRef<ombrix::MainFrame>& frame);

// A command event of `type` from `window`, as the control sends it when the
// user works it.
void click(wxWindow* window, wxEventType type);
// The user picks entry `index` of a drop-down.
void choose(wxChoice* box, int index);
// The user flips a check box or a toggle button.
void flip(wxCheckBox* box);
void press(wxToggleButton* button);
// The user types `text` over a field's content.
void type_into(wxTextCtrl* field, const std::string& text);
// The user clicks row `row` of a list (selecting it).
void select_row(wxListCtrl* list, long row);

// Fresh simulators (8 fixtures behind the Mk2, 3 behind the USB Pro), a
// shown main window of the customer edition and a recording presenter.
class PanelBench : public ::testing::Test {
 protected:
  PanelBench();
  ~PanelBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  // Chooses a menu entry and waits until its panel is shown.
  void open_panel(int id);
  // The panel built for menu entry `id`, as its class (null when none).
  template <class Panel>
  Panel* panel(int id) {
    return dynamic_cast<Panel*>(cached_panel_(id));
  }
  // Rescans with the Enttec kind ticked and switches to entry `index` (0:
  // the Mk2, 1: the USB Pro); waits until that interface is active.
  void select_interface(int index);
  // The selected interface (after a switch has finished).
  std::shared_ptr<ombrix::Network> network();
  // The log view's text.
  std::string log_view();

  // An unplug (replug()) lasts 3 s.
  SimWidget mk2_{mk2_port(), {"--fixtures", "8", "--unplug-for", "3"}};
  SimWidget pro_{pro_port(), {"--fixtures", "3"}};
  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();
  ombrix::log::ScopedCapture cap_;

 private:
  wxWindow* cached_panel_(int id);
  wxWeakRef<ombrix::MainFrame> frame_;
};

}  // namespace gui_fixtures
