#include <gtest/gtest.h>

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
