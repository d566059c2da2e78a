#pragma once
// GUI suites against simulated widgets: ombrix-sim processes on fixed links
// (so the ports declared to the program stay the same when a test starts
// fresh simulators), pumping of both the toolkit's events and the main
// loop's tasks, fixture-side reads that bypass the panels, and screenshots
// for the build's artefacts. Only the GUI suites include this header.

#include <signal.h>
#include <stdlib.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "platform/process.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/support/wx_suite.hpp"

namespace ombrix::test::gui {

// The folder holding the simulators' links, made once per process.
inline const std::filesystem::path& link_folder() {
  static const std::filesystem::path dir = wx::make_temp_dir("ombrix_sim_links");
  return dir;
}

struct WidgetPort {
  std::string product;  // as the USB scan would report it
  std::string serial;
  std::filesystem::path link;
};

// The two widgets every test of a suite may start: an Enttec USB Pro Mk2 and
// an Enttec USB Pro.
inline const WidgetPort& mk2_port() {
  static const WidgetPort p{"DMX USB PRO MK2", "SIM0001", link_folder() / "mk2"};
  return p;
}
inline const WidgetPort& pro_port() {
  static const WidgetPort p{"DMX USB PRO", "SIM0002", link_folder() / "pro"};
  return p;
}

// Declares both widgets to the program. Call before anything builds the
// backend: its interface finder reads the declaration once.
inline void declare_widgets() {
  std::string ports;
  for (const auto* w : {&mk2_port(), &pro_port()}) {
    if (!ports.empty()) ports += ";";
    ports += w->product + "|" + w->serial + "|" + w->link.string();
  }
  ::setenv("OMBRIX_PORTS", ports.c_str(), 1);
}

// One simulated widget on its fixed link, stopped when the object goes.
class SimWidget {
 public:
  SimWidget(const WidgetPort& port, std::vector<std::string> args) {
    const bool pro = port.product == "DMX USB PRO";
    args.insert(args.begin(), {"--widget", pro ? "pro" : "mk2", "--link", port.link.string()});
    sim_ = std::make_unique<SimProcess>(args);
  }
  bool ok() const { return !sim_->port.empty(); }
  // The fixtures' UIDs in wiring order, as the simulator printed them.
  const std::vector<std::string>& uids() const { return sim_->uids; }
  // Unplugs the widget and plugs it in again (the link follows the new port).
  void replug() { ::kill(sim_->child.pid(), SIGUSR1); }

 private:
  std::unique_ptr<SimProcess> sim_;
};

// One pass over what the GUI thread has to do: toolkit events, posted calls
// and ready tasks of the main loop.
inline void pump_all() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  main_io().poll();
  if (main_io().stopped()) main_io().restart();
}

inline bool pump_all_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    pump_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pump_all();
  return true;
}

// Lets the display settle for a while (events, tasks, short real pauses).
inline void settle(std::chrono::milliseconds total) {
  auto end = std::chrono::steady_clock::now() + total;
  while (std::chrono::steady_clock::now() < end) {
    pump_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs `fn` on a thread of its own while the GUI thread keeps pumping, and
// gives its result: for reading the fixture over RDM without the GUI thread
// waiting on the line.
template <class Fn>
auto off_gui(Fn fn, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  using R = decltype(fn());
  auto result = std::make_shared<std::optional<R>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([fn, result, done]() mutable {
    result->emplace(fn());
    done->store(true);
  });
  pump_all_until([&] { return done->load(); }, limit);
  t.join();
  return std::move(**result);
}

// A fixture of the selected interface as an object of the test's own: its
// reads go to the fixture, not to any panel's copy of its values.
inline std::shared_ptr<Device> fixture_side(Network& network, const Bytes& uid) {
  return std::make_shared<Device>(uid, &network.interface());
}

// The screen area of `window` as a PNG file; false when it could not be
// written.
inline bool save_screenshot(wxWindow* window, const std::filesystem::path& out) {
  std::filesystem::create_directories(out.parent_path());
  std::error_code ec;
  std::filesystem::remove(out, ec);
  window->Raise();
  window->Update();
  settle(std::chrono::milliseconds(300));
  const wxRect r = window->GetScreenRect();
  auto grabbed = platform::run_process(
      {"import", "-window", "root", "-crop",
       std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y),
       out.string()},
      {.timeout = std::chrono::seconds(30)});
  if (grabbed.exit_code == 0 && std::filesystem::exists(out)) return true;
  // Without ImageMagick: the toolkit's own copy of the screen.
  wxScreenDC screen;
  wxBitmap shot(r.width, r.height);
  wxMemoryDC memory(shot);
  memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  memory.SelectObject(wxNullBitmap);
  return shot.SaveFile(wxString(out.string()), wxBITMAP_TYPE_PNG);
}

inline std::filesystem::path artifacts_dir() { return std::filesystem::path(OMBRIX_BINARY_DIR) / "artifacts"; }

}  // namespace ombrix::test::gui
