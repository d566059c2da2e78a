#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OmbrixLib/app_utility.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "tests/gui_spine/gui_spine_support.hpp"
#include "ui/common/wx_dlg_presenter.hpp"
#include "ui/main/main_frame.hpp"

using namespace ombrix;

namespace {

struct StartCase {
  BuildType build;
  bool corrupt_config;
  const char* title;
  bool customer;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The application object records the edition, logs the title, shows the main
// window, warns with "Settings Corrupted" only when the configuration fails
// (start-up goes on once the box is closed), then scans for interfaces.
TEST(StartUp, TitleEditionFlagConfigurationWarningAndScan) {
  const StartCase cases[] = {
      {BuildType::CUSTOMER, true, "OmbrixTool - Limited-C Edition v1.4.4", true},
      {BuildType::MANUFACTURING, false, "OmbrixTool - Limited-M Edition v1.4.4", false},
  };
  auto& store = OmbrixBackend::instance().config_reader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(store.validate_all_app_config()) << "the test starts from a valid configuration";
    const auto config = store.user_config_path();
    const std::string good = read_all(config);
    if (c.corrupt_config) std::ofstream(config, std::ios::binary | std::ios::trunc) << "{\"dmx_utility\": 7}";

    log::ScopedCapture cap;
    auto presenter = install_wx_dlg_presenter();
    int boxes = 0;
    bool scan_done_before_box = false;
    wxString box_title, box_text;
    long box_style = 0;
    presenter->set_modal_runner([&](wxDialog& dlg) {
      auto& box = dynamic_cast<wxMessageDialog&>(dlg);
      ++boxes;
      box_title = box.GetTitle();
      box_text = box.GetMessage();
      box_style = box.GetMessageDialogStyle();
      scan_done_before_box = cap.contains("Searching for all connected interfaces completed");
      return wxID_OK;
    });

    AppConfig::set_build(c.build);
    OmbrixApp app(gui_spine::loop_app(), c.build, "1.4.4", false);
    presenter->set_modal_runner(nullptr);
    std::ofstream(config, std::ios::binary | std::ios::trunc) << good;

    EXPECT_EQ(app.title(), c.title);
    EXPECT_EQ(app_utils.customer_app_version.load(), c.customer);
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_EQ(app.frame()->GetTitle(), c.title);
    EXPECT_TRUE(app.frame()->IsShown());
    EXPECT_EQ(wxTheApp->GetTopWindow(), app.frame());
    EXPECT_TRUE(cap.contains(c.title));
    EXPECT_TRUE(cap.contains("Searching for all connected interfaces completed"));
    if (c.corrupt_config) {
      EXPECT_EQ(boxes, 1);
      EXPECT_FALSE(scan_done_before_box);
      EXPECT_EQ(box_title, kSettingsCorruptedTitle);
      EXPECT_EQ(box_text, kSettingsCorruptedText);
      EXPECT_TRUE(box_style & wxICON_WARNING);
    } else {
      EXPECT_EQ(boxes, 0);
    }

    // The first switch runs on the loop; then the window is closed.
    app.frame()->CallAfter([frame = app.frame()] { frame->Close(); });
    EXPECT_TRUE(gui_spine::run_main_loop());
  }
  AppConfig::set_build(BuildType::CUSTOMER);
}
