#pragma once
// A clock that moves only when the test says so. Unlike VirtualClock, a
// sleeper does not jump to its deadline: it waits until the test advances
// the clock past it. A test can therefore see what a worker waits for
// (sleepers()) and let one pause pass at a time.
//
// Give it to the code under test as its clock; leave the process clock as
// it is, or every time-out of the library would wait for the test.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "OmbrixLib/clock.hpp"

namespace ombrix::test {

class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lk(m_);
    return now_;
  }

  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override {
    add_sleeper_(deadline);
    bool result;
    while (true) {
      if (pred()) {
        result = true;
        break;
      }
      if (now() >= deadline) {
        result = pred();
        break;
      }
      // The caller's condition variable wakes us for its own reasons; the
      // clock moving is seen within a millisecond of real time.
      cv.wait_for(lk, std::chrono::milliseconds(1));
    }
    remove_sleeper_(deadline);
    return result;
  }

  void advance(duration d) {
    std::lock_guard lk(m_);
    now_ += d;
  }

  // Deadlines of the threads waiting on this clock now, earliest first.
  std::vector<time_point> sleepers() const {
    std::lock_guard lk(m_);
    auto s = sleepers_;
    std::sort(s.begin(), s.end());
    return s;
  }

  // How long the earliest sleeper still has to wait; zero when none waits.
  duration next_wait() const {
    std::lock_guard lk(m_);
    if (sleepers_.empty()) return duration::zero();
    return *std::min_element(sleepers_.begin(), sleepers_.end()) - now_;
  }

  // Waits in real time (bounded by `limit`) until `n` threads sleep on the clock.
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lk(m_);
        if (sleepers_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  void add_sleeper_(time_point t) {
    std::lock_guard lk(m_);
    sleepers_.push_back(t);
  }
  void remove_sleeper_(time_point t) {
    std::lock_guard lk(m_);
    auto it = std::find(sleepers_.begin(), sleepers_.end(), t);
    if (it != sleepers_.end()) sleepers_.erase(it);
  }

  mutable std::mutex m_;
  time_point now_{};
  std::vector<time_point> sleepers_;
};

}  // namespace ombrix::test
