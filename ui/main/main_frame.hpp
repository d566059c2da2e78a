#pragma once
// The program's only top-level window.

#include <wx/frame.h>

#include <atomic>
#include <string>

#include "header.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class MainPane;
class OmbrixBackend;

class MainFrame final : public wxFrame {
 public:
  MainFrame(const std::string& title, BuildType build_type, bool build_dev);

  // The exit procedure: never vetoes; the frame is gone within about 1 s.
  void on_exit(wxCloseEvent& event);
  // Runs on the exit thread.
  void exit_routine();

  MainPane* main_pane() const { return main_pane_; }

 private:
  log::Logger logger_;
  BuildType build_type_;
  bool build_dev_;
  OmbrixBackend* backend_ = nullptr;
  MainPane* main_pane_ = nullptr;
  bool exit_started_ = false;
};

}  // namespace ombrix
