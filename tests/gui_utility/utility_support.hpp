#pragma once
// What the utility-panel tests share: the ports declared to the program, a
// shown main window of the customer edition with a recording presenter, and
// switching the backend to one of the declared interfaces.

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/main/main_frame.hpp"

namespace gui_utility {

using namespace ombrix::test::gui;

inline const WidgetPort& vantrel_port() {
  static const WidgetPort p{"FT232R USB UART", "VT0001", link_folder() / "vantrel"};
  return p;
}

// Both the Vantrel device and the Mk2 widget (mk2_port()).
void declare_ports();

// A simulated Vantrel device on its fixed link, with `fixtures` behind it.
std::unique_ptr<ombrix::test::SimProcess> start_vantrel(std::vector<std::string> extra = {});

class UtilityBench : public ::testing::Test {
 protected:
  UtilityBench();
  ~UtilityBench() override;

  ombrix::MainFrame* frame() const { return frame_.get(); }
  // Rescans the Enttec and Vantrel kinds and switches to the entry of that
  // kind; waits until it is active.
  void select(bool vantrel);
  // Chooses a menu entry and waits until its panel is shown.
  void open_panel(int id);
  template <class Panel>
  Panel* panel(int id) {
    return dynamic_cast<Panel*>(cached_panel_(id));
  }
  std::shared_ptr<ombrix::Network> network();

  std::shared_ptr<ombrix::test::BoxRecorder> presenter_ = std::make_shared<ombrix::test::BoxRecorder>();

 private:
  wxWindow* cached_panel_(int id);
  wxWeakRef<ombrix::MainFrame> frame_;
};

}  // namespace gui_utility
