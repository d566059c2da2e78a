#pragma once
// Development builds only: a window that lists the window tree around a
// target window (class, name, id, position, size, shown and enabled state),
// to find which control is which while building panels.

#include <wx/frame.h>
#include <wx/weakref.h>

class wxTreeCtrl;

namespace ombrix {

class WidgetInspector final : public wxFrame {
 public:
  // Lists the tree of `target`'s top-level window with `target` selected.
  // It belongs to that window and goes with it.
  explicit WidgetInspector(wxWindow* target);

  // Never what keeps the program running.
  bool ShouldPreventAppExit() const override { return false; }

  // Reads the tree again (windows come and go as panels are switched).
  void refresh();

 private:
  wxWeakRef<wxWindow> target_;
  wxTreeCtrl* tree_;
};

// Opens an inspector on `target` and shows it.
WidgetInspector* open_widget_inspector(wxWindow* target);

}  // namespace ombrix
