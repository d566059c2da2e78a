// Resident memory of one edition before and after every panel it offers was
// opened once. The program starts as its executable does (splash, logging,
// main window, the interface from OMBRIX_PORTS), waits until it is idle,
// then opens each panel from its menu entry in menu order and waits until it
// is idle again. bench/startup.py runs it per edition beside the toolkit's
// floor; run by hand it needs a display:
//
//   xvfb-run -a build/bench/ombrix_panels_gui_bench --edition customer|manufacturing|engineering [--hold]
//
// With --hold it waits for a line on its input after each of idle_kib and
// panels_kib, so that the caller can look at its mappings at those points.
// Prints key=value lines: idle_kib, after_panel_kib (with the panel's title)
// after each, panels_kib, opened (titles), failed, boxes (titles of the
// boxes answered on the way).

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

#include "app.hpp"
#include "bench/gui/bench_toolkit.hpp"
#include "header.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/common/wx_dlg_presenter.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"

using namespace ombrix;

namespace {

using WallClock = std::chrono::steady_clock;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs the main loop until `done` holds (checked every 50 ms) or `limit_s`
// passed; true when it held. The program's loop is re-entrant once started.
bool run_until(const std::function<bool()>& done, double limit_s) {
  auto* app = static_cast<OmbrixLoopApp*>(wxTheApp);
  const auto end = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(limit_s));
  bool held = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    held = done();
    if (held || WallClock::now() >= end) {
      timer.Stop();
      app->ExitMainLoop();
    }
  });
  timer.Start(50);
  app->MainLoop();
  return held;
}

// The resident size once it stayed within 1 % for two seconds, as the
// start-up benchmark judges the program idle from outside.
long idle_rss() {
  long last = rss_kib();
  auto since = WallClock::now();
  run_until(
      [&] {
        long now = rss_kib();
        if (std::labs(now - last) > last / 100) {
          last = now;
          since = WallClock::now();
          return false;
        }
        return WallClock::now() - since >= std::chrono::seconds(2);
      },
      30);
  return rss_kib();
}

}  // namespace

int main(int argc, char** argv) {
  BuildType edition = BuildType::CUSTOMER;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--hold") {
      hold = true;

    } else if (arg == "--edition" && (value == "customer" || value == "manufacturing" || value == "engineering")) {
      edition = value == "customer" ? BuildType::CUSTOMER
                : value == "manufacturing" ? BuildType::MANUFACTURING
                                           : BuildType::ENGINEERING;
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s --edition customer|manufacturing|engineering [--hold]\n", argv[0]);
      return 2;
    }
  }
  if (!bench::have_display(argv[0])) return 2;

  AppConfig::set_build(edition);
  auto* app = bench::start_toolkit(argv[0]);
  if (!app) return 1;
  if (!AppConfig::is_dev()) show_splash_screen();
  auto ombrix_app = start(*app);
  if (!ombrix_app || !ombrix_app->frame()) {
    std::fprintf(stderr, "the program did not start\n");
    return 1;
  }
  MainFrame* frame = ombrix_app->frame();
  // Nobody sits at the bench: a panel that warns on opening (one made for
  // another interface, say) gets its box built and answered with the
  // OK, so the walk measures it instead of stalling in a modal loop.
  std::string boxes;
  install_wx_dlg_presenter()->set_modal_runner([&boxes](wxDialog& box) {
    boxes += (boxes.empty() ? "" : "|") + box.GetTitle().ToStdString();
    return wxID_OK;  // a question's box takes it as No
  });
  auto held = [hold] {
    std::fflush(stdout);
    std::string line;
    if (hold) std::getline(std::cin, line);
  };
  std::printf("idle_kib=%ld\n", idle_rss());
  held();

  // Menu order, as a user going through the menus meets them.
  std::vector<int> ids;
  auto* bar = frame->GetMenuBar();
  std::function<void(wxMenu*)> walk = [&](wxMenu* menu) {
    for (auto* item : menu->GetMenuItems()) {
      if (item->GetSubMenu()) walk(item->GetSubMenu());
      else if (frame->main_pane()->get_panel_mapping().count(item->GetId())) ids.push_back(item->GetId());
    }
  };
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) walk(bar->GetMenu(m));

  std::string opened, failed;
  auto* pane = frame->main_pane();
  for (int id : ids) {
    const std::string label = bar->GetLabel(id).ToStdString();
    frame->ProcessCommand(id);
    bool shown = run_until(
        [&] {
          auto* p = pane->current_panel();
          return p && p == pane->cached_panel(id) && p->IsShown();
        },
        20);
    // What the panel reads when it opens comes in meanwhile.
    run_until([] { return false; }, 0.5);
    std::string& list = shown ? opened : failed;
    const std::string title = shown ? pane->current_panel()->title() : label;
    list += (list.empty() ? "" : "|") + title;
    // What each panel adds, for the report of what the memory is.
    std::printf("after_panel_kib=%ld %s\n", idle_rss(), title.c_str());
  }
  std::printf("opened=%s\nfailed=%s\nboxes=%s\npanels_kib=%ld\n", opened.c_str(), failed.c_str(), boxes.c_str(),
              rss_kib());
  held();

  // Ends as the program does when its window is closed.
  frame->Close(true);
  app->MainLoop();
  cancel_pending_tasks();
  uninstall_wx_dlg_presenter();
  if (!end_worker_threads()) std::_Exit(0);
  app->OnExit();
  wxEntryCleanup();
  return failed.empty() ? 0 : 1;
}
