#include "bench/gui/gui_stall.hpp"

#include <stdlib.h>
#include <time.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/common/wx_dlg_presenter.hpp"

namespace ombrix::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The program's own loop pass (OmbrixLoopApp::run_pass) on the toolkit's
// event loop, timed: the time between the starts of two passes is what a
// user waits for the window to react.
class TimedLoop {
 public:
  TimedLoop() : activate_(&loop_), port_(loop_, *wxTheApp) {}

  // Runs passes until `done` holds or `limit` has passed; false on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto* app = static_cast<OmbrixLoopApp*>(wxTheApp);
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      const auto start = Clock::now();
      if (last_start_) longest_ = std::max(longest_, start - *last_start_);
      last_start_ = start;
      const double cpu0 = thread_cpu_ms();
      app->run_pass(port_);
      longest_ = std::max(longest_, Clock::now() - start);  // the last pass has no next start
      longest_cpu_ms_ = std::max(longest_cpu_ms_, thread_cpu_ms() - cpu0);
      ++passes_;
    }
    return true;
  }
  // Starts a new measurement.
  void reset() {
    longest_ = {};
    longest_cpu_ms_ = 0;
    passes_ = 0;
    last_start_.reset();
  }
  double longest_ms() const { return ms(longest_); }
  // The most CPU time the GUI thread spent in one pass: its own work, apart
  // from waiting for a processor on a busy machine.
  double longest_cpu_ms() const { return longest_cpu_ms_; }
  long passes() const { return passes_; }

 private:
  wxGUIEventLoop loop_;
  wxEventLoopActivator activate_;
  WxLoopPort port_;
  Clock::duration longest_{};
  double longest_cpu_ms_ = 0;
  std::optional<Clock::time_point> last_start_;
  long passes_ = 0;
};

void send(wxWindow* w, wxEventType type, int value = 0) {
  wxCommandEvent e(type, w->GetId());
  e.SetEventObject(w);
  e.SetInt(value);
  w->HandleWindowEvent(e);
}

}  // namespace

bool gui_stall_figures(int argc, char** argv) {
  std::printf("\nGUI thread during panel work (the Device List panel in a real window, simulated Mk2 line of 32\n"
              "fixtures served in-process; real busy windows; goal: longest time between two event-loop passes\n"
              "under 50 ms):\n");
  if (!std::getenv("DISPLAY")) {
    std::printf("  skipped: no display (run the benchmark under xvfb-run)\n");
    return false;
  }

  auto config = sim::default_line_config(0);
  config.widget = sim::WidgetKind::Mk2;
  config.fixtures = sim::default_fixtures(32, true, 32);
  sim::ThreadedPtyServer widget(config);
  // The backend reads the declared ports when it is first built.
  ::setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|BENCH01|" + widget.port()).c_str(), 1);

  wxApp::SetInstance(new OmbrixLoopApp(0.005));
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::printf("  skipped: the toolkit did not start\n");
    return false;
  }
  bool ok = true;
  {
    install_wx_dlg_presenter();
    TimedLoop loop;
    auto& backend = OmbrixBackend::instance();
    backend.refresh_network_list(true);
    backend.set_network(0);
    ok = loop.run_until([&] { return !backend.switching() && backend.network(); });

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Device List", wxPoint(0, 0), wxSize(1400, 1000));
    auto* pane = new FixtureListPane(frame);
    frame->Show();
    pane->open();
    ok = ok && loop.run_until([&] { return !pane->line_worker().busy(); });

    loop.reset();
    const auto t0 = Clock::now();
    send(pane->discovery_button(), wxEVT_BUTTON);
    ok = ok && loop.run_until([&] {
      return pane->discovery_button()->GetLabel() == FixtureListPane::DISCOVERY && !pane->line_worker().busy() &&
             pane->rows().size() == pane->listed_devices().size();
    });
    const double discovery_s = std::chrono::duration<double>(Clock::now() - t0).count();
    const double discovery_stall = loop.longest_ms();
    const double discovery_cpu = loop.longest_cpu_ms();
    const long discovery_passes = loop.passes();
    const size_t found = pane->rows().size();

    loop.reset();
    const auto t1 = Clock::now();
    auto* list = pane->device_list().table();
    if (found > 0) list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    auto& sensors = pane->sensor_info();
    ok = ok && loop.run_until([&] { return !pane->line_worker().busy() && pane->current_fixture(); });
    sensors.clear();  // the refresh below fills it again
    sensors.update_button()->SetValue(true);
    send(sensors.update_button(), wxEVT_TOGGLEBUTTON, 1);
    ok = ok && loop.run_until([&] { return !pane->line_worker().busy() && !sensors.rows().empty(); });
    sensors.update_button()->SetValue(false);
    send(sensors.update_button(), wxEVT_TOGGLEBUTTON, 0);
    const double read_s = std::chrono::duration<double>(Clock::now() - t1).count();
    const double read_stall = loop.longest_ms();
    const double read_cpu = loop.longest_cpu_ms();

    std::printf("  discovery of %zu fixtures from the panel: %.2f s, %ld passes, longest %.1f ms between passes "
                "(GUI-thread CPU in one pass at most %.1f ms)\n",
                found, discovery_s, discovery_passes, discovery_stall, discovery_cpu);
    std::printf("  fixture picked and sensors refreshed: %.2f s, longest %.1f ms between passes (GUI-thread CPU in "
                "one pass at most %.1f ms)\n",
                read_s, read_stall, read_cpu);
    const double worst = std::max(discovery_stall, read_stall);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("  GUI thread longest stall: %.1f ms (goal < 50 ms: %s)%s; its own work in one pass at most %.1f ms;\n"
                "  load average %.1f on %u processors (a pass that waits for a processor counts as stalled)\n",
                worst, worst < 50 ? "met" : "MISSED", ok ? "" : "; a step did not finish in time",
                std::max(discovery_cpu, read_cpu), load[0], std::thread::hardware_concurrency());

    pane->close(true);
    frame->Destroy();
    backend.update_network_list();
    backend.set_network(0);
    loop.run_until([&] { return !backend.switching(); });
  }
  uninstall_wx_dlg_presenter();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return ok;
}

}  // namespace ombrix::bench
