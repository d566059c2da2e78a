#pragma once
// The TB4400AA jig panel: a board with one fixture controller, partly judged
// by the operator, whom the jig asks through this panel's question box.

#include "ui/testjig/test_jig_base_panel.hpp"

namespace ombrix {

class TB4400aaPanel final : public TestJigBasePanel {
 public:
  static constexpr const char* TITLE = "Testing Board: TB4400AA PCB BOARD";

  explicit TB4400aaPanel(wxWindow* parent);

 protected:
  bool setup_prerequisite() override;
};

}  // namespace ombrix
