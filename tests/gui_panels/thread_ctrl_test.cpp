#include "function_library/basic_func/thread_ctrl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "tests/gui_panels/panels_support.hpp"
#include "tests/support/device_wait.hpp"

using namespace ombrix;
using gui_panels::wait_until;

namespace {

// A controller that counts its stops; tests give it a hook to run at the end
// of each stop.
class CountingCtrl final : public ThreadCtrl {
 public:
  CountingCtrl() : ThreadCtrl(log::get("CountingCtrl")) {}
  // Its hook runs on the stopper, so the teardown must be over before the
  // members the hook uses go.
  ~CountingCtrl() override { shut_down(); }
  void after_thread_stops() override {
    if (hook) hook();
    ++stops;
  }
  std::atomic<int> stops{0};
  std::function<void()> hook;
};

using Gate = test::DeviceWait;

int count_records(log::ScopedCapture& cap, std::string_view logger, spdlog::level::level_enum level,
                  std::string_view text) {
  int n = 0;
  for (const auto& r : cap.sink().records()) {
    if (r.logger == logger && r.level == level && r.message == text) ++n;
  }
  return n;
}

int forced_lines(log::ScopedCapture& cap) {
  return count_records(cap, "OmbrixThread", spdlog::level::err, "thread was forcefully terminated");
}

class ThreadCtrlTest : public ::testing::Test {
 protected:
  log::ScopedCapture cap_;
  gui_panels::ScopedPresenter presenter_;
  CountingCtrl ctrl_;
};

}  // namespace

// Stopping a controller that never ran a worker starts no stopper, shows no
// busy window and does not call the hook.
TEST_F(ThreadCtrlTest, StopWithoutWorkerDoesNothing) {
  ctrl_.stop_threads(true);
  ctrl_.stop_threads(false);
  EXPECT_EQ(ctrl_.stops, 0);
  EXPECT_FALSE(cap_.contains("Stopper Thread started"));
  EXPECT_TRUE(presenter_->events().empty());
}

// A worker that watches the stop flag ends inside the grace period: no
// forced stop, one call of the hook, and the controller is idle again.
TEST_F(ThreadCtrlTest, WorkerWatchingFlagEndsWithinGrace) {
  std::atomic<int> passes{0};
  ctrl_.start_thread(
      [&] {
        while (!ctrl_.exit_thread.wait(0.1)) ++passes;
      },
      "flag-watcher");
  ASSERT_TRUE(ctrl_.thread());
  EXPECT_TRUE(cap_.contains("New Thread started. Name:flag-watcher, Ident:"));
  EXPECT_TRUE(cap_.contains("\tOpen Thread: flag-watcher"));

  ctrl_.stop_threads(true);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  EXPECT_EQ(forced_lines(cap_), 0);
  EXPECT_FALSE(ctrl_.thread());
  EXPECT_TRUE(ctrl_.exit_thread.is_set()) << "the flag stays set until the next start";
  EXPECT_TRUE(wait_until([&] { return cap_.contains("Stop Thread completed"); }));
}

// A worker that ended by itself still counts as started: the next stop runs
// the routine and the hook, without a forced stop.
TEST_F(ThreadCtrlTest, FinishedWorkerStillGetsStopRoutine) {
  ctrl_.start_thread([] {});
  ASSERT_TRUE(wait_until([&] { return !ctrl_.thread()->is_alive(); }));
  ctrl_.stop_threads(true);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  EXPECT_EQ(forced_lines(cap_), 0);
}

