/*
 * Implements the stop flags and their binding to threads. Each thread has at most one current
 * StopState in t_state. StopScope swaps a state in and puts the previous one back, so scopes nest.
 * The free functions act on the current thread's state, and with none bound they never throw and
 * never end a sleep early. Sleeps wait on the state's condition variable, so requests and releases
 * wake them to recheck.
 */
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {
namespace {
thread_local std::shared_ptr<StopState> t_state;
}

void StopState::request_stop() {
  {
    // Under the lock, so that a sleeper between its test and its wait
    // cannot miss the wake-up.
    std::lock_guard lk(m_);
    stop_.store(true);
  }
  cv_.notify_all();
}

void StopState::request_forced_stop() {
  {
    std::lock_guard lk(m_);
    forced_.store(true);
  }
  cv_.notify_all();
}

void StopState::release() {
  {
    std::lock_guard lk(m_);
    // Sleepers whose predicate was blocked by the hold are notified, since both predicates need
    // holds_ at zero.
    holds_.fetch_sub(1);
  }
  cv_.notify_all();
}

void StopState::reset() {
  stop_.store(false);
  forced_.store(false);
}

void StopState::sleep_until(Clock::time_point deadline) {
  std::unique_lock lk(m_);
  // Only a forced stop ends this wait early; the exit flag alone does not.
  process_clock().wait_until(lk, cv_, deadline, [this] { return forced_stop_requested(); });
}

bool StopState::sleep_until_stop_requested(Clock::time_point deadline, Clock& clock) {
  std::unique_lock lk(m_);
  clock.wait_until(lk, cv_, deadline, [this] { return forced_stop_requested() || stop_requested(); });
  // Read again after the wait, so a wake-up caused by a forced stop returns false unless the exit
  // flag is also set.
  return stop_requested();
}

// The moved-from t_state is left empty until the new state is stored.
StopScope::StopScope(std::shared_ptr<StopState> state) : previous_(std::move(t_state)) { t_state = std::move(state); }
StopScope::~StopScope() { t_state = std::move(previous_); }

std::shared_ptr<StopState> current_stop_state() { return t_state; }

void stop_point() {
  if (t_state && t_state->forced_stop_requested()) throw ForcedStop{};
}

bool stop_requested() { return t_state && t_state->stop_requested(); }

void sleep_for(Clock::duration d) {
  stop_point();
  if (d <= Clock::duration::zero()) return;
  auto deadline = process_clock().now() + d;
  if (t_state) {
    t_state->sleep_until(deadline);
  } else {
    // Without a bound state there is nothing to wake the wait, so a private variable with a
    // predicate that never holds sleeps until the deadline.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    process_clock().wait_until(lk, cv, deadline, [] { return false; });
  }
  stop_point();
}

void sleep_s(double seconds_) { sleep_for(seconds(seconds_)); }

bool sleep_unless_stop_requested(Clock::duration d, Clock& clock) {
  stop_point();
  bool stopped = false;
  if (t_state) {
    // A flag that is already set returns true without sleeping, and a zero or negative duration
    // never sleeps.
    stopped = t_state->stop_requested() ||
              (d > Clock::duration::zero() && t_state->sleep_until_stop_requested(clock.now() + d, clock));
  } else if (d > Clock::duration::zero()) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    clock.wait_until(lk, cv, clock.now() + d, [] { return false; });
  }
  stop_point();
  return stopped;
}

}  // namespace ombrix
