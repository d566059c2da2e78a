#include "bench/gui/gui_stall.hpp"

#include <stdlib.h>
#include <time.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "OmbrixLib/device.hpp"
#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/application/fixture_list.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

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
  // True when the toolkit has nothing left to dispatch: layout and drawing
  // are done.
  bool toolkit_idle() { return !loop_.Pending(); }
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

// Counts the paint events of one window and its children while it lives.
class PaintWatch final : public wxEventFilter {
 public:
  explicit PaintWatch(wxWindow* window) : window_(window) { wxEvtHandler::AddFilter(this); }
  ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

  int FilterEvent(wxEvent& e) override {
    if (e.GetEventType() == wxEVT_PAINT) {
      for (auto* w = dynamic_cast<wxWindow*>(e.GetEventObject()); w; w = w->GetParent()) {
        if (w == window_) {
          ++paints_;
          break;
        }
      }
    }
    return Event_Skip;
  }
  bool painted() const { return paints_ > 0; }

 private:
  wxWindow* window_;
  long paints_ = 0;
};

void send(wxWindow* w, wxEventType type, int value = 0) {
  wxCommandEvent e(type, w->GetId());
  e.SetEventObject(w);
  e.SetInt(value);
  w->HandleWindowEvent(e);
}

}  // namespace

bool device_list_stall_figures(MainFrame& frame, const std::string& port) {
  std::printf("\nDevice List panel in the main window, simulated Mk2 line of %d fixtures served in-process; real busy\n"
              "windows; goal: longest time between two event-loop passes under 50 ms:\n",
              STALL_FIXTURES);
  TimedLoop loop;
  auto& backend = OmbrixBackend::instance();
  const auto& entries = backend.network_list();
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const InterfaceEntry& e) { return e.name.find(port) != std::string::npos; });
  if (entry == entries.end()) {
    std::printf("  skipped: the line on %s is not among the interfaces\n", port.c_str());
    return false;
  }
  const int index = static_cast<int>(entry - entries.begin());
  backend.set_network(index);
  bool ok = loop.run_until([&] { return !backend.switching() && backend.network() == backend.network_list()[index].network; });

  const int list_id = MENU_ITEM_INFO::get().ID_APP_FIXLIST;
  loop.reset();
  const auto t_open = Clock::now();
  frame.ProcessCommand(list_id);
  FixtureListPane* pane = nullptr;
  ok = ok && loop.run_until([&] {
    pane = dynamic_cast<FixtureListPane*>(frame.main_pane()->cached_panel(list_id));
    return pane && frame.main_pane()->current_panel() == pane && pane->IsShown() && !pane->line().busy();
  });
  if (!ok || !pane) {
    std::printf("  skipped: the Device List panel did not open\n");
    return false;
  }
  // A user clicks on what is drawn: the toolkit lays out and draws a panel
  // just shown in the passes that follow, which belong to opening it, not to
  // the work measured below. Best effort: a toolkit that never goes quiet
  // only shortens the wait.
  {
    PaintWatch watch(pane);
    int quiet = 0;
    loop.run_until(
        [&] {
          quiet = loop.toolkit_idle() ? quiet + 1 : 0;
          return watch.painted() && quiet >= 3;
        },
        std::chrono::seconds(5));
  }
  const double open_s = std::chrono::duration<double>(Clock::now() - t_open).count();
  const double open_stall = loop.longest_ms();

  loop.reset();
  const auto t0 = Clock::now();
  send(pane->discovery_button(), wxEVT_BUTTON);
  ok = ok && loop.run_until([&] {
    return pane->discovery_button()->GetLabel() == FixtureListPane::DISCOVERY && !pane->line().busy() &&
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
  ok = ok && loop.run_until([&] { return !pane->line().busy() && pane->current_fixture(); });
  sensors.clear();  // the refresh below fills it again
  sensors.update_button()->SetValue(true);
  send(sensors.update_button(), wxEVT_TOGGLEBUTTON, 1);
  ok = ok && loop.run_until([&] { return !pane->line().busy() && !sensors.rows().empty(); });
  sensors.update_button()->SetValue(false);
  send(sensors.update_button(), wxEVT_TOGGLEBUTTON, 0);
  const double read_s = std::chrono::duration<double>(Clock::now() - t1).count();
  const double read_stall = loop.longest_ms();
  const double read_cpu = loop.longest_cpu_ms();

  std::printf("  panel opened (built on first use), laid out and drawn: %.2f s, longest %.1f ms between passes "
              "(not part of the goal)\n",
              open_s, open_stall);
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
  return ok;
}

}  // namespace ombrix::bench
