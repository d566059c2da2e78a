#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <optional>
#include <string>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/gui_spine/gui_spine_support.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"

using namespace ombrix;

// The main window comes up with its title, icon, status bar and the backend
// strip naming the null interface, and closing it ends the main loop after
// the exit procedure has run, even while a task still shows a busy window.
TEST(MainFrame, BuildsAndClosesCleanly) {
  log::ScopedCapture cap;
  auto* frame = new MainFrame("OmbrixTool - main window under test", BuildType::ENGINEERING, false);
  wxTheApp->SetTopWindow(frame);
  frame->Show();
  EXPECT_EQ(frame->GetTitle(), "OmbrixTool - main window under test");
  ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetSize(), wxSize(48, 48));
  EXPECT_NE(frame->GetStatusBar(), nullptr);
  ASSERT_NE(frame->main_pane(), nullptr);
  EXPECT_EQ(frame->main_pane()->backend_panel()->text(), "Interface: NO INTERFACE SELECTED");
  EXPECT_TRUE(cap.contains("Backend strip shows \"Interface: NO INTERFACE SELECTED\""));

  std::optional<BusyContext> busy;
  busy.emplace("Configuring Network interface. This may take up to 4s. Please wait...");
  frame->CallAfter([frame] { frame->Close(); });
  EXPECT_TRUE(gui_spine::run_main_loop()) << "closing the main window must end the main loop";
  busy.reset();
  EXPECT_EQ(wxTheApp->GetTopWindow(), nullptr);

  auto messages = cap.messages();
  auto at = [&](const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) - messages.begin();
  };
  EXPECT_LT(at("Exit App Button Pressed"), at("Exiting App"));
  EXPECT_LT(at("Exiting App"), at(std::string(100, '#')));
  EXPECT_LT(at(std::string(100, '#')), at("\n\n"));
  EXPECT_LT(at("\n\n"), static_cast<long>(messages.size()));
  EXPECT_TRUE(cap.contains("Exit routine Started"));
}
