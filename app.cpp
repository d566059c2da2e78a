#include "app.hpp"

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>
#include <wx/toplevel.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "OmbrixLib/app_utility.hpp"
#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/ombrix_backend.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"
#include "platform/app_data.hpp"
#include "ui/common/pictures.hpp"
#include "ui/main/main_frame.hpp"

#include "ui/common/throw_trace.hpp"

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <execinfo.h>
#define OMBRIX_THROW_TRACE 1
#endif

namespace ombrix {

// ---------------------------------------------------------------------------
// Uncaught errors
// ---------------------------------------------------------------------------

#if OMBRIX_THROW_TRACE
namespace {
std::string demangle(const char* mangled) {
  int status = 0;
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = (status == 0 && out) ? out : mangled;
  std::free(out);
  return s;
}

// "binary(symbol+0x1f) [0x...]" → "symbol+0x1f (binary)" with the symbol demangled.
std::string pretty_frame(const char* raw) {
  std::string s(raw);
  auto open = s.find('(');
  auto close = s.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return s;
  auto plus = s.find('+', open);
  if (plus > close) plus = close;
  std::string binary = std::filesystem::path(s.substr(0, open)).filename().string();
  std::string offset = s.substr(plus, close - plus);
  std::string symbol = s.substr(open + 1, plus - open - 1);
  return (symbol.empty() ? std::string("??") : demangle(symbol.c_str())) + offset + " (" + binary + ")";
}
}  // namespace
#endif

std::string last_throw_trace() {
#if OMBRIX_THROW_TRACE
  void* frames[64];
  int count = last_throw_frames(frames, 64);
  if (count <= 1) return {};
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return {};
  std::string out;
  // Outermost call first, as a trace reads from the top; frame 0 is the recorder itself.
  for (int i = count - 1; i >= 1; --i) out += "  " + pretty_frame(symbols[i]) + "\n";
  std::free(symbols);
  return out;
#else
  return {};
#endif
}

std::string describe_exception(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
#if OMBRIX_THROW_TRACE
    return demangle(typeid(e).name()) + ": " + e.what();
#else
    return std::string(typeid(e).name()) + ": " + e.what();
#endif
  } catch (const ForcedStop&) {
    return "ombrix::ForcedStop: forced stop";
  } catch (...) {
#if OMBRIX_THROW_TRACE
    if (auto* t = abi::__cxa_current_exception_type()) return demangle(t->name()) + ": unknown error";
#endif
    return "unknown error";
  }
}

void log_exception(std::exception_ptr error, const std::string& trace) {
  std::string text = "Traceback (most recent call last):\n";
  text += trace.empty() ? "  (no trace available)\n" : trace;
  text += describe_exception(error);
  log::get("logging_config")->error("{}", text);
}

namespace {
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  if (auto e = std::current_exception()) log_exception(e, last_throw_trace());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}
}  // namespace

void install_exception_hook() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  g_previous_terminate = std::set_terminate(on_terminate);
}

// ---------------------------------------------------------------------------
// Main loop
// ---------------------------------------------------------------------------

bool WxLoopPort::pending() { return loop_.Pending(); }
void WxLoopPort::dispatch() { loop_.Dispatch(); }
bool WxLoopPort::has_posted() { return app_.HasPendingEvents(); }
void WxLoopPort::process_posted() { app_.ProcessPendingEvents(); }
void WxLoopPort::idle() { loop_.ProcessIdle(); }

namespace {
volatile std::sig_atomic_t g_close_requested = 0;

extern "C" void on_close_signal(int) { g_close_requested = 1; }

void report_loop_error(const char* what) {
  std::fprintf(stdout, "=== Error detected in MainLoop: %s\n", what);
  std::fflush(stdout);
}

// Runs one piece of the pass; an error is reported and the loop goes on.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    report_loop_error(e.what());
  } catch (const ForcedStop&) {
    throw;
  } catch (...) {
    report_loop_error("unknown error");
  }
}

// Posted events and idle handlers are GUI handlers too: what escapes them
// goes to the uncaught-error hook, as for dispatched events.
template <class F>
void guarded_handlers(wxApp& app, F&& f) {
  try {
    f();
  } catch (const ForcedStop&) {
    throw;
  } catch (...) {
    app.OnExceptionInMainLoop();
  }
}

asio::io_context& ready_io() {
  auto& io = main_io();
  if (io.stopped()) io.restart();
  return io;
}
}  // namespace

OmbrixLoopApp::OmbrixLoopApp(double sleep_duration) : sleep_duration_(sleep_duration) {
  SetExitOnFrameDelete(true);
  // The loop must outlive everything that keeps tasks on it (the backend is
  // a process-wide instance made later), so it is made first.
  main_io();
}

bool OmbrixLoopApp::OnInit() {
  wxInitAllImageHandlers();
  return true;
}

void OmbrixLoopApp::request_close() { g_close_requested = 1; }

void OmbrixLoopApp::install_close_signals() {
  std::signal(SIGTERM, on_close_signal);
  std::signal(SIGINT, on_close_signal);
}

void OmbrixLoopApp::handle_close_request_() {
  if (!g_close_requested) return;
  g_close_requested = 0;
  if (wxWindow* top = GetTopWindow(); top && !top->IsBeingDeleted()) {
    top->Close(true);
  } else {
    exiting_ = true;
  }
}

