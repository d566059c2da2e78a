// A picture of the engineering edition's window for people to look at: the
// Application menu open (when the display lets a simulated click through),
// the backend strip, and the log view with a few lines in it. Written to
// artifacts/engineering_main_window.png in the build folder.

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "OmbrixLib/logging_config.hpp"
#include "header.hpp"
#include "platform/process.hpp"
#include "tests/gui_main/gui_main_support.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Lets the display settle: events, then a short real pause, a few times.
void settle(std::chrono::milliseconds total) {
  auto end = std::chrono::steady_clock::now() + total;
  while (std::chrono::steady_clock::now() < end) {
    gui_main::pump();
    std::this_thread::sleep_for(20ms);
  }
}

bool grab_screen(const fs::path& out) {
  auto r = platform::run_process({"import", "-window", "root", out.string()}, {.timeout = 30s});
  if (r.exit_code == 0 && fs::exists(out)) return true;
  // Without ImageMagick: the toolkit's own copy of the screen.
  wxScreenDC screen;
  const wxSize size = screen.GetSize();
  wxBitmap shot(size);
  wxMemoryDC memory(shot);
  memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, 0, 0);
  memory.SelectObject(wxNullBitmap);
  return shot.SaveFile(wxString(out.string()), wxBITMAP_TYPE_PNG);
}

}  // namespace

// The engineering window shows its menus, the strip and the log view on the
// test's display, and the picture of it lands in the build folder.
TEST(Screenshot, EngineeringMainWindow) {
  gui_main::FrameUnderTest frame(BuildType::ENGINEERING, make_title(BuildType::ENGINEERING, AppConfig::get_version()));
  // Without a window manager nothing maximises the window; keep it on the screen.
  const wxRect screen = wxDisplay(0u).GetClientArea();
  frame->SetSize(screen.x, screen.y, std::min(screen.width, 1289), std::min(screen.height, 960));
  settle(300ms);

  auto app = log::get("OmbrixApp");
  app->info("Searching for all connected interfaces completed");
  log::get("OmbrixBackend")->info("Done switching Network interface to: NO INTERFACE SELECTED");
  log::get("ScreenshotTest")->warn("a warning line shows in blue");
  log::get("ScreenshotTest")->error("an error line shows in red");
  settle(300ms);
  const std::string view = gui_main::log_view_text(frame.get());
  ASSERT_NE(view.find("Searching for all connected interfaces completed"), std::string::npos) << view;
  ASSERT_NE(view.find("an error line shows in red"), std::string::npos) << view;
  EXPECT_EQ(frame->main_pane()->backend_panel()->text(), "Interface: NO INTERFACE SELECTED");

  // Open the first menu with a click on its title, then step right to Application.
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  wxMenu* wanted = bar->GetMenu(2);
  ASSERT_EQ(bar->GetMenuLabel(2), "&Application");
  bool opened = false;
  frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    if (e.GetMenu() == wanted) opened = true;
    e.Skip();
  });
  const wxRect bar_rect = bar->GetScreenRect();
  {
    wxUIActionSimulator sim;
    sim.MouseMove(bar_rect.x + 25, bar_rect.y + bar_rect.height / 2);
    settle(100ms);
    sim.MouseClick();
    settle(300ms);
    sim.Char(WXK_RIGHT);
    settle(150ms);
    sim.Char(WXK_RIGHT);
    settle(500ms);
  }
  if (!opened) std::cout << "[ note ] the Application menu did not open; the picture shows the menu bar\n";

  const fs::path dir = fs::path(OMBRIX_BINARY_DIR) / "artifacts";
  fs::create_directories(dir);
  const fs::path out = dir / "engineering_main_window.png";
  std::error_code ec;
  fs::remove(out, ec);
  EXPECT_TRUE(grab_screen(out));
  EXPECT_GT(fs::file_size(out, ec), 1000u);
  std::cout << "[ note ] screenshot: " << out.string() << "\n";

  {
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    settle(100ms);
    sim.Char(WXK_ESCAPE);
    settle(100ms);
  }
}
