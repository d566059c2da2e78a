// GUI figures on the simulated line: the real main window and panels in the
// program's own main loop, against a simulated widget served on a pty by a
// thread of this process. Needs a display (run it under xvfb-run).
//
//   xvfb-run -a build/bench/ombrix_gui_bench [--seconds S]
//
// DMX utility panel, master slider dragged continuously (one slider event
// per pass of the main loop, about as often as a mouse drag gives them):
// the frame rate
// that reaches the simulated widget against the widget's configured output
// rate (goal: within 5 %), and the GUI thread's longest stall meanwhile (the
// largest gap between two passes of the main loop).
//
// Device List panel on a second simulated line of 32 fixtures: the GUI
// thread's longest stall while it discovers them and while it reads a
// picked fixture and refreshes its sensors (goal: under 50 ms).

#include <wx/app.h>
#include <wx/init.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/network.hpp"
#include "app.hpp"
#include "bench/gui/bench_toolkit.hpp"
#include "backend/ombrix_backend.hpp"
#include "bench/gui/gui_stall.hpp"
#include "header.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "ui/application/dmx_utility.hpp"
#include "ui/common/dmxui.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;

namespace {

using WallClock = std::chrono::steady_clock;

// Runs the program's main loop for `seconds`, calling `each_pass` from a
// 1 ms timer, which fires at most once per pass of the loop; returns the
// largest gap between two firings, in seconds: the longest the loop went
// without coming round to its GUI events.
double run_loop(double seconds, const std::function<void()>& each_pass) {
  auto* app = static_cast<OmbrixLoopApp*>(wxTheApp);
  const auto end = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds));
  double longest = 0;
  auto last = WallClock::now();
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto now = WallClock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
    if (now >= end) {
      timer.Stop();
      app->ExitMainLoop();
      return;
    }
    each_pass();
  });
  timer.Start(1);
  app->MainLoop();
  return longest;
}

// Lets the loop run without work for a moment (switches, opens).
void idle_for(double seconds) { run_loop(seconds, [] {}); }

struct DragFigures {
  int configured_rate;
  double reached_rate;
  double longest_stall_s;
  long moves;
};

DragFigures drag_master(MainFrame& frame, sim::ThreadedPtyServer& sim, int rate, double seconds) {
  auto network = OmbrixBackend::instance().network();
  network->setMasterRefreshRate(rate);
  const auto& ids = MENU_ITEM_INFO::get();
  auto* panel = dynamic_cast<DmxUtilityPane*>(frame.main_pane()->cached_panel(ids.ID_APP_DMXUTILITY));
  auto* slider = panel->channel_view(ChannelType::MASTER_CHANNEL)->slider_view()->sliders()[0];
  // The panel asks the line for its frame time when it is opened: leave it
  // and come back, as a user would after changing the rate elsewhere.
  panel->close(true);
  panel->open();
  idle_for(0.3);

  long moves = 0;
  int value = 0;
  auto move = [&] {
    value = (value + 1) % 256;
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->HandleWindowEvent(event);
    ++moves;
  };
  // A short drag first, so that the measured window starts in the steady state.
  run_loop(0.5, move);
  auto from = sim.server().monitor().count();
  auto t0 = WallClock::now();
  double longest = run_loop(seconds, move);
  double elapsed = std::chrono::duration<double>(WallClock::now() - t0).count();
  auto frames = sim.server().monitor().count() - from;
  idle_for(0.2);
  return {rate, static_cast<double>(frames) / elapsed, longest, moves};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
      return 2;
    }
  }
  if (!bench::have_display(argv[0])) return 2;
  // The program's per-user folder goes to a scratch folder, not the user's.
  auto home = std::filesystem::temp_directory_path() / ("ombrix_gui_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

  auto config = sim::default_line_config(8);
  config.widget = sim::WidgetKind::Mk2;
  sim::ThreadedPtyServer sim(config);
  auto list_config = sim::default_line_config(0);
  list_config.widget = sim::WidgetKind::Mk2;
  list_config.fixtures = sim::default_fixtures(bench::STALL_FIXTURES, true, bench::STALL_FIXTURES);
  // The line keeps real time, as the user's does: answers come as the
  // fixtures give them, not all at once.
  list_config.timing.mode = sim::TimingMode::Real;
  sim::ThreadedPtyServer list_sim(list_config);
  ::setenv("OMBRIX_PORTS",
           ("DMX USB PRO MK2|SIM0001|" + sim.port() + ";DMX USB PRO MK2|BENCH32|" + list_sim.port()).c_str(), 1);

  auto* app = bench::start_toolkit(argv[0]);
  if (!app) return 1;
  AppConfig::set_build(BuildType::CUSTOMER);
  auto* frame = new MainFrame("OmbrixTool - GUI bench", BuildType::CUSTOMER, false);
  frame->SetSize(0, 0, 1289, 960);
  frame->Show();
  auto& backend = OmbrixBackend::instance();
  backend.refresh_network_list(true, false, false, false);
  int dmx_entry = 0;
  for (size_t i = 0; i < backend.network_list().size(); ++i)
    if (backend.network_list()[i].name.find(sim.port()) != std::string::npos) dmx_entry = static_cast<int>(i);
  run_until_complete(backend.do_set_nwk(dmx_entry));
  frame->ProcessCommand(MENU_ITEM_INFO::get().ID_APP_DMXUTILITY);
  idle_for(0.5);

  std::printf(
      "DMX utility panel, master slider dragged continuously (one slider event per main-loop pass) for %.1f s,\n"
      "frames counted where the simulated widget receives them:\n"
      "  rate   : the widget's configured output rate (frames per second)\n"
      "  reached: frames per second that reached the widget; goal within 5 %% of the rate\n"
      "  stall  : the GUI thread's longest gap between two main-loop passes meanwhile\n\n",
      seconds);
  std::printf("%6s %9s %8s %10s %8s\n", "rate", "reached", "ratio", "stall ms", "moves");
  // The same loop with nothing dragged, for comparison.
  std::printf("%6s %9s %8s %10.1f %8d   (no drag)\n", "-", "-", "-", 1000.0 * run_loop(seconds, [] {}), 0);
  for (int rate : {40, 25, 10}) {
    auto f = drag_master(*frame, sim, rate, seconds);
    std::printf("%6d %9.2f %7.1f%% %10.1f %8ld\n", f.configured_rate, f.reached_rate,
                100.0 * f.reached_rate / f.configured_rate, 1000.0 * f.longest_stall_s, f.moves);
  }

  bench::device_list_stall_figures(*frame, list_sim.port());

  frame->Destroy();
  idle_for(0.2);
  run_until_complete(backend.do_set_nwk(-1));
  app->OnExit();
  wxEntryCleanup();
  list_sim.stop();
  sim.stop();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
