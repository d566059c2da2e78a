#pragma once
// The application object, the main loop that runs both the GUI events and
// the asynchronous tasks on the GUI thread, the splash screen, the hook that
// logs uncaught errors, and the start-up steps the program entry runs.

#include <wx/app.h>
#include <wx/gdicmn.h>

#include <exception>
#include <memory>
#include <string>

#include "header.hpp"
#include "OmbrixLib/logging_config.hpp"

class wxEventLoopBase;
class wxSplashScreen;

namespace ombrix {

class MainFrame;

// What one pass of the main loop needs from the toolkit. The real one wraps
// the GUI event loop; tests put in a scripted one.
class LoopPort {
 public:
  virtual ~LoopPort() = default;
  virtual bool pending() = 0;         // GUI events waiting to be dispatched
  virtual void dispatch() = 0;        // dispatch one of them
  virtual bool has_posted() = 0;      // posted events or deferred calls waiting
  virtual void process_posted() = 0;  // run them
  virtual void idle() = 0;            // idle processing, once
};

// The toolkit's event loop as a LoopPort.
class WxLoopPort final : public LoopPort {
 public:
  WxLoopPort(wxEventLoopBase& loop, wxApp& app) : loop_(loop), app_(app) {}
  bool pending() override;
  void dispatch() override;
  bool has_posted() override;
  void process_posted() override;
  void idle() override;

 private:
  wxEventLoopBase& loop_;
  wxApp& app_;
};

class OmbrixLoopApp : public wxApp {
 public:
  explicit OmbrixLoopApp(double sleep_duration = 0.005);

  bool OnInit() override;
  // Runs passes until `exiting` is set, then resets it and returns 0.
  int MainLoop() override;
  // The toolkit's request to leave the main loop (last frame gone); ignored
  // while no main loop runs.
  void ExitMainLoop() override;
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;

  // One pass: each pending GUI event followed by one step of the ready
  // tasks; `sleep_duration` of task time; posted events; idle processing
  // once when anything was dispatched.
  void run_pass(LoopPort& port);

  double sleep_duration() const { return sleep_duration_; }
  bool exiting() const { return exiting_; }
  bool ui_idle() const { return ui_idle_; }

  // Asks the running program to close its main window as if the user had
  // closed it. Safe to call from a signal handler.
  static void request_close();
  // Routes SIGTERM and SIGINT to request_close.
  static void install_close_signals();

 private:
  void handle_close_request_();

  double sleep_duration_;
  bool exiting_ = false;
  bool ui_idle_ = true;
  bool running_ = false;
};

// The application: edition, version, title and the main window.
class OmbrixApp {
 public:
  OmbrixApp(OmbrixLoopApp& app, BuildType build_type, std::string app_version, bool build_dev);

  void establish_backend_shared_resources();
  void setup_title();
  void setup_gui(OmbrixLoopApp& app);

  const std::string& title() const { return title_; }
  // Owned by the toolkit once shown; gone after the window is closed.
  MainFrame* frame() const { return frame_; }

 private:
  log::Logger logger_;
  BuildType build_type_;
  std::string app_version_;
  bool build_dev_;
  std::string title_ = "OmbrixTool";
  MainFrame* frame_ = nullptr;
};

// Text of the warning shown when the configuration does not validate.
inline constexpr const char* kSettingsCorruptedTitle = "Settings Corrupted";
inline constexpr const char* kSettingsCorruptedText =
    "App Config/Setting file is corrupted. Functionalities might be affected. "
    "Please reupload/reset the config file in setting panel.";

// Text of the refusal to start when no per-user folder is known.
inline constexpr const char* kNoUserFolderText =
    "OmbrixTool cannot start: none of APPDATA, XDG_CONFIG_HOME or HOME is set, so there is no folder of this "
    "user's own for the configuration. Set one of them and start the program again.";

// True when the program runs as an installed executable, false when it runs
// from a build folder of the source tree.
bool running_in_bundle();

// Logging set-up, the bundle line, then the application object; nothing
// (after an "Error" box) when there is no per-user folder.
std::unique_ptr<OmbrixApp> start(OmbrixLoopApp& app);

// Size at which a picture is shown as the splash on a display: bound by the
// display width for a wide picture, by its height otherwise, then 70 %.
wxSize compute_splash_size(const wxSize& picture, const wxSize& display);
// Shows "splash_screen_new" centred for 1 s without waiting for it.
wxSplashScreen* show_splash_screen();

// Logs an uncaught error at ERROR through the "logging_config" logger, in
// the multi-line trace form. `trace` may be empty; see last_throw_trace().
void log_exception(std::exception_ptr error, const std::string& trace = {});
// "{type}: {message}" of an error.
std::string describe_exception(std::exception_ptr error);
// The call stack at the most recent throw on this thread, one frame per
// line, outermost first; empty where the platform cannot tell.
std::string last_throw_trace();
// Makes log_exception the handler of errors nobody catches (terminate).
void install_exception_hook();

// Cancels the asynchronous tasks still pending when the main loop has ended.
void cancel_pending_tasks();

// How long the end of the program waits for worker threads that are still
// inside a device operation.
inline constexpr double kWorkerEndLimitS = 10.0;
// After the main loop: stops by force every worker thread still running and
// waits for it, because the process-wide objects the workers use (backend,
// discovery functions, interfaces) are destroyed once the program's entry
// returns. False, with an ERROR line per thread, when some are still running
// after `limit_s`: the program must then end without destroying anything.
bool end_worker_threads(double limit_s = kWorkerEndLimitS);

}  // namespace ombrix