// A worker asleep in a long wait is unwound by the forced stop: its scopes
// clean up (lock released), its remaining steps never run, the ERROR line
// is written and the hook runs while the busy window is still up.
TEST_F(ThreadCtrlTest, ForcedStopUnwindsWorkerInLongWait) {
  std::mutex device_lock;
  std::atomic<bool> waiting{false}, later_step{false}, cleaned_up{false};
  struct Cleanup {
    std::atomic<bool>& flag;
    ~Cleanup() { flag = true; }
  };
  ctrl_.hook = [&] { presenter_->note("after_thread_stops"); };
  ctrl_.start_thread([&] {
    Cleanup cleanup{cleaned_up};
    std::lock_guard lk(device_lock);
    waiting = true;
    sleep_s(30);
    later_step = true;
  });
  ASSERT_TRUE(wait_until([&] { return waiting.load(); }));

  ctrl_.stop_threads(true);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  auto worker_gone = [&] { return cleaned_up.load(); };
  ASSERT_TRUE(wait_until(worker_gone));
  EXPECT_FALSE(later_step);
  EXPECT_TRUE(device_lock.try_lock()) << "the worker's lock was not released";
  device_lock.unlock();
  EXPECT_EQ(forced_lines(cap_), 1);
  ASSERT_TRUE(wait_until([&] { return presenter_->events().size() == 3; }));
  EXPECT_EQ(presenter_->events(), (std::vector<std::string>{"busy Waiting for operation to finish...",
                                                            "after_thread_stops", "busy end"}));
}

// A worker inside a device operation that ignores stop requests: a blocking
// stop still returns while it runs, the stop routine gives up on it, logs the
// ERROR line and calls the hook; once the operation returns the worker ends
// at its next stop point without running further steps.
TEST_F(ThreadCtrlTest, WorkerInDeviceWaitEndsAtNextStopPoint) {
  Gate device_read;
  std::atomic<bool> reading{false}, later_step{false};
  ctrl_.start_thread([&] {
    reading = true;
    device_read.wait();
    stop_point();
    later_step = true;
  });
  ASSERT_TRUE(wait_until([&] { return reading.load(); }));
  auto worker = *ctrl_.thread();

  ctrl_.stop_threads(true);
  EXPECT_TRUE(worker.is_alive()) << "a blocking stop must not wait for a stuck worker";
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  EXPECT_EQ(forced_lines(cap_), 1);
  EXPECT_TRUE(worker.is_alive());

  device_read.finish();
  EXPECT_TRUE(worker.join(5.0));
  EXPECT_FALSE(later_step);
}

// Two stops in a row: while the first is still running the second waits for
// it and only calls the hook again; after the first has finished a further
// stop does nothing at all.
TEST_F(ThreadCtrlTest, TwoStopsInARow) {
  std::atomic<bool> waiting{false};
  ctrl_.start_thread([&] {
    waiting = true;
    sleep_s(30);
  });
  ASSERT_TRUE(wait_until([&] { return waiting.load(); }));

  ctrl_.stop_threads(false);
  ctrl_.stop_threads(false);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 2; }));
  EXPECT_EQ(forced_lines(cap_), 1);
  EXPECT_TRUE(wait_until(
      [&] { return count_records(cap_, "CountingCtrl", spdlog::level::debug, "Stop Thread completed") == 2; }));

  ctrl_.stop_threads(true);
  EXPECT_EQ(ctrl_.stops, 2);
}

// The stop flag also reaches library code that only knows its own thread's
// stop state; a new start clears it again.
TEST_F(ThreadCtrlTest, StopFlagReachesLibraryStopState) {
  std::atomic<bool> ended{false};
  ctrl_.start_thread([&] {
    while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = true;
  });
  ctrl_.stop_threads(true);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  EXPECT_TRUE(ended);
  EXPECT_EQ(forced_lines(cap_), 0);

  std::atomic<int> seen{-1};
  ctrl_.start_thread([&] { seen = stop_requested() || ctrl_.exit_thread.is_set(); });
  ASSERT_TRUE(wait_until([&] { return seen >= 0; }));
  EXPECT_EQ(seen, 0);
}

