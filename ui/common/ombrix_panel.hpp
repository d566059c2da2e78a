#pragma once
// The base of every content panel of the main window: a scrollable panel
// with a title, a divider, a grid for the panel's own controls and an empty
// footer. The main pane calls open() before showing a panel and close(true)
// from its switch worker before replacing it.
//
// A concrete panel passes its TITLE and its class name (for its logger) to
// the constructor:
//
//   class FixtureListPane final : public OmbrixThreadPanel {
//    public:
//     static constexpr const char* TITLE = "Device Discovery";
//     explicit FixtureListPane(wxWindow* parent)
//         : OmbrixThreadPanel(parent, TITLE, "FixtureListPane") { ... }
//   };
//
// Teardown needs nothing from a concrete panel. Its workers (and those of
// the function modules built in it) run the panel's own code, so they must
// all have ended before any part of the panel is destroyed; a base-class
// destructor would run too late for that. The base therefore stops and
// joins every one of them when the window's destruction begins (the
// window-destroy event, which the toolkit sends before deleting a panel,
// whether the panel or its parent is being destroyed). What that asks of a
// panel is only what the toolkit asks anyway:
// - destroy a panel with Destroy() or through its parent, never `delete`;
// - post from workers with the panel's own CallAfter (posted calls go with
//   the panel), never wxTheApp->CallAfter capturing `this`;
// - a worker's wait for the GUI thread is a stop point (Dlg boxes are), so
//   the forced stop can end it while the GUI thread tears the panel down.
#include <wx/colour.h>
#include <wx/gbsizer.h>
#include <wx/scrolwin.h>

#include <memory>
#include <string>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"

class wxWindowDestroyEvent;

namespace ombrix {

class ConfigReader;
class Network;
class OmbrixBackend;

class OmbrixPanel : public wxScrolled<wxPanel> {
 public:
  static constexpr const char* TITLE = "Ombrix Panel";
  static const wxColour HIGHLIGHT_COLOR;

  OmbrixPanel(wxWindow* parent, const std::string& title = TITLE, const std::string& logger_name = "OmbrixPanel");
  ~OmbrixPanel() override;

  // GUI thread, just before the panel is shown; false keeps it hidden.
  virtual bool open() { return true; }
  // From the main pane's switch worker (block true) or the exit thread;
  // false refuses the switch.
  virtual bool close(bool block = false) {
    (void)block;
    return true;
  }

  const std::string& title() const { return title_; }

  // Moves the main cursor down by `skip_row` rows to column `col` and places
  // the item there.
  void add_main_widget_next_row(wxWindow* widget, int col = 0, int skip_row = 1, int alignment = wxALIGN_LEFT);
  void add_main_widget_next_row(wxSizer* widget, int col = 0, int skip_row = 1, int alignment = wxALIGN_LEFT);
  // Moves the content cursor down by `skip_row` rows to column `col` and
  // places the item there with `span`. The first call places at row 0.
  void add_content_widget_next_row(wxWindow* widget, int col = 0, int skip_row = 1, int alignment = wxALIGN_LEFT,
                                   wxGBSpan span = wxGBSpan(1, 1));
  void add_content_widget_next_row(wxSizer* widget, int col = 0, int skip_row = 1, int alignment = wxALIGN_LEFT,
                                   wxGBSpan span = wxGBSpan(1, 1));
  // Moves the content cursor right by `skip_col` columns in the same row and
  // places the item there with `span`.
  void add_content_widget_next_col(wxWindow* widget, int skip_col = 1, int alignment = wxALIGN_CENTER_VERTICAL,
                                   wxGBSpan span = wxGBSpan(1, 1));
  void add_content_widget_next_col(wxSizer* widget, int skip_col = 1, int alignment = wxALIGN_CENTER_VERTICAL,
                                   wxGBSpan span = wxGBSpan(1, 1));

  wxGridBagSizer* main_grid() const { return main_grid_; }
  wxGridBagSizer* content_grid() const { return content_grid_; }
  wxGBPosition main_cursor() const { return {main_row_, main_col_}; }
  wxGBPosition content_cursor() const { return {content_row_, content_col_}; }
  wxWindow* title_text() const { return title_text_; }

  // The controllers torn down with this panel: its own, when it is a thread
  // panel, and those of the function modules built in it (they join by
  // themselves). Anything else that runs workers on the panel's behalf may
  // be adopted here too.
  ThreadCtrlGroup& thread_ctrls() { return thread_ctrls_; }

  // The panel that `window` belongs to (itself or its nearest ancestor
  // panel), or null.
  static OmbrixPanel* of(wxWindow* window);

 protected:
  // The selected interface, looked up on every use.
  std::shared_ptr<Network> _network() const;
  ConfigReader& _config_reader() const;

  // A child taking the focus must not scroll the panel to it.
  bool ShouldScrollToChildOnFocus(wxWindow*) override { return false; }

  wxWindow* parent_;
  log::Logger logger;
  OmbrixBackend& backend;
  Dlg dlg;

 private:
  void on_destroy_(wxWindowDestroyEvent& event);

  template <class Item>
  void add_main_(Item* item, int col, int skip_row, int alignment);
  template <class Item>
  void add_content_(Item* item, int col, int skip_row, int alignment, wxGBSpan span);
  template <class Item>
  void add_content_col_(Item* item, int skip_col, int alignment, wxGBSpan span);

  std::string title_;
  wxGridBagSizer* main_grid_;
  wxGridBagSizer* content_grid_;
  wxWindow* title_text_ = nullptr;
  int main_row_ = 0, main_col_ = 0;
  int content_row_ = -1, content_col_ = -1;
  ThreadCtrlGroup thread_ctrls_;
};

// A panel that runs its long operations on a worker thread; closing it stops
// the worker and never refuses.
class OmbrixThreadPanel : public OmbrixPanel, public ThreadCtrl {
 public:
  OmbrixThreadPanel(wxWindow* parent, const std::string& title = TITLE,
                    const std::string& logger_name = "OmbrixThreadPanel");

  bool close(bool block = false) override;
  // The whole panel is disabled while the stop runs.
  void stop_thread_routine() override;
};

}  // namespace ombrix
