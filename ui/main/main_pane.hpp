#pragma once
// The left side of the main window: the backend strip on top of the one
// content panel that is shown.
//
// Choosing a menu item switches panels: the panel is built on first use and
// cached for the life of the window; the current panel is closed on a
// switch worker (its close may wait for its own workers to stop) and the new
// one is opened back on the GUI thread. One switch runs at a time; a panel
// that refuses to close stays where it is.

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"
#include "header.hpp"
#include "ui/main/backend_panel.hpp"
#include "ui/main/panel_map.hpp"

namespace ombrix {

class OmbrixPanel;

class MainPane final : public wxPanel {
 public:
  // A development build shows the Device List panel at once.
  MainPane(wxWindow* parent, BuildType build_type, bool build_dev = false);
  ~MainPane() override;

  // Menu handler: switches to the panel of the event's id (GUI thread).
  void switch_panel(wxCommandEvent& event);
  void switch_to_panel(int id);

  const PanelMap& get_panel_mapping() const { return panel_map_; }
  // Adds or replaces the entry of `id`; a panel already built for it stays.
  void register_panel(int id, PanelMapping mapping);

  WxBackendPanel* backend_panel() const { return backend_panel_; }
  BuildType build_type() const { return build_type_; }

  // Any thread.
  std::optional<int> current_panel_id() const;
  OmbrixPanel* current_panel() const;
  std::optional<OmbrixThread> last_switch_thread() const;
  // The panel built for `id`, or null (GUI thread).
  OmbrixPanel* cached_panel(int id) const;

 private:
  // What the switch worker shares with the pane; it outlives the pane, so a
  // worker still running when the window goes finds the pane gone instead
  // of touching freed memory.
  struct SwitchState;

  using PaneCall = std::function<void(MainPane&)>;

  static void run_switch_(const std::shared_ptr<SwitchState>& state, int id, OmbrixPanel* next);
  // The switch worker's window operations: on the GUI thread, waited for
  // (false when the pane is gone) or merely posted.
  static bool run_on_gui_and_wait_(const std::shared_ptr<SwitchState>& state, PaneCall fn);
  static void post_to_gui_(const std::shared_ptr<SwitchState>& state, PaneCall fn);
  // GUI thread: the deferred open() of the panel that is current by then.
  bool open_current_panel_();

  log::Logger logger_;
  BuildType build_type_;
  wxBoxSizer* sizer_;
  WxBackendPanel* backend_panel_;
  PanelMap panel_map_;
  std::map<int, OmbrixPanel*> panel_cache_;
  std::shared_ptr<SwitchState> state_;
  // A while after a switch, once the new panel has read what it shows, the
  // heap the previous one freed goes back to the system.
  wxTimer trim_timer_;
};

}  // namespace ombrix