// An error raised by the work ends the worker and is logged at DEBUG with
// its text only; the controller keeps it as finished until the next stop.
TEST_F(ThreadCtrlTest, WorkerErrorEndsWorker) {
  ctrl_.start_thread([] { throw std::runtime_error("device vanished"); });
  ASSERT_TRUE(wait_until([&] { return !ctrl_.thread()->is_alive(); }));
  EXPECT_EQ(count_records(cap_, "OmbrixThread", spdlog::level::debug, "device vanished"), 1);
  EXPECT_TRUE(ctrl_.thread());
}

// A second start while a worker runs replaces it: the stop reaches only the
// newer worker, the older one runs on.
TEST_F(ThreadCtrlTest, SecondStartForgetsFirstWorker) {
  Gate first_gate;
  std::atomic<bool> first_done{false};
  ctrl_.start_thread([&] {
    first_gate.wait();
    first_done = true;
  });
  auto first = *ctrl_.thread();
  ctrl_.start_thread([] { sleep_s(30); });
  auto second = *ctrl_.thread();

  ctrl_.stop_threads(true);
  ASSERT_TRUE(wait_until([&] { return ctrl_.stops == 1; }));
  EXPECT_TRUE(second.join(5.0));
  EXPECT_TRUE(first.is_alive());
  first_gate.finish();
  EXPECT_TRUE(first.join(5.0));
  EXPECT_TRUE(first_done);
}

