#include <gtest/gtest.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "app.hpp"
#include "tests/gui_spine/gui_spine_support.hpp"

using namespace ombrix;
using gui_spine::loop_app;
using gui_spine::run_main_loop;

namespace {

// Leaves nothing ready on the main loop from an earlier test.
void drain_io() {
  if (main_io().stopped()) main_io().restart();
  main_io().poll();
}

// A toolkit stand-in that hands out scripted GUI events and records what the
// pass does with them.
class ScriptedPort final : public LoopPort {
 public:
  std::vector<std::string>& trace;
  std::vector<std::function<void()>> events;  // each run by one dispatch
  int posted = 0;

  explicit ScriptedPort(std::vector<std::string>& t) : trace(t) {}
  bool pending() override { return next_ < events.size(); }
  void dispatch() override { events[next_++](); }
  bool has_posted() override { return posted > 0; }
  void process_posted() override {
    if (posted > 0) trace.push_back("posted");
    posted = 0;
  }
  void idle() override { trace.push_back("idle"); }

 private:
  size_t next_ = 0;
};

// Fires a handler once after `ms` milliseconds, through the real toolkit.
class OneShot final : public wxEvtHandler {
 public:
  OneShot(int ms, std::function<void()> fn) : timer_(this), fn_(std::move(fn)) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { fn_(); });
    timer_.StartOnce(ms);
  }

 private:
  wxTimer timer_;
  std::function<void()> fn_;
};

}  // namespace

// Each dispatched GUI event is followed by exactly one step of a ready task
// before the next event; then task time, posted events and a single idle.
TEST(MainLoopPass, EventThenOneTaskStepThenPostedThenIdle) {
  drain_io();
  std::vector<std::string> trace;
  ScriptedPort port(trace);
  port.events = {
      [&] {
        trace.push_back("event 1");
        asio::post(main_io(), [&] { trace.push_back("task A"); });
        asio::post(main_io(), [&] { trace.push_back("task B"); });
        asio::post(main_io(), [&] { trace.push_back("task C"); });
      },
      [&] { trace.push_back("event 2"); },
  };
  port.posted = 1;
  loop_app().run_pass(port);
  EXPECT_EQ(trace, (std::vector<std::string>{"event 1", "task A", "event 2", "task B", "task C", "posted", "idle"}));
  EXPECT_TRUE(loop_app().ui_idle());
}

// Without any event or posted call, a pass gives the tasks their time and
// runs no idle processing.
TEST(MainLoopPass, QuietPassRunsTasksButNoIdle) {
  drain_io();
  std::vector<std::string> trace;
  ScriptedPort port(trace);
  asio::post(main_io(), [&] { trace.push_back("task"); });
  loop_app().run_pass(port);
  EXPECT_EQ(trace, (std::vector<std::string>{"task"}));
}

// An error escaping a dispatch goes to the console and the pass carries on
// with the next event.
TEST(MainLoopPass, ErrorInDispatchIsReportedAndLoopGoesOn) {
  drain_io();
  std::vector<std::string> trace;
  ScriptedPort port(trace);
  port.events = {[] { throw std::runtime_error("dispatch broke"); }, [&] { trace.push_back("event 2"); }};
  testing::internal::CaptureStdout();
  loop_app().run_pass(port);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("=== Error detected in MainLoop: dispatch broke"), std::string::npos) << out;
  EXPECT_EQ(trace, (std::vector<std::string>{"event 2", "idle"}));
}

// A task started from a real GUI event handler runs to completion on the
// main loop, and leaving the loop resets `exiting` for the next run.
TEST(MainLoop, TaskStartedFromHandlerRuns) {
  drain_io();
  bool handler_ran = false, task_done = false;
  TaskSet tasks;
  OneShot shot(5, [&] {
    handler_ran = true;
    AsyncUtils::save_task_ref(tasks, [](bool& done) -> awaitable<void> {
      co_await async_sleep(0.02);
      done = true;
      wxTheApp->ExitMainLoop();
    }(task_done));
  });
  EXPECT_TRUE(run_main_loop());
  EXPECT_TRUE(handler_ran);
  EXPECT_TRUE(task_done);
  EXPECT_FALSE(loop_app().exiting());
}

// A handler may wait for an asynchronous operation (nested run): other tasks
// keep ticking meanwhile, and GUI events wait until the nested run returns.
TEST(MainLoop, NestedRunFromHandlerKeepsTasksTicking) {
  drain_io();
  int ticks = 0;
  bool stop_ticking = false;
  TaskSet tasks;
  AsyncUtils::save_task_ref(tasks, [](int& t, bool& stop) -> awaitable<void> {
    while (!stop) {
      co_await async_sleep(0.002);
      ++t;
    }
  }(ticks, stop_ticking), "ticker");

  int ticks_during_nested = -1;
  bool nested_returned = false;
  bool second_saw_nested_done = false;
  std::unique_ptr<OneShot> second;
  OneShot first(5, [&] {
    // Due while the nested run below is still going.
    second = std::make_unique<OneShot>(10, [&] {
      second_saw_nested_done = nested_returned;
      stop_ticking = true;
      wxTheApp->ExitMainLoop();
    });
    int before = ticks;
    run_until_complete(async_sleep(0.1));
    ticks_during_nested = ticks - before;
    nested_returned = true;
  });
  EXPECT_TRUE(run_main_loop());
  EXPECT_GT(ticks_during_nested, 5) << "the ticker must run during the nested run";
  EXPECT_TRUE(second_saw_nested_done) << "GUI events wait for the nested run";
  run_until_complete(async_sleep(0.01));
  EXPECT_TRUE(tasks.empty());
}

// An error escaping a GUI handler, dispatched or posted, is logged at ERROR
// with a trace through the logging set-up's logger, and the program goes on.
TEST(MainLoop, ErrorInHandlerIsLoggedAndLoopContinues) {
  drain_io();
  log::ScopedCapture cap;
  bool later_ran = false;
  OneShot failing(5, [] { throw std::logic_error("handler failed on purpose"); });
  wxTheApp->CallAfter([] { throw std::out_of_range("posted call failed on purpose"); });
  OneShot later(30, [&] {
    later_ran = true;
    wxTheApp->ExitMainLoop();
  });
  EXPECT_TRUE(run_main_loop());
  EXPECT_TRUE(later_ran);
  for (const char* error : {"std::logic_error: handler failed on purpose",
                            "std::out_of_range: posted call failed on purpose"}) {
    SCOPED_TRACE(error);
    bool logged = false;
    for (const auto& r : cap.sink().records()) {
      if (r.level == spdlog::level::err && r.logger == "logging_config" &&
          r.message.find(error) != std::string::npos) {
        logged = true;
        EXPECT_NE(r.message.find("Traceback (most recent call last):"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("(no trace available)"), std::string::npos) << r.message;
      }
    }
    EXPECT_TRUE(logged);
  }
}

// A request to leave made while no main loop runs (a window deleted between
// runs) does not end the next run at once.
TEST(MainLoop, LeaveRequestOutsideLoopIsNotKept) {
  drain_io();
  wxTheApp->ExitMainLoop();
  EXPECT_FALSE(loop_app().exiting());
  bool ran = false;
  OneShot shot(5, [&] {
    ran = true;
    wxTheApp->ExitMainLoop();
  });
  EXPECT_TRUE(run_main_loop());
  EXPECT_TRUE(ran);
}
