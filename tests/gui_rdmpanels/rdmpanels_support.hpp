#pragma once
// What the RDM-panel tests share: a simulated Mk2 line started fresh for each
// test, a shown main window of the engineering edition with a presenter that
// records the boxes, and the user's moves on the real controls.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "tests/support/panel_bench.hpp"

namespace gui_rdmpanels {

using namespace ombrix::test::gui;

void click(wxWindow* window, wxEventType type);
void choose(wxChoice* box, int index);
void type_into(wxTextCtrl* field, const std::string& text);
void select_row(wxListCtrl* list, long row);

class RdmBench : public PanelBench {
 protected:
  // `sim_args` for the Mk2's simulator (8 fixtures unless told otherwise).
  explicit RdmBench(std::vector<std::string> sim_args = {"--fixtures", "8"});
  ~RdmBench() override;

  // The fixtures as objects of the test's own, in the line's order, found by
  // a discovery of the test's own when the panel has not run one.
  std::vector<std::shared_ptr<ombrix::Device>> fixtures();

  std::unique_ptr<SimWidget> mk2_;
  ombrix::log::ScopedCapture cap_;
};

}  // namespace gui_rdmpanels
