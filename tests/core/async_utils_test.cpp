#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/logging_config.hpp"

using namespace ombrix;

namespace {
awaitable<int> add_later(int a, int b) {
  co_await async_sleep(0.01);
  co_return a + b;
}

awaitable<void> forever(bool& cancelled) {
  try {
    co_await async_sleep(3600);
  } catch (const std::system_error&) {
    cancelled = true;
    throw;
  }
}
}  // namespace

// Synchronous code can run an asynchronous operation to completion while
// other tasks on the same loop keep running.
TEST(AsyncUtils, NestedRunLetsOtherTasksRun) {
  int ticks = 0;
  TaskSet tasks;
  AsyncUtils::save_task_ref(tasks, [](int& t) -> awaitable<void> {
    for (int i = 0; i < 3; ++i) {
      co_await async_sleep(0.001);
      ++t;
    }
  }(ticks), "ticker");
  EXPECT_EQ(run_until_complete(add_later(2, 3)), 5);
  run_until_complete(async_sleep(0.05));
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(tasks.empty()) << "finished tasks leave the set";
}

// cancel_tasks cancels every unfinished task of its snapshot with a 0.1 s
// pause after each, skipping finished ones without pause.
TEST(AsyncUtils, CancelTasksPausesPerRunningTask) {
  TaskSet tasks;
  bool c[3] = {false, false, false};
  for (auto& flag : c) AsyncUtils::save_task_ref(tasks, forever(flag), "forever");
  auto finished = AsyncUtils::save_task_ref(tasks, [] () -> awaitable<void> { co_return; }(), "quick");
  run_until_complete(async_sleep(0.01));
  EXPECT_TRUE(finished->done());
  auto t0 = std::chrono::steady_clock::now();
  run_until_complete(AsyncUtils::cancel_tasks(tasks));
  auto took = std::chrono::steady_clock::now() - t0;
  run_until_complete(async_sleep(0.01));
  EXPECT_TRUE(c[0] && c[1] && c[2]);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_TRUE(tasks.empty());
}

// AsyncUtils::wait announces itself in the log.
TEST(AsyncUtils, WaitLogs) {
  log::ScopedCapture cap;
  run_until_complete(AsyncUtils::wait(0.01));
  EXPECT_TRUE(cap.contains("Waiting for 0.01 seconds"));
}

// At the end every pending task is cancelled and finishes its cancellation.
TEST(AsyncUtils, CancelAllTasksAtExit) {
  bool cancelled = false;
  auto t = Task::spawn(main_io(), forever(cancelled), "pending");
  run_until_complete(async_sleep(0.01));
  ASSERT_FALSE(t->done());
  cancel_all_tasks();
  EXPECT_TRUE(t->done());
  EXPECT_TRUE(cancelled);
}
