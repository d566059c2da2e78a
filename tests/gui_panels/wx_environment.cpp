// Brings the toolkit up once for the whole suite, keeps the per-user folder
// out of the real home, and turns every toolkit assertion into a test
// failure (a wrong sizer flag must not pass unnoticed).

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

class PanelsTestApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_string() << ":" << line << " " << func.utf8_string() << ": "
                << cond.utf8_string() << " " << msg.utf8_string();
}

class WxEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::random_device rd;
    home_ = std::filesystem::temp_directory_path() / ("gui_panels_home_" + std::to_string(rd()));
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    unsetenv("APPDATA");
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need a display (run them under xvfb-run)";

    wxApp::SetInstance(new PanelsTestApp);
    static int argc = 1;
    static char arg0[] = "test_gui_panels";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit did not start";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxSetAssertHandler(fail_on_assert);
    started_ = true;
  }

  void TearDown() override {
    if (!started_) return;
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
  bool started_ = false;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