// A stopper that comes to run only after the user has started anew (a
// loaded machine) ends the worker it was asked to stop and nothing else: the
// newer worker keeps its flag and runs on, and the hook, which would put the
// controls back to idle under the newer worker, is not called.
TEST(ThreadCtrlStaleStop, LateStopperLeavesTheNewerWorkerAlone) {
  class LateCtrl final : public ThreadCtrl {
   public:
    LateCtrl() : ThreadCtrl(log::get("LateCtrl")) {}
    ~LateCtrl() override { shut_down(); }
    void stop_thread_routine() override {
      gate.wait();
      _stop_thread_routine();
    }
    void after_thread_stops() override { ++stops; }
    Gate gate;
    std::atomic<int> stops{0};
  };
  gui_panels::ScopedPresenter presenter;
  LateCtrl ctrl;
  ctrl.start_thread([] {
    for (;;) sleep_s(0.01);
  });
  auto first = *ctrl.thread();
  ctrl.stop_threads(false);  // its stopper waits at the gate
  std::atomic<bool> second_stopped{false};
  ctrl.start_thread([&] {
    while (!stop_requested() && !ctrl.exit_thread.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    second_stopped = true;
  });
  auto second = *ctrl.thread();

  ctrl.gate.finish();
  EXPECT_TRUE(first.join(5.0)) << "the worker the stop was asked for ends";
  ASSERT_TRUE(wait_until([&] { return ctrl.thread() && !first.is_alive(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(second.is_alive());
  EXPECT_FALSE(second_stopped);
  EXPECT_FALSE(ctrl.exit_thread.is_set());
  EXPECT_EQ(ctrl.stops, 0);
  ASSERT_TRUE(ctrl.thread());
  EXPECT_TRUE(*ctrl.thread() == second);

  ctrl.stop_threads(true);
  EXPECT_TRUE(second.join(5.0));
  EXPECT_TRUE(second_stopped);
  ASSERT_TRUE(wait_until([&] { return ctrl.stops == 1; }));
}

// A controller destroyed while its worker is still inside a device operation
// returns only once that worker has ended, even when the operation outlasts
// every bounded wait (on the virtual clock they cost nothing); the worker
// then unwinds at its next stop point without running further steps.
TEST(ThreadCtrlTeardown, DestructionWaitsForWorkerInDeviceOperation) {
  VirtualClock clock;
  ScopedClock use(clock);
  gui_panels::ScopedPresenter presenter;
  Gate device_read;
  std::atomic<bool> reading{false}, later_step{false};
  auto ctrl = std::make_unique<ThreadCtrl>(log::get("PlainCtrl"));
  ctrl->start_thread([&] {
    reading = true;
    device_read.wait();
    stop_point();
    later_step = true;
  });
  ASSERT_TRUE(wait_until([&] { return reading.load(); }));
  auto worker = *ctrl->thread();

  device_read.finish_later();
  ctrl.reset();
  EXPECT_FALSE(worker.is_alive()) << "the worker outlived its controller";
  EXPECT_FALSE(later_step);
}

// shut_down() waits for a stop under way (its hook included) as well as for
// the worker, and from then on the controller starts nothing.
TEST_F(ThreadCtrlTest, ShutDownWaitsForStopperAndRefusesLaterStarts) {
  Gate device_read;
  std::atomic<bool> reading{false};
  ctrl_.start_thread([&] {
    reading = true;
    device_read.wait();
  });
  ASSERT_TRUE(wait_until([&] { return reading.load(); }));
  auto worker = *ctrl_.thread();
  ctrl_.stop_threads(false);

  device_read.finish_later();
  ctrl_.shut_down();
  EXPECT_FALSE(worker.is_alive());
  EXPECT_EQ(ctrl_.stops, 1) << "the stop under way must be over, hook included";
  EXPECT_TRUE(ctrl_.is_shut_down());

  std::atomic<bool> ran{false};
  ctrl_.start_thread([&] { ran = true; }, "too-late");
  EXPECT_TRUE(cap_.contains("Not starting too-late: its owner is going away"));
  ctrl_.stop_threads(true);
  EXPECT_EQ(ctrl_.stops, 1);
  EXPECT_FALSE(ran);
}

// A group tears its members down together: workers that ignore their flags
// are all stopped by force and waited for, including one an earlier start
// left behind; a member destroyed before the group leaves it.
TEST(ThreadCtrlTeardown, GroupStopsEveryMemberAndForgetsDestroyedOnes) {
  VirtualClock clock;
  ScopedClock use(clock);
  gui_panels::ScopedPresenter presenter;
  ThreadCtrlGroup group;
  ThreadCtrl first(log::get("FirstCtrl")), second(log::get("SecondCtrl"));
  auto gone_early = std::make_unique<ThreadCtrl>(log::get("EarlyCtrl"));
  group.adopt(first);
  group.adopt(second);
  group.adopt(*gone_early);
  EXPECT_EQ(group.size(), 3u);
  gone_early.reset();
  EXPECT_EQ(group.size(), 2u);

  auto stubborn = [] {
    for (;;) sleep_s(0.05);
  };
  first.start_thread(stubborn, "left-behind");
  auto left_behind = *first.thread();
  first.start_thread(stubborn, "newer");
  second.start_thread(stubborn, "other");
  auto newer = *first.thread(), other = *second.thread();

  group.shut_down();
  EXPECT_FALSE(left_behind.is_alive());
  EXPECT_FALSE(newer.is_alive());
  EXPECT_FALSE(other.is_alive());
  EXPECT_TRUE(first.is_shut_down());
  EXPECT_TRUE(second.is_shut_down());
}

// terminate() of a thread that has ended writes nothing; live threads are
// listed while they run and gone after.
TEST(OmbrixThreadTest, TerminateAfterEndAndLiveList) {
  log::ScopedCapture cap;
  Gate gate;
  OmbrixThread t([&] { gate.wait(); }, "listed-worker");
  EXPECT_TRUE(t.join(0.0)) << "a thread never started counts as ended";
  t.start();
  EXPECT_TRUE(t.is_alive());
  EXPECT_FALSE(t.ident().empty());
  auto live = OmbrixThread::live_threads();
  EXPECT_NE(std::find(live.begin(), live.end(), t), live.end());
  gate.finish();
  ASSERT_TRUE(t.join(5.0));
  t.terminate();
  EXPECT_EQ(forced_lines(cap), 0);
  live = OmbrixThread::live_threads();
  EXPECT_EQ(std::find(live.begin(), live.end(), t), live.end());

  OmbrixThread unnamed([] {});
  EXPECT_EQ(unnamed.name().rfind("Thread-", 0), 0u);
}
