#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/stop_point.hpp"

using namespace ombrix;

// A virtual clock lets long pauses pass at once and still advances time.
TEST(StopPoint, VirtualClockSkipsLongSleeps) {
  VirtualClock vc;
  ScopedClock sc(vc);
  auto t0 = process_clock().now();
  auto real0 = std::chrono::steady_clock::now();
  sleep_s(2.5);
  EXPECT_EQ(process_clock().now() - t0, seconds(2.5));
  EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(500));
}

// A forced stop wakes a worker blocked in a long sleep and unwinds it.
TEST(StopPoint, ForcedStopUnwindsSleepingWorker) {
  auto state = std::make_shared<StopState>();
  bool unwound = false, finished = false;
  std::thread worker([&] {
    StopScope scope(state);
    try {
      sleep_s(30);
      finished = true;
    } catch (const ForcedStop&) {
      unwound = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto t0 = std::chrono::steady_clock::now();
  state->request_forced_stop();
  worker.join();
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

// The cooperative flag does not cut a sleep short; threads without a stop
// state never throw.
TEST(StopPoint, ExitFlagIsCooperative) {
  auto state = std::make_shared<StopState>();
  state->request_stop();
  StopScope scope(state);
  EXPECT_TRUE(stop_requested());
  EXPECT_NO_THROW(stop_point());
  EXPECT_NO_THROW(sleep_s(0.001));
}

// The exit flag ends a stoppable sleep at once, on whatever clock it runs;
// a plain sleep ignores the flag, and a thread without a stop state sleeps
// out its time.
TEST(StopPoint, StoppableSleepEndsOnTheExitFlag) {
  auto state = std::make_shared<StopState>();
  std::atomic<bool> stopped{false}, returned{false};
  // Time never passes on this clock: only the flag can end the sleep.
  struct BlockingClock final : Clock {
    time_point now() const override { return {}; }
    bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point,
                    const std::function<bool()>& pred) override {
      cv.wait(lk, pred);
      return true;
    }
  } blocking;
  std::thread worker([&] {
    StopScope scope(state);
    stopped = sleep_unless_stop_requested(std::chrono::hours(1), blocking);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  state->request_stop();
  worker.join();
  EXPECT_TRUE(stopped.load());

  // Already set: no sleep at all.
  StopScope scope(state);
  EXPECT_TRUE(sleep_unless_stop_requested(std::chrono::hours(1), blocking));

  VirtualClock virtual_clock;
  ScopedClock sc(virtual_clock);
  std::thread plain([&] { EXPECT_FALSE(sleep_unless_stop_requested(std::chrono::seconds(2))); });
  plain.join();
  EXPECT_EQ(process_clock().now() - Clock::time_point{}, std::chrono::seconds(2));
}
