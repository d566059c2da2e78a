// A panel's line work: jobs in order on one worker, reads abandoned by a
// stop, writes never cut, dropped jobs heard of on the "GUI thread", and a
// closed line that sends nothing.

#include "function_library/basic_func/panel_line.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/stop_point.hpp"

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
  bool has(const std::string& s) {
    auto l = get();
    return std::find(l.begin(), l.end(), s) != l.end();
  }
};

// The GUI thread of these tests: posted calls wait here until run.
struct GuiQueue {
  std::mutex m;
  std::vector<PanelLine::GuiFn> calls;
  PanelLine::GuiPost poster() {
    return [this](PanelLine::GuiFn fn) {
      std::lock_guard lk(m);
      calls.push_back(std::move(fn));
    };
  }
  void run() {
    std::vector<PanelLine::GuiFn> now;
    {
      std::lock_guard lk(m);
      now.swap(calls);
    }
    for (auto& fn : now) fn();
  }
};

class PanelLineTest : public ::testing::Test {
 protected:
  GuiQueue gui;
  Journal journal;
  PanelLine line{"TestLine", gui.poster()};

  // Runs the GUI queue until `done`.
  bool gui_until(const std::function<bool()>& done) {
    return wait_for([&] {
      gui.run();
      return done();
    });
  }
};

}  // namespace

TEST_F(PanelLineTest, RunsJobsInOrderOffTheCallersThread) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> other_thread{true};
  for (int i = 0; i < 5; ++i) {
    line.read([&, i] {
      if (std::this_thread::get_id() == caller) other_thread = false;
      journal.add("job " + std::to_string(i));
      line.on_gui([&, i] { journal.add("shown " + std::to_string(i)); });
    });
  }
  ASSERT_TRUE(gui_until([&] { return journal.has("shown 4"); }));
  EXPECT_TRUE(other_thread);
  auto l = journal.get();
  std::vector<std::string> jobs;
  for (auto& s : l)
    if (s.rfind("job", 0) == 0) jobs.push_back(s);
  EXPECT_EQ(jobs, (std::vector<std::string>{"job 0", "job 1", "job 2", "job 3", "job 4"}));
}

// A stop abandons the read in progress (its wait is a stop point) and drops
// the jobs waiting; every one of them hears of it on the GUI thread, so its
// controls go back to idle.
TEST_F(PanelLineTest, StopAbandonsTheReadAndDropsTheRest) {
  std::atomic<bool> started{false};
  line.read(
      [&] {
        started = true;
        sleep_s(30);
        journal.add("read finished");
      },
      [&] { journal.add("read dropped"); });
  line.write("a write", [&] { journal.add("write ran"); }, [&] { journal.add("write dropped"); });
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  line.stop();
  ASSERT_TRUE(gui_until([&] { return journal.has("read dropped") && journal.has("write dropped"); }));
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  EXPECT_FALSE(journal.has("read finished"));
  EXPECT_FALSE(journal.has("write ran"));

  // The line takes work again after a stop.
  line.read([&] { journal.add("after"); });
  EXPECT_TRUE(wait_for([&] { return journal.has("after"); }));
}

