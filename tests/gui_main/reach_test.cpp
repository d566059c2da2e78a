// Every control of every panel can be reached on a 1280x800 screen: the
// panel scrolls far enough to bring each one into view.

#include <gtest/gtest.h>
#include <wx/control.h>

#include <string>
#include <vector>

#include "tests/gui_main/gui_main_support.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/main/panel_map.hpp"

using namespace ombrix;

namespace {

void controls_of(wxWindow* w, std::vector<wxControl*>& out) {
  for (wxWindow* child : w->GetChildren()) {
    if (!child->IsShown()) continue;
    if (auto* c = dynamic_cast<wxControl*>(child)) out.push_back(c);
    controls_of(child, out);
  }
}

// Scrolls `panel` so that `c` comes as far into view as it can; true when
// its top-left corner and, where the control fits, all of it is inside the
// panel's visible area.
bool scroll_into_view(OmbrixPanel* panel, wxControl* c) {
  int ppu_x = 1, ppu_y = 1;
  panel->GetScrollPixelsPerUnit(&ppu_x, &ppu_y);
  const wxPoint at = panel->CalcUnscrolledPosition(panel->ScreenToClient(c->GetScreenPosition()));
  panel->Scroll(ppu_x > 0 ? at.x / ppu_x : 0, ppu_y > 0 ? at.y / ppu_y : 0);
  gui_main::pump();
  const wxRect visible(panel->GetScreenPosition(), panel->GetClientSize());
  const wxRect rect = c->GetScreenRect();
  if (!visible.Contains(rect.GetTopLeft())) return false;
  const bool fits = rect.width <= visible.width && rect.height <= visible.height;
  return !fits || visible.Contains(rect);
}

}  // namespace

TEST(PanelReach, EveryControlScrollsIntoViewAt1280x800) {
  gui_main::FrameUnderTest frame(BuildType::ENGINEERING);
  frame->Maximize(false);
  frame->SetSize(0, 0, 1280, 800);
  gui_main::pump();
  MainPane* pane = frame->main_pane();
  for (const auto& [id, mapping] : default_panel_mapping()) {
    SCOPED_TRACE(mapping.class_name);
    ASSERT_TRUE(frame->ProcessCommand(id));
    ASSERT_TRUE(gui_main::pump_until([&] {
      auto* p = pane->cached_panel(id);
      return p && pane->current_panel() == p && p->IsShown();
    }));
    auto* panel = pane->cached_panel(id);
    gui_main::pump();
    std::vector<wxControl*> controls;
    controls_of(panel, controls);
    ASSERT_FALSE(controls.empty());
    for (wxControl* c : controls) {
      EXPECT_TRUE(scroll_into_view(panel, c))
          << c->GetClassInfo()->GetClassName() << " \"" << c->GetLabel().utf8_string() << "\" at "
          << c->GetScreenRect().GetTopLeft().x << "," << c->GetScreenRect().GetTopLeft().y << " in a panel of "
          << panel->GetClientSize().x << "x" << panel->GetClientSize().y;
    }
    panel->Scroll(0, 0);
  }
}
