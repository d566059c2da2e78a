#pragma once
// Cooperative stop of worker threads. A controller shares a StopState with
// its worker; the worker checks `stop_requested()` between steps, and a forced
// stop unwinds it at its next stop point (every sleep, wait, transaction and
// loop step of the library calls `stop_point()` or `sleep_for()`).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "OmbrixLib/clock.hpp"

namespace ombrix {

// Thrown at a stop point after a forced stop. Deliberately not a
// std::exception, so that handlers for ordinary errors do not swallow it;
// code that must catch everything rethrows it.
struct ForcedStop {};

class StopState {
 public:
  void request_stop();  // the worker's exit flag
  // A held worker (a write under way) sees neither request until the hold
  // ends, so a write is never cut in the middle.
  bool stop_requested() const { return stop_.load() && holds_.load() == 0; }
  void request_forced_stop();  // unwinds the worker at its next stop point
  bool forced_stop_requested() const { return forced_.load() && holds_.load() == 0; }
  // Whether a stop was asked for, held or not.
  bool stop_raised() const { return stop_.load(); }
  void reset();

  // Holds off both requests while work that must not be cut runs; holds
  // nest. Only the worker itself holds and releases.
  void hold() { holds_.fetch_add(1); }
  void release();
  bool held() const { return holds_.load() > 0; }

  // Sleeps until the deadline, waking early only on a forced stop.
  void sleep_until(Clock::time_point deadline);
  // Sleeps until the deadline on `clock`, waking early on a forced stop or
  // when the exit flag is set; true when the exit flag is set.
  bool sleep_until_stop_requested(Clock::time_point deadline, Clock& clock);

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> forced_{false};
  std::atomic<int> holds_{0};
  std::mutex m_;
  std::condition_variable cv_;
};

// Binds a StopState to the current thread for the life of the scope.
class StopScope {
 public:
  explicit StopScope(std::shared_ptr<StopState> state);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::shared_ptr<StopState> previous_;
};

// The current thread's StopState, or null outside a worker.
std::shared_ptr<StopState> current_stop_state();

// Throws ForcedStop when the current thread was asked to stop by force.
void stop_point();

// True when the current worker's exit flag is set.
bool stop_requested();

// Sleeps on the process clock; a stop point before and after.
void sleep_for(Clock::duration d);
void sleep_s(double seconds);

// Like sleep_for on `clock`, but the current worker's exit flag ends the
// sleep at once: a loop that pauses between steps stops at the next step
// instead of sleeping out its pause. True when the flag is set.
bool sleep_unless_stop_requested(Clock::duration d, Clock& clock = process_clock());

}  // namespace ombrix
