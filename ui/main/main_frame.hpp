#pragma once
// The program's only top-level window: the main pane on the left and the log
// view on the right of a movable sash, the menu bar of the running edition,
// the status bar with the help text of the highlighted menu item, and the
// exit procedure.

#include <wx/frame.h>

#include <memory>
#include <optional>
#include <string>

#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"
#include "header.hpp"

namespace ombrix {

class LoggingPanel;
class MainPane;
class MENU_ITEM_INFO;
class OmbrixBackend;
class ProportionalSplitter;
class WxTextCtrlHandler;

class MainFrame final : public wxFrame {
 public:
  // How long the GUI thread waits for the exit thread before the window goes.
  static constexpr double EXIT_WAIT_S = 1.0;

  MainFrame(const std::string& title, BuildType build_type, bool build_dev);
  ~MainFrame() override;

  // The exit procedure, for the close request and the Exit item: runs the
  // exit thread, waits for it at most 1 s, then destroys the window. The
  // close request is never vetoed.
  void on_exit(wxEvent& event);
  // Runs on the exit thread: closes the current panel, then stops every
  // other worker thread by force. The window waits, before its panels go,
  // until the first step is over; the second uses nothing of the window.
  void exit_routine();

  // Share of the width the main pane gets for a frame client width.
  static double split_proportion(int client_width);

  MainPane* main_pane() const { return main_pane_; }
  LoggingPanel* log_panel() const { return log_panel_; }
  ProportionalSplitter* splitter() const { return splitter_; }
  BuildType build_type() const { return build_type_; }
  // The exit thread, once the exit procedure has started.
  std::optional<OmbrixThread> exit_thread() const { return exit_thread_; }

 private:
  void split_();
  void build_menu_bar_();

  // How far the exit thread has got; shared with it, since it may run on
  // after the window.
  struct ExitProgress;

  log::Logger logger_;
  BuildType build_type_;
  bool build_dev_;
  std::optional<OmbrixThread> exit_thread_;
  OmbrixBackend* backend_ = nullptr;
  const MENU_ITEM_INFO& menu_items_;
  ProportionalSplitter* splitter_ = nullptr;
  LoggingPanel* log_panel_ = nullptr;
  MainPane* main_pane_ = nullptr;
  std::shared_ptr<WxTextCtrlHandler> log_handler_;
  bool exit_started_ = false;
  std::shared_ptr<ExitProgress> exit_progress_;
};

}  // namespace ombrix
