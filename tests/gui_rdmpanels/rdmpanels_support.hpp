#pragma once
// What the RDM-panel tests share: a simulated Mk2 line started fresh for each
// test, a shown main window of the engineering edition with a presenter that
// records the boxes, and the user's moves on the real controls.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_rdmpanels {

using namespace ombrix::test::gui;

void click(wxWindow* window, wxEventType type);
void choose(wxChoice* box, int index);
void type_into(wxTextCtrl* field, const std::string& text);
void select_row(wxListCtrl* list, long row);

class RdmBench : public ::testing::Test {
 protected:
  // `sim_args` for the Mk2's simulator (8 fixtures unless told otherwise).
  explicit RdmBench(std::vector<std::string> sim_args = {"--fixtures", "8"});
  ~RdmBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  // Rescans the Enttec kind and switches to the Mk2; waits until it is active.
  void select_mk2();
  void open_panel(int id);
  template <class Panel>
  Panel* panel(int id) {
    return dynamic_cast<Panel*>(cached_panel_(id));
  }
  std::shared_ptr<ombrix::Network> network();
  // The fixtures as objects of the test's own, in the line's order, found by
  // a discovery of the test's own when the panel has not run one.
  std::vector<std::shared_ptr<ombrix::Device>> fixtures();

  std::unique_ptr<SimWidget> mk2_;
  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();
  ombrix::log::ScopedCapture cap_;

 private:
  wxWindow* cached_panel_(int id);
  wxWeakRef<ombrix::MainFrame> frame_;
};

}  // namespace gui_rdmpanels
