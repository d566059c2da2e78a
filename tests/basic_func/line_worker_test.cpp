// The line worker of a panel: jobs in order on one worker thread, a stop that
// abandons the running job and drops the rest, and owners that take their
// jobs back before they go.

#include "function_library/basic_func/line_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Journal {
  std::mutex m;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lk(m);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lk(m);
    return lines;
  }
};

// A controller whose stop routine hands the line back, as a panel's does.
class Ctrl final : public ThreadCtrl {
 public:
  Ctrl() : ThreadCtrl(log::get("LineWorkerTest")) {}
  void after_thread_stops() override {
    if (line) line->on_stopped();
  }
  LineWorker* line = nullptr;
};

class LineWorkerTest : public ::testing::Test {
 protected:
  LineWorkerTest() { ctrl.line = &line; }
  ~LineWorkerTest() override {
    ctrl.shut_down();
    line.stop_and_wait();
  }
  Ctrl ctrl;
  LineWorker line{ctrl, "TestLine"};
  Journal journal;
};

}  // namespace

// Jobs run one after another in the order posted, on a worker thread, and
// the worker ends once the queue is empty.
TEST_F(LineWorkerTest, RunsJobsInOrderOffTheCallersThread) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  for (int i = 0; i < 5; ++i) {
    line.post([&, i] {
      on_caller = on_caller || std::this_thread::get_id() == caller;
      EXPECT_TRUE(line.on_worker());
      sleep_s(0.002);
      journal.add(std::to_string(i));
    });
  }
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_FALSE(on_caller);
  EXPECT_FALSE(line.on_worker());
  ASSERT_TRUE(ctrl.thread());
  EXPECT_TRUE(ctrl.thread()->join(5.0)) << "an empty queue ends the worker";

  line.post([&] { journal.add("again"); });  // a new worker for new work
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_EQ(journal.get().back(), "again");
}

// A stop abandons the job in progress at its next stop point and drops the
// jobs waiting; work posted afterwards runs on a new worker that starts only
// once the stopped one has ended, so the two never overlap.
TEST_F(LineWorkerTest, StopAbandonsRunningJobAndDropsTheRest) {
  std::atomic<bool> started{false}, inside{false}, overlap{false};
  line.post([&] {
    started = true;
    inside = true;
    try {
      for (;;) sleep_s(0.01);  // a long procedure made of stop points
    } catch (...) {
      // The unwinding job still holds the line for a moment.
      std::this_thread::sleep_for(50ms);
      inside = false;
      throw;
    }
  });
  line.post([&] { journal.add("dropped"); });
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  line.stop(false);
  line.post([&] {
    overlap = inside.load();
    journal.add("after stop");
  });
  ASSERT_TRUE(wait_for([&] { return journal.get().size() == 1; }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"after stop"}));
  EXPECT_FALSE(overlap) << "the new worker ran while the stopped job still held the line";
}

// An error escaping a job is logged and the queue goes on.
TEST_F(LineWorkerTest, FailingJobDoesNotStopTheQueue) {
  log::ScopedCapture cap;
  line.post([] { throw std::runtime_error("widget gone"); });
  line.post([&] { journal.add("next"); });
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"next"}));
  EXPECT_TRUE(cap.contains("Error in line work: widget gone"));
}

// An owner about to go takes its waiting jobs back and waits for the one
// that runs; other owners' jobs are untouched.
TEST_F(LineWorkerTest, ForgetDropsAnOwnersJobsAndWaitsForItsRunningOne) {
  int a = 0, b = 0;
  std::atomic<bool> release{false}, running{false}, finished{false};
  line.post(
      [&] {
        running = true;
        while (!release) std::this_thread::sleep_for(1ms);
        finished = true;
      },
      &a);
  line.post([&] { journal.add("a waiting"); }, &a);
  line.post([&] { journal.add("b"); }, &b);
  ASSERT_TRUE(wait_for([&] { return running.load(); }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  line.forget(&a);
  EXPECT_TRUE(finished) << "forget returned while the owner's job still ran";
  releaser.join();
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"b"}));
}

// Stopping and waiting leaves nothing running or waiting, and the worker
// takes work again afterwards.
TEST_F(LineWorkerTest, StopAndWaitThenWorkAgain) {
  std::atomic<bool> started{false};
  line.post([&] {
    started = true;
    for (;;) sleep_s(0.01);
  });
  line.post([&] { journal.add("dropped"); });
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  line.stop_and_wait();
  EXPECT_FALSE(line.busy());
  line.post([&] { journal.add("later"); });
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"later"}));
}

// Once its controller is torn down (the owner is going away), work posted
// is dropped instead of waiting for a worker that never comes, and waiting
// for the line returns.
TEST_F(LineWorkerTest, TornDownControllerDropsLaterWork) {
  line.post([&] { journal.add("before"); });
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  ctrl.shut_down();
  line.post([&] { journal.add("after teardown"); });
  EXPECT_FALSE(line.busy());
  line.stop_and_wait();
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"before"}));
}
