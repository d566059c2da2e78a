#pragma once
// The base of every content panel of the main window: a scrollable panel
// with a title, a divider, a grid for the panel's own controls and an empty
// footer. The main pane calls open() before showing a panel and close(true)
// from its switch worker before replacing it.
//
// A concrete panel passes its TITLE and its class name (for its logger) to
// the constructor:
//
//   class FixtureListPane final : public OmbrixPanel {
//    public:
//     static constexpr const char* TITLE = "Device Discovery";
//     explicit FixtureListPane(wxWindow* parent)
//         : OmbrixPanel(parent, TITLE, "FixtureListPane") { ... }
//   };
//
// Line work. A panel has no threading code: everything it and its modules
// send goes through line() (function_library/basic_func/panel_line.hpp),
// and every way back to the GUI thread is line().on_gui(). A read in
// progress is abandoned when the panel is left; a write in progress is
// finished first, with the status bar saying what is being finished. The
// example panel in tests/gui_dmx/example_panel_test.cpp shows a whole
// panel built this way: a button that reads a value and a Set that writes
// one.
//
// Teardown needs nothing from a concrete panel. Its workers run the panel's
// own code, so they must all have ended before any part of the panel is
// destroyed; a base-class destructor would run too late for that. The base
// therefore ends and joins them when the window's destruction begins (the
// window-destroy event, which the toolkit sends before deleting a panel,
// whether the panel or its parent is being destroyed). A panel is destroyed
// with Destroy() or through its parent, never `delete`.
#include <wx/colour.h>
#include <wx/gbsizer.h>
#include <wx/scrolwin.h>

#include <memory>
#include <string>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/panel_line.hpp"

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
  // The line takes work again, then the panel's on_open() runs.
  bool open();
  // From the main pane's switch worker or the exit thread (never the GUI
  // thread: it waits for a write in progress). Leaves the line (see the
  // top), then runs on_close(). `block` is kept for callers; the wait is
  // always bounded by the write's retries.
  bool close(bool block = true);
  // GUI thread, when the program is asked to end: whether this panel lets
  // it (may_close(), which may ask the user). A yes is not asked again by
  // the close that follows.
  bool confirm_exit();

  // The panel's line work: the one way to reach the line and come back.
  PanelLine& line() { return line_; }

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


  // The panel that `window` belongs to (itself or its nearest ancestor
  // panel), or null.
  static OmbrixPanel* of(wxWindow* window);

 protected:
  // GUI thread, from open(): fill the panel; false keeps it hidden.
  virtual bool on_open() { return true; }
  // First thing in close(); false refuses the switch and leaves the line
  // as it is.
  virtual bool may_close(bool block) {
    (void)block;
    return true;
  }
  // On the closing thread once the line is quiet: controls back to idle
  // (through line().on_gui()).
  virtual void on_close() {}
  // The last write the line takes when the panel is left: undo what the
  // panel turned on (identify). Empty for nothing.
  virtual PanelLine::Work farewell() { return {}; }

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
  void show_status_(const std::string& text);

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
  PanelLine line_;
  bool exit_confirmed_ = false;
};

}  // namespace ombrix
