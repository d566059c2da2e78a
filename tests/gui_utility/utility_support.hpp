#pragma once
// What the utility-panel tests share: the ports declared to the program, a
// shown main window of the customer edition with a recording presenter, and
// switching the backend to one of the declared interfaces.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/panel_bench.hpp"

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

class UtilityBench : public PanelBench {
 protected:
  UtilityBench();

  // Rescans the Enttec and Vantrel kinds and switches to the entry of that
  // kind; waits until it is active.
  void select(bool vantrel);
};

}  // namespace gui_utility
