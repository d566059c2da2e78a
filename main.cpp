// Program entry, built once per edition.

#include <wx/init.h>

#include <cstdlib>
#include <memory>

#include "app.hpp"
#include "header.hpp"
#include "ui/common/wx_dlg_presenter.hpp"

#if defined(OMBRIX_EDITION_MANUFACTURING)
constexpr ombrix::BuildType kEdition = ombrix::BuildType::MANUFACTURING;
#elif defined(OMBRIX_EDITION_ENGINEERING)
constexpr ombrix::BuildType kEdition = ombrix::BuildType::ENGINEERING;
#else
constexpr ombrix::BuildType kEdition = ombrix::BuildType::CUSTOMER;
#endif

int main(int argc, char** argv) {
  ombrix::AppConfig::set_build(kEdition);
  int status = 0;
  try {
    auto* app = new ombrix::OmbrixLoopApp(0.005);
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 0;
    if (app->CallOnInit()) {
      ombrix::OmbrixLoopApp::install_close_signals();
      if (!ombrix::AppConfig::is_dev()) ombrix::show_splash_screen();
      auto ombrix_app = ombrix::start(*app);
      if (ombrix_app) {
        // Synchronous code may wait for a task on the same loop
        // (run_until_complete), so the loop is re-entrant from here on.
        app->MainLoop();
        ombrix::cancel_pending_tasks();
      } else {
        status = 1;
      }
      ombrix::uninstall_wx_dlg_presenter();
      // Workers use the process-wide objects that go when this returns. A
      // worker that will not end leaves no way to tear down safely: the
      // process ends as it is (the log is written through on every record).
      if (!ombrix::end_worker_threads()) std::_Exit(status);
      app->OnExit();
    }
    wxEntryCleanup();
  } catch (...) {
    // An error escaping the start-up or the main loop ends the program quietly.
  }
  return status;
}
