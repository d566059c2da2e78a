// The Device Toolkit's table on a line of 128 simulated fixtures in real
// line time, in the program's own main loop (run it under xvfb-run):
//
//   xvfb-run -a build/bench/ombrix_table_gui_bench [--usb-latency-ms 16,1,0]
//
// For each USB latency: the time from "Update from Luminaire" to the last
// row shown, against the line time of the RDM transactions that read the
// rows (their least line time, from the simulator's own record; goal:
// within 1.2 times), and the GUI thread's longest stall while the table
// fills and the user sorts it twice on the way (the largest gap between two
// passes of the main loop; goal: under 50 ms), beside the longest gap of
// the same loop left idle in the same run, which is what the machine alone
// costs: their ratio tells the table's share.

#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device_table/device_table_columns.hpp"
#include "OmbrixLib/network.hpp"
#include "app.hpp"
#include "bench/gui/bench_toolkit.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"
#include "tests/engine/recording_sim.hpp"
#include "ui/application/fixture_toolkit.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;

namespace {

using WallClock = std::chrono::steady_clock;
constexpr int FIXTURES = 128;

// Runs the main loop until `done` or `limit` seconds, timing every pass with
// a 1 ms timer; the largest gap between two firings, in seconds.
double g_longest_at = 0;  // when the longest gap ended, seconds after the loop started

double run_loop_until(const std::function<bool()>& done, double limit) {
  auto* app = static_cast<OmbrixLoopApp*>(wxTheApp);
  const auto end = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(limit));
  double longest = 0;
  auto last = WallClock::now();
  const auto start = last;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto now = WallClock::now();
    double gap = std::chrono::duration<double>(now - last).count();
    if (gap > longest) {
      longest = gap;
      g_longest_at = std::chrono::duration<double>(now - start).count();
    }
    last = now;
    if (now >= end || done()) {
      timer.Stop();
      app->ExitMainLoop();
    }
  });
  timer.Start(1);
  app->MainLoop();
  return longest;
}

struct Figures {
  double latency_ms, wall_s, line_s, stall_s, idle_s;
  std::size_t transactions;
  int rows, sorts;
};

// A click on a column's label, as the user sorts.
void click_label(wxGrid* g, int col) {
  const auto t0 = WallClock::now();
  wxGridEvent e(g->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, g, -1, col);
  g->GetEventHandler()->ProcessEvent(e);
  if (std::getenv("OMBRIX_BENCH_DEBUG"))
    std::fprintf(stderr, "sort by column %d: %.1f ms\n", col,
                 std::chrono::duration<double, std::milli>(WallClock::now() - t0).count());
}

