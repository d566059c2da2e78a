#pragma once
// Development builds only: a window that lists the window tree around a
// target window (class, name, id, position, size, shown and enabled state),
// to find which control is which while building panels.

#include <wx/frame.h>
#include <wx/weakref.h>

class wxTreeCtrl;

namespace ombrix {

class WindowTreeView final : public wxFrame {
 public:
  // Lists the tree of `target`'s top-level window with `target` selected.
  // It belongs to that window and goes with it.
  explicit WindowTreeView(wxWindow* target);

  // Never what keeps the program running.
  bool ShouldPreventAppExit() const override { return false; }

  // Reads the tree again (windows come and go as panels are switched).
  void refresh();

 private:
  wxWeakRef<wxWindow> target_;
  wxTreeCtrl* tree_;
};

// Opens a window-tree view on `target` and shows it.
WindowTreeView* open_window_tree_view(wxWindow* target);

}  // namespace ombrix
