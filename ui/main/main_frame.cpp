#include "ui/main/main_frame.hpp"

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/logging_panel.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/common/pictures.hpp"
#include "ui/common/proportional_splitter.hpp"
#include "ui/common/sizes.hpp"
#include "ui/common/wx_dlg_presenter.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/main/window_tree_view.hpp"

namespace ombrix {
namespace {
// Runs before the window itself is created, so that an error anywhere in the
// construction already reaches the log, and boxes have their presenter.
wxFrame* first_step() {
  install_exception_hook();
  install_wx_dlg_presenter();
  return nullptr;
}
}  // namespace

struct MainFrame::ExitProgress {
  std::mutex m;
  std::condition_variable cv;
  bool panel_closed = false;

  void mark_panel_closed() {
    {
      std::lock_guard lk(m);
      panel_closed = true;
    }
    cv.notify_all();
  }
  void wait_panel_closed() {
    std::unique_lock lk(m);
    cv.wait(lk, [this] { return panel_closed; });
  }
};

MainFrame::MainFrame(const std::string& title, BuildType build_type, bool build_dev)
    : wxFrame(first_step(), wxID_ANY, wxString::FromUTF8(title)),
      logger_(log::get("MainFrame")),
      build_type_(build_type),
      build_dev_(build_dev),
      menu_items_(MENU_ITEM_INFO::get()) {
  SetIcon(app_icon());
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_exit, this);

  SetSize(MainPanelSize::DEFAULT_APP_RESOLUTION);
  Maximize(true);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

  // First use of the backend: the interface list starts as the null entry
  // and the configuration is loaded here.
  backend_ = &OmbrixBackend::instance();
  CreateStatusBar();

  split_();
  log_handler_ = log_panel_->attach_handler(spdlog::level::info);
  build_menu_bar_();

  if (build_dev_) {
    wxPoint pointer;
    wxWindow* target = wxFindWindowAtPointer(pointer);
    open_window_tree_view(target ? target : this);
  }
}

MainFrame::~MainFrame() {
  // The exit thread may still be closing the current panel when the 1 s
  // wait is over; the panels go right after this body, so it ends first.
  if (exit_progress_) exit_progress_->wait_panel_closed();
  // Records logged after the window has gone have no view to land in.
  if (log_handler_) log::remove_sink(log_handler_);
}

double MainFrame::split_proportion(int client_width) {
  if (client_width > MainPanelSize::MIN_PROPORTIONAL_PANEL_FRAME_WIDTH) return 0.8;
  if (client_width <= 0) return 0.9;
  return std::min(static_cast<double>(MainPanelSize::MAIN_PANEL.GetWidth()) / client_width, 0.9);
}

void MainFrame::split_() {
  const int width = GetClientSize().GetWidth();
  splitter_ = new ProportionalSplitter(this, wxID_ANY, split_proportion(width));
  log_panel_ = new LoggingPanel(splitter_);
  main_pane_ = new MainPane(splitter_, build_type_, build_dev_);
  splitter_->SplitVertically(main_pane_, log_panel_);
}

void MainFrame::build_menu_bar_() {
  auto* bar = new wxMenuBar();
  for (const auto& layout : menu_bar_layout(build_type_)) {
    auto* menu = new wxMenu();
    for (const auto& item : layout.items) {
      if (!item) {
        menu->AppendSeparator();
        continue;
      }
      menu->Append(item->id, wxString::FromUTF8(item->label), wxString::FromUTF8(item->help));
    }
    bar->Append(menu, wxString::FromUTF8(layout.label));
  }
  SetMenuBar(bar);

  // Ids of items another edition offers are bound too; they never fire.
  for (int id : menu_items_.get_all_ids()) {
    if (id == menu_items_.ID_EXIT) {
      Bind(wxEVT_MENU, &MainFrame::on_exit, this, id);
    } else {
      Bind(wxEVT_MENU, &MainPane::switch_panel, main_pane_, id);
    }
  }
}

void MainFrame::on_exit(wxEvent& event) {
  if (exit_started_) return;  // a second request while the first is under way
  // A panel in the middle of something that must not be cut (a firmware
  // update) keeps the program open, or asks first.
  auto* close = dynamic_cast<wxCloseEvent*>(&event);
  const bool can_refuse = !close || close->CanVeto();
  if (OmbrixPanel* panel = main_pane_->current_panel(); can_refuse && panel && !panel->confirm_exit()) {
    logger_->info("Exit refused by {}", panel->title());
    if (close) close->Veto();
    return;
  }
  exit_started_ = true;
  try {
    logger_->info("Exit App Button Pressed");
    logger_->info("Exiting App");
    logger_->info("{}", std::string(100, '#'));
    logger_->info("\n\n");

    exit_progress_ = std::make_shared<ExitProgress>();
    OmbrixThread exit_thread([this] { exit_routine(); }, "ExitThread");
    exit_thread_ = exit_thread;
    exit_thread.start();
    // The window goes after 1 s whatever the exit thread is still doing.
    exit_thread.join(EXIT_WAIT_S);

    CallAfter([this] {
      // Busy windows of tasks still running would keep the program alive
      // after its last frame; with the window gone, boxes only reach the log.
      uninstall_wx_dlg_presenter();
      Destroy();
    });
  } catch (const std::exception& e) {
    logger_->error("Error while exiting the application: {}\n{}", e.what(), last_throw_trace());
    // An exit thread that never ran will not say it is done.
    if (exit_progress_ && !(exit_thread_ && exit_thread_->is_alive())) exit_progress_->mark_panel_closed();
    uninstall_wx_dlg_presenter();
    Destroy();
  }
}

void MainFrame::exit_routine() {
  // The window may be gone before this ends (the GUI thread waits 1 s at
  // most), so nothing of it is touched after the panel's close.
  log::Logger logger = logger_;
  std::shared_ptr<ExitProgress> progress = exit_progress_;
  logger->debug("Exit routine Started");
  {
    // Whatever ends the close, the window must not wait for it forever.
    struct Closed {
      ExitProgress& progress;
      ~Closed() { progress.mark_panel_closed(); }
    } closed{*progress};
    if (OmbrixPanel* panel = main_pane_->current_panel()) {
      panel->close(true);
      logger->debug("Closing  main panel");
    }
  }

  const auto self = OmbrixThread::current();
  for (auto& thread : OmbrixThread::live_threads()) {
    if (self && thread == *self) continue;
    logger->debug("Terminating {}", thread.name());
    thread.terminate();
  }
}

}  // namespace ombrix
