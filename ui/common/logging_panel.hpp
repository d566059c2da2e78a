#pragma once
// The log view on the right of the main window, and the log output that
// fills it: INFO and above, message text only, ERROR red and WARNING blue.
// The view empties itself on every message about a panel switch or clear.

#include <wx/panel.h>
#include <wx/textctrl.h>

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace ombrix {

class WxTextCtrlHandler final : public spdlog::sinks::base_sink<std::mutex>,
                                public std::enable_shared_from_this<WxTextCtrlHandler> {
 public:
  // GUI thread.
  explicit WxTextCtrlHandler(wxTextCtrl* text_ctrl);

  // GUI thread: appends every record that has arrived, in the order logged.
  // Records never touch the view on the thread that logs them: they queue
  // here and are drained on the GUI thread, so lines from workers and from
  // the GUI thread keep one order.
  void drain();

  static bool clears_view(std::string_view message);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
  };
  struct ViewState {
    std::atomic<bool> alive{true};
  };

  void post_drain_();
  static void report_error_(const std::string& error);

  wxTextCtrl* text_ctrl_;
  std::shared_ptr<ViewState> view_;
  std::mutex queue_mutex_;
  std::deque<Line> queue_;
  bool drain_posted_ = false;
};

class LoggingPanel final : public wxPanel {
 public:
  explicit LoggingPanel(wxWindow* parent);

  // Makes a handler on the view and adds it to every logger at `level`.
  std::shared_ptr<WxTextCtrlHandler> attach_handler(spdlog::level::level_enum level = spdlog::level::info);

  // The log view: multi-line, read-only, rich text, sunken border.
  wxTextCtrl* TextCtrl;
};

}  // namespace ombrix