void OmbrixLoopApp::run_pass(LoopPort& port) {
  while (port.pending()) {
    guarded([&] { port.dispatch(); });
    // One step of whatever task is ready, so a burst of GUI events cannot
    // starve the tasks.
    guarded([] { ready_io().poll_one(); });
    ui_idle_ = false;
  }
  // Task time; the GUI waits.
  guarded([&] {
    ready_io().run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(sleep_duration_)));
  });
  // Deferred calls from workers count as dispatched events: they may leave
  // windows to delete, which happens in idle processing.
  if (port.has_posted()) ui_idle_ = false;
  guarded_handlers(*this, [&] { port.process_posted(); });
  if (!ui_idle_) {
    guarded_handlers(*this, [&] { port.idle(); });
    ui_idle_ = true;
  }
}

int OmbrixLoopApp::MainLoop() {
  wxGUIEventLoop loop;
  wxEventLoopBase* previous_main = m_mainLoop;
  m_mainLoop = &loop;
  {
    wxEventLoopActivator activate(&loop);
    WxLoopPort port(loop, *this);
    running_ = true;
    while (!exiting_) {
      run_pass(port);
      handle_close_request_();
    }
  }
  running_ = false;
  m_mainLoop = previous_main;
  exiting_ = false;
  return 0;
}

void OmbrixLoopApp::ExitMainLoop() {
  // As with the toolkit's own loop, a request made while no main loop runs
  // (a window deleted before or after it) is not kept for the next run.
  if (running_) exiting_ = true;
}

bool OmbrixLoopApp::OnExceptionInMainLoop() {
  log_exception(std::current_exception(), last_throw_trace());
  return true;  // the handler's work is lost; the program goes on
}

void OmbrixLoopApp::OnUnhandledException() { log_exception(std::current_exception(), last_throw_trace()); }

void cancel_pending_tasks() {
  // Each pending task gets its cancellation and may clean up; then nothing runs any more.
  cancel_all_tasks();
  main_io().stop();
}

bool end_worker_threads(double limit_s) {
  auto left = OmbrixThread::end_all(limit_s);
  auto logger = log::get("app");
  for (const auto& t : left) logger->error("{} did not end; leaving without tearing anything down", t.name());
  return left.empty();
}

// ---------------------------------------------------------------------------
// Splash
// ---------------------------------------------------------------------------

wxSize compute_splash_size(const wxSize& picture, const wxSize& display) {
  const double aspect = static_cast<double>(picture.GetWidth()) / picture.GetHeight();
  double width = 0, height = 0;
  if (aspect > 1) {
    width = std::min(display.GetWidth(), picture.GetWidth());
    height = width / aspect;
  } else {
    height = std::min(display.GetHeight(), picture.GetHeight());
    width = height * aspect;
  }
  return {static_cast<int>(width * 0.7), static_cast<int>(height * 0.7)};
}

wxSplashScreen* show_splash_screen() {
  const wxImage picture = picture_image_uncached("splash_screen_new");
  wxSize display = wxDisplay(0u).GetGeometry().GetSize();
  wxSize size = compute_splash_size(picture.GetSize(), display);
  wxBitmap bitmap(picture.Scale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_HIGH));
  return new wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 1000, nullptr, wxID_ANY);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

bool running_in_bundle() {
  // A build folder of the source tree carries CMake's cache beside the executable.
  std::error_code ec;
  return !std::filesystem::exists(platform::executable_folder() / "CMakeCache.txt", ec);
}

std::unique_ptr<OmbrixApp> start(OmbrixLoopApp& app) {
  log::setup_logging();
  auto logger = log::get("app");
  if (running_in_bundle()) {
    logger->info("running in a bundle");
  } else {
    logger->info("running from a development tree: {}", platform::executable_folder().string());
  }
  if (platform::user_app_data_folder().empty()) {
    logger->error("{}", kNoUserFolderText);
    wxMessageBox(kNoUserFolderText, "Error", wxOK | wxICON_ERROR);
    return nullptr;
  }
  return std::make_unique<OmbrixApp>(app, AppConfig::get_build(), AppConfig::get_version(), AppConfig::is_dev());
}

OmbrixApp::OmbrixApp(OmbrixLoopApp& app, BuildType build_type, std::string app_version, bool build_dev)
    : logger_(log::get("OmbrixApp")),
      build_type_(build_type),
      app_version_(std::move(app_version)),
      build_dev_(build_dev) {
  establish_backend_shared_resources();
  setup_gui(app);
}

void OmbrixApp::establish_backend_shared_resources() {
  app_utils.customer_app_version = build_type_ == BuildType::CUSTOMER;
}

void OmbrixApp::setup_title() {
  title_ = make_title(build_type_, app_version_);
  logger_->info("{}", title_);
}

void OmbrixApp::setup_gui(OmbrixLoopApp& app) {
  setup_title();
  frame_ = new MainFrame(title_, build_type_, build_dev_);
  app.SetTopWindow(frame_);
  frame_->Show(true);

  if (!OmbrixBackend::instance().config_reader().validate_all_app_config()) {
    Dlg(frame_).showmsgbox(kSettingsCorruptedTitle, kSettingsCorruptedText, DlgIcon::Warning);
  }
  OmbrixBackend::instance().run();
  logger_->info("Searching for all connected interfaces completed");
}

}  // namespace ombrix