Figures fill(double latency_ms) {
  auto config = sim::default_line_config(FIXTURES);
  config.fixtures = sim::default_fixtures(FIXTURES, true, 128);
  config.widget = sim::WidgetKind::Mk2;
  config.timing.mode = sim::TimingMode::Real;
  config.timing.usb_latency_s = latency_ms * 1e-3;
  test::RecordingSim sim(config);
  ::setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|SIM0001|" + sim.port()).c_str(), 1);
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true, false, false, false);
  run_until_complete(backend.do_set_nwk(0));

  AppConfig::set_build(BuildType::ENGINEERING);
  auto* frame = new MainFrame("OmbrixTool - table bench", BuildType::ENGINEERING, false);
  frame->SetSize(0, 0, 1289, 960);
  frame->Show();
  const int id = MENU_ITEM_INFO::get().ID_APP_FIXTOOLS;
  frame->ProcessCommand(id);
  run_loop_until([] { return false; }, 0.5);
  auto* panel = dynamic_cast<FixtureToolKitPane*>(frame->main_pane()->cached_panel(id));
  auto& table = panel->detail_table().table();

  // Discovery is not measured here: the line is found first, then the table read.
  // A line just switched to can miss fixtures in its first discovery; the
  // figures need the whole table, or the sorts would run on nothing.
  int found = 0;
  for (int attempt = 0; attempt < 3 && found < FIXTURES; ++attempt)
    found = run_blocking([&] { return backend.network()->perform_discovery(false); });
  if (found < FIXTURES) std::fprintf(stderr, "discovery found %d of %d fixtures\n", found, FIXTURES);
  run_loop_until([&] { return !panel->working(); }, 60);
  sim.clear_requests();
  // The machine's own stall in this run, with the window up and nothing to do.
  const double idle = run_loop_until([] { return false; }, 1.0);
  auto t0 = WallClock::now();
  auto* update = panel->detail_table().basic_tool_ctrl().update_button();
  wxCommandEvent click(wxEVT_BUTTON, update->GetId());
  click.SetEventObject(update);
  update->GetEventHandler()->ProcessEvent(click);
  // The user sorts twice while the rows come in: by address once a third
  // is in, by UID at two thirds.
  int sorts = 0;
  auto done = [&] {
    const int rows = table.rows();
    if (sorts == 0 && rows >= found / 3) {
      click_label(table.grid(), table.col_index(DeviceTableHeaderName::DMX_ADDR));
      ++sorts;
    } else if (sorts == 1 && rows >= 2 * found / 3) {
      click_label(table.grid(), table.col_index(DeviceTableHeaderName::UID));
      ++sorts;
    }
    if (rows != found || panel->working()) return false;
    // Sorted rows fill in any order: every one must be in.
    for (int r = 0; r < rows; ++r)
      if (table.cell(r, DeviceTableHeaderName::FIRMWARE).empty()) return false;
    return true;
  };
  double stall = run_loop_until(done, 300);
  if (std::getenv("OMBRIX_BENCH_DEBUG")) std::fprintf(stderr, "longest gap ended %.3f s after the click\n", g_longest_at);
  double wall = std::chrono::duration<double>(WallClock::now() - t0).count();
  double line = 0;
  auto tx = sim.transactions();
  for (const auto& x : tx) line += x.min_line_s;
  Figures f{latency_ms, wall, line, stall, idle, tx.size(), table.rows(), sorts};

  frame->Destroy();
  run_loop_until([] { return false; }, 0.2);
  run_until_complete(backend.do_set_nwk(-1));
  ::unsetenv("OMBRIX_PORTS");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> latencies{16, 1, 0};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--usb-latency-ms") == 0 && i + 1 < argc) {
      latencies.clear();
      std::stringstream ss(argv[++i]);
      for (std::string item; std::getline(ss, item, ',');) latencies.push_back(std::atof(item.c_str()));
    } else {
      std::fprintf(stderr, "usage: %s [--usb-latency-ms 16,1,0]\n", argv[0]);
      return 2;
    }
  }
  if (!bench::have_display(argv[0])) return 2;
  auto home = std::filesystem::temp_directory_path() / ("ombrix_table_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  auto* app = bench::start_toolkit(argv[0]);
  if (!app) return 1;
  std::printf(
      "Device Toolkit table, %d simulated fixtures in real line time, \"Update from Luminaire\" until the last row shows:\n"
      "  wall : from the click to the last row shown\n"
      "  line : least line time of the RDM transactions that read the rows (simulator's record)\n"
      "  stall: the GUI thread's longest gap between two main-loop passes meanwhile\n\n",
      FIXTURES);
  std::printf("%8s %6s %6s %9s %9s %7s %9s %8s %7s %6s\n", "usb ms", "rows", "tx", "wall s", "line s", "ratio",
              "stall ms", "idle ms", "x idle", "sorts");
  // The same loop with nothing to do, for comparison: what the machine
  // itself costs the GUI thread.
  std::printf("%8s %6s %6s %9s %9s %7s %9.1f   (idle loop, 3 s)\n", "-", "-", "-", "-", "-", "-",
              1000.0 * run_loop_until([] { return false; }, 3));
  std::vector<Figures> all;
  for (double l : latencies) {
    auto f = fill(l);
    all.push_back(f);
    std::printf("%8.0f %6d %6zu %9.3f %9.3f %7.2f %9.1f %8.1f %7.1f %6d\n", f.latency_ms, f.rows, f.transactions,
                f.wall_s, f.line_s, f.wall_s / f.line_s, 1000.0 * f.stall_s, 1000.0 * f.idle_s,
                f.idle_s > 0 ? f.stall_s / f.idle_s : 0.0, f.sorts);
  }
  std::printf("\nGoals (this run):\n");
  for (const auto& f : all)
    std::printf("  usb %2.0f ms: read / line time %.2f (goal <= 1.2: %s); stall with %d sorts %.1f ms (goal < 50: %s), "
                "%.1f times the idle loop's %.1f ms\n",
                f.latency_ms, f.wall_s / f.line_s, f.wall_s / f.line_s <= 1.2 ? "met" : "NOT met", f.sorts,
                1000.0 * f.stall_s, f.stall_s < 0.05 ? "met" : "NOT met", f.idle_s > 0 ? f.stall_s / f.idle_s : 0.0,
                1000.0 * f.idle_s);
  app->OnExit();
  wxEntryCleanup();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
