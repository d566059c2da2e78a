// Brings the toolkit up once for the whole suite with the program's own
// application object (its main loop runs the exit tests), keeps the
// per-user folder out of the real home, and turns every toolkit assertion
// into a test failure.

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>

#include "app.hpp"
#include "tests/gui_main/gui_main_support.hpp"
#include "ui/common/wx_dlg_presenter.hpp"

namespace {

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_string() << ":" << line << " " << func.utf8_string() << ": "
                << cond.utf8_string() << " " << msg.utf8_string();
}

class WxEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = gui_main::make_temp_dir("gui_main_home");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    unsetenv("APPDATA");
    unsetenv("OMBRIX_PORTS");
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need a display (run them under xvfb-run)";

    app_ = new ombrix::OmbrixLoopApp(0.005);
    wxApp::SetInstance(app_);
    static int argc = 1;
    static char arg0[] = "test_gui_main";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit did not start";
    ASSERT_TRUE(app_->CallOnInit());
    wxSetAssertHandler(fail_on_assert);
    started_ = true;
  }

  void TearDown() override {
    if (!started_) return;
    ombrix::uninstall_wx_dlg_presenter();
    app_->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
  ombrix::OmbrixLoopApp* app_ = nullptr;
  bool started_ = false;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
