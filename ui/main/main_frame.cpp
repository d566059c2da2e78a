#include "ui/main/main_frame.hpp"

#include <wx/settings.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/pictures.hpp"
#include "ui/common/sizes.hpp"
#include "ui/common/wx_dlg_presenter.hpp"
#include "ui/main/main_pane.hpp"

namespace ombrix {
namespace {
// Runs before the window itself is created, so that an error anywhere in the
// construction already reaches the log, and boxes have their presenter.
wxFrame* first_step(MainFrame*) {
  install_exception_hook();
  install_wx_dlg_presenter();
  return nullptr;
}
}  // namespace

MainFrame::MainFrame(const std::string& title, BuildType build_type, bool build_dev)
    : wxFrame(first_step(this), wxID_ANY, wxString::FromUTF8(title)),
      logger_(log::get("MainFrame")),
      build_type_(build_type),
      build_dev_(build_dev) {
  SetIcon(app_icon());
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_exit, this);

  SetSize(MainPanelSize::DEFAULT_APP_RESOLUTION);
  Maximize(true);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

  backend_ = &OmbrixBackend::instance();
  CreateStatusBar();

  main_pane_ = new MainPane(this, build_type_);
}

void MainFrame::on_exit(wxCloseEvent&) {
  if (exit_started_) return;  // a second close while the first is under way
  exit_started_ = true;
  try {
    logger_->info("Exit App Button Pressed");
    logger_->info("Exiting App");
    logger_->info("{}", std::string(100, '#'));
    logger_->info("\n\n");

    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread exit_thread([this, done] {
      exit_routine();
      done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      exit_thread.join();
    } else {
      exit_thread.detach();  // it must not hold the window open
    }
    CallAfter([this] {
      // Busy windows of tasks still running would keep the program alive
      // after its last frame; with the window gone, boxes only reach the log.
      uninstall_wx_dlg_presenter();
      Destroy();
    });
  } catch (const std::exception& e) {
    logger_->error("Error while exiting the application: {}\n{}", e.what(), last_throw_trace());
    uninstall_wx_dlg_presenter();
    Destroy();
  }
}

void MainFrame::exit_routine() { logger_->debug("Exit routine Started"); }

}  // namespace ombrix
