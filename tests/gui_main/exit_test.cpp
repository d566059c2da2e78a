#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "app.hpp"
#include "backend/ombrix_backend.hpp"
#include "function_library/basic_func/network_basic_function.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"
#include "tests/gui_main/gui_main_support.hpp"
#include "tests/support/device_wait.hpp"
#include "ui/common/ombrix_panel.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using gui_main::FrameUnderTest;
using gui_main::pump_until;

namespace {

// A panel whose worker never looks at its stop flag; only a forced stop
// ends it.
class StubbornPanel final : public OmbrixPanel {
 public:
  explicit StubbornPanel(wxWindow* parent) : OmbrixPanel(parent, "Stubborn Panel", "StubbornPanel") {}
  OmbrixThread run_forever() {
    std::promise<OmbrixThread> worker;
    auto started = worker.get_future();
    line().read([&worker] {
      worker.set_value(*OmbrixThread::current());
      for (;;) sleep_s(0.05);
    });
    return started.get();
  }
};

// The exit thread may outlive the window by a little; the next test must not
// have its workers stopped by it.
bool all_workers_ended() {
  return gui_main::wait_until([] { return OmbrixThread::live_threads().empty(); }, std::chrono::seconds(5));
}

size_t position(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) - messages.begin();
}

}  // namespace

// Closing the window while a panel's worker and a stray worker both ignore
// their stop flags still ends the main loop promptly: the exit thread closes
// the panel and stops every other worker by force.
TEST(Exit, ClosingWhileWorkersRunEndsTheProgram) {
  const auto& ids = MENU_ITEM_INFO::get();
  log::ScopedCapture cap;
  FrameUnderTest frame(BuildType::ENGINEERING);
  MainPane* pane = frame->main_pane();
  pane->register_panel(ids.ID_APP_SIPTEST, panel_mapping<StubbornPanel>("StubbornPanel"));
  ASSERT_TRUE(frame->ProcessCommand(ids.ID_APP_SIPTEST));
  ASSERT_TRUE(pump_until([&] {
    auto* p = pane->cached_panel(ids.ID_APP_SIPTEST);
    return p && p->IsShown();
  }));
  auto* panel = static_cast<StubbornPanel*>(pane->cached_panel(ids.ID_APP_SIPTEST));
  OmbrixThread panel_worker = panel->run_forever();
  OmbrixThread stray([] {
    for (;;) sleep_s(0.05);
  }, "stray-worker");
  stray.start();

  frame->CallAfter([f = frame.get()] { f->Close(); });
  // About 1 s is the goal; the bound is generous so a loaded machine does
  // not fail the test, and the watchdog turns a hang into a failure.
  EXPECT_TRUE(gui_main::run_main_loop(std::chrono::seconds(5))) << "the window did not go after the close request";
  EXPECT_TRUE(frame.gone());

  EXPECT_TRUE(stray.join(2.0)) << "the stray worker must have been stopped by force";
  EXPECT_TRUE(panel_worker.join(2.0)) << "the panel's worker must have been stopped by force";
  EXPECT_TRUE(all_workers_ended());
  auto m = cap.messages();
  EXPECT_LT(position(m, "Exit App Button Pressed"), position(m, "Exit routine Started"));
  EXPECT_LT(position(m, "Exit routine Started"), position(m, "Closing  main panel"));
  EXPECT_LT(position(m, "Closing  main panel"), position(m, "Terminating stray-worker"));
  EXPECT_LT(position(m, "Terminating stray-worker"), m.size());
  EXPECT_TRUE(cap.contains("thread was forcefully terminated"));
  EXPECT_EQ(position(m, "Terminating ExitThread"), m.size()) << "the exit thread must not stop itself";
}

// The Exit item of the Testjig menu runs the same exit procedure as closing
// the window, with its four lines in order.
TEST(Exit, ExitItemRunsTheExitProcedure) {
  const auto& ids = MENU_ITEM_INFO::get();
  log::ScopedCapture cap;
  FrameUnderTest frame(BuildType::MANUFACTURING);
  frame->CallAfter([f = frame.get(), id = ids.ID_EXIT] { EXPECT_TRUE(f->ProcessCommand(id)); });
  EXPECT_TRUE(gui_main::run_main_loop(std::chrono::seconds(5)));
  EXPECT_TRUE(frame.gone());
  EXPECT_TRUE(all_workers_ended());

  auto m = cap.messages();
  const std::string hashes(100, '#');
  EXPECT_LT(position(m, "Exit App Button Pressed"), position(m, "Exiting App"));
  EXPECT_LT(position(m, "Exiting App"), position(m, hashes));
  EXPECT_LT(position(m, hashes), position(m, "\n\n"));
  EXPECT_LT(position(m, "\n\n"), position(m, "Exit routine Started"));
  EXPECT_LT(position(m, "Exit routine Started"), m.size());
  EXPECT_EQ(position(m, "Closing  main panel"), m.size()) << "no panel was current";
}

// A discovery worker inside a device operation that outlasts the exit window
// resumes after the window has gone and goes on with the backend and the
// discovery functions. The end of the program waits for it, so it is over
// before those process-wide objects can be destroyed.
TEST(Exit, WorkerResumingAfterTheWindowEndsBeforeTheProgram) {
  log::ScopedCapture cap;
  test::DeviceWait device;
  FrameUnderTest frame(BuildType::ENGINEERING);
  auto& functions = NetworkBasicFunction::instance();
  std::atomic<bool> resumed{false};
  functions.start_thread(
      [&] {
        device.wait();
        // What a discovery does next, before its next stop point.
        (void)OmbrixBackend::instance().network();
        (void)functions.devices().size();
        resumed = true;
      },
      "slow-discovery");
  OmbrixThread worker = *functions.thread();

  frame->CallAfter([f = frame.get()] { f->Close(); });
  EXPECT_TRUE(gui_main::run_main_loop(std::chrono::seconds(5)));
  ASSERT_TRUE(frame.gone());
  EXPECT_TRUE(worker.is_alive()) << "the device operation was to outlast the exit window";

  device.finish_later();
  EXPECT_TRUE(end_worker_threads(30.0));
  EXPECT_FALSE(worker.is_alive());
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(OmbrixThread::live_threads().empty());
}
