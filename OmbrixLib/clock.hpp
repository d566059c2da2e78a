#pragma once
// The one time service of the library. Every sleep, wait and time-out goes
// through `process_clock()`, so a test can swap in a VirtualClock and a 2.5 s pause
// costs no real time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ombrix {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;

  // With `lk` held on entry: waits on `cv` until `pred()` holds or `deadline`
  // has passed. Returns the final value of `pred()`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                          const std::function<bool()>& pred) = 0;
};

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override {
    return cv.wait_until(lk, deadline, pred);
  }
};

// Time moves only when a sleeper reaches a deadline (the clock jumps there at
// once) or when a test calls advance().
class VirtualClock final : public Clock {
 public:
  time_point now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override;
  void advance(duration d);

 private:
  mutable std::mutex m_;
  time_point now_{};
};

// The process clock: the system clock unless a test installed another.
Clock& process_clock();

// Installs `c` as the process clock for the life of the scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

inline Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace ombrix