// A write in progress is not cut by a stop or by leaving: leaving waits for
// it, says what it waits for, and the write's own end still runs. A write
// that had not begun never reaches the line.
TEST_F(PanelLineTest, LeavingWaitsForTheWriteInProgressAndDropsTheRest) {
  std::atomic<bool> in_write{false}, release{false};
  line.write("Saving the label", [&] {
    in_write = true;
    // Stop points inside a write do not unwind it.
    while (!release) {
      stop_point();
      sleep_s(0.01);
    }
    journal.add("write complete");
  });
  line.write("Saving the address", [&] { journal.add("second write sent"); }, [&] { journal.add("second dropped"); });
  ASSERT_TRUE(wait_for([&] { return in_write.load(); }));

  std::string told;
  std::thread releaser([&] {
    std::this_thread::sleep_for(400ms);  // beyond the read grace: a cut would have happened
    release = true;
  });
  const bool left = line.leave([&](const std::string& what) { told = what; });
  releaser.join();
  EXPECT_TRUE(left);
  EXPECT_EQ(told, "Saving the label");
  EXPECT_TRUE(journal.has("write complete"));
  gui.run();
  EXPECT_TRUE(journal.has("second dropped"));
  EXPECT_FALSE(journal.has("second write sent"));

  // Closed: posted work is dropped, never run, until the line is reopened.
  line.write("late", [&] { journal.add("late sent"); }, [&] { journal.add("late dropped"); });
  ASSERT_TRUE(gui_until([&] { return journal.has("late dropped"); }));
  line.reopen();
  line.read([&] { journal.add("reopened"); });
  EXPECT_TRUE(wait_for([&] { return journal.has("reopened"); }));
  EXPECT_FALSE(journal.has("late sent"));
}

// Inside a longer job, a write section holds a stop off until it ends, and
// a section asked for after the stop never begins.
TEST_F(PanelLineTest, WriteSectionsInsideAJob) {
  std::atomic<int> frames{0};
  std::atomic<bool> in_section{false};
  line.run_lane(
      "chase",
      [&] {
        for (;;) {
          PanelLine::WriteSection frame("a frame");
          in_section = true;
          sleep_s(0.3);  // a stop arrives in here
          ++frames;
          in_section = false;
        }
      },
      [&] { journal.add("chase dropped"); });
  ASSERT_TRUE(wait_for([&] { return in_section.load(); }));
  line.stop_lane("chase");
  ASSERT_TRUE(gui_until([&] { return journal.has("chase dropped"); }));
  ASSERT_TRUE(wait_for([&] { return !line.busy(); }));
  // The frame in progress went out whole, and no other frame began.
  EXPECT_EQ(frames.load(), 1);
}

// Leaving runs the farewell write last, after the queue is dropped.
TEST_F(PanelLineTest, FarewellRunsWhenLeaving) {
  line.read([&] { sleep_s(30); }, [&] { journal.add("read dropped"); });
  ASSERT_TRUE(wait_for([&] { return line.busy(); }));
  EXPECT_TRUE(line.leave({}, [&] { journal.add("identify off"); }));
  EXPECT_TRUE(journal.has("identify off"));
  gui.run();
  EXPECT_TRUE(journal.has("read dropped"));
}

// After shut_down nothing posted to the GUI thread runs, and every worker
// has ended.
TEST_F(PanelLineTest, ShutDownEndsEverything) {
  std::atomic<bool> started{false};
  line.read([&] {
    line.on_gui([&] { journal.add("shown"); });
    started = true;
    sleep_s(30);
  });
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  line.shut_down();
  EXPECT_FALSE(line.busy());
  gui.run();
  EXPECT_FALSE(journal.has("shown"));
  line.read([&] { journal.add("after shut down"); });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(journal.has("after shut down"));
}

// forget() takes an owner's waiting jobs back without their continuations
// and waits for its running one.
TEST_F(PanelLineTest, ForgetTakesAnOwnersJobsBack) {
  int owner_a = 0, owner_b = 0;
  std::atomic<bool> release{false}, started{false};
  line.read(
      [&] {
        started = true;
        while (!release) std::this_thread::sleep_for(5ms);
        journal.add("a running done");
      },
      {}, &owner_a);
  line.read([&] { journal.add("a waiting"); }, [&] { journal.add("a dropped"); }, &owner_a);
  line.read([&] { journal.add("b"); }, {}, &owner_b);
  ASSERT_TRUE(wait_for([&] { return started.load(); }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release = true;
  });
  line.forget(&owner_a);
  EXPECT_TRUE(journal.has("a running done"));
  releaser.join();
  EXPECT_TRUE(wait_for([&] { return journal.has("b"); }));
  gui.run();
  EXPECT_FALSE(journal.has("a waiting"));
  EXPECT_FALSE(journal.has("a dropped"));
}
