#pragma once
// Worker threads of panels and function modules. A thread runs one target,
// never keeps the process alive, and can be stopped by force: the request
// reaches the target at its next stop point (OmbrixLib/stop_point.hpp), which
// unwinds it through its scopes so that locks, busy windows and clean-ups are
// released as on an error.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

// An event any thread can set, clear, test and wait for. When it is linked
// to a worker's StopState, setting it also raises that worker's exit flag,
// so library code that only sees `ombrix::stop_requested()` notices it too.
class ThreadEvent {
 public:
  void set();
  void clear();
  bool is_set() const { return flag_.load(); }
  // True when the event is set, waiting at most `timeout_s` on the process clock.
  bool wait(double timeout_s);
  void link(std::shared_ptr<StopState> state);

 private:
  std::atomic<bool> flag_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::shared_ptr<StopState> linked_;
};

// A handle on one thread; copies refer to the same thread.
class OmbrixThread {
 public:
  using Target = std::function<void()>;

  // Without a name the thread is called "Thread-{n}".
  explicit OmbrixThread(Target target, std::string name = {});

  void start();
  // Waits until the thread has ended, at most `timeout_s` seconds on the
  // process clock when given. True when it has ended (or never started).
  bool join(std::optional<double> timeout_s = std::nullopt) const;
  bool is_alive() const;
  const std::string& name() const;
  // Text form of the system thread id; empty before start.
  std::string ident() const;
  // Forced stop: raises the stop request, waits at most 0.2 s and logs the
  // ERROR line whether or not the thread has ended by then. Does nothing when
  // the thread is not alive.
  void terminate();

  // The worker's stop state (its exit flag and the forced-stop request).
  const std::shared_ptr<StopState>& stop_state() const;

  bool operator==(const OmbrixThread& other) const { return impl_ == other.impl_; }

  // Every started thread that has not ended yet, oldest first.
  static std::vector<OmbrixThread> live_threads();
  // The OmbrixThread running the caller, if any.
  static std::optional<OmbrixThread> current();
  // Live threads of the process as counted in the DEBUG lines: the GUI
  // (main) thread and every live OmbrixThread.
  static int active_count();

  // The end of the program: every thread still running, but the caller, is
  // stopped by force and waited for, at most `limit_s` in all. Threads are
  // detached and never keep the process alive, yet they use process-wide
  // objects that are destroyed once the program's entry returns; so the
  // program waits for them here, and when one is still running after the
  // limit, it must end without destroying anything. Returns the threads
  // still running (none when all have ended).
  static std::vector<OmbrixThread> end_all(double limit_s);

  struct Impl;  // shared by every handle on the thread

 private:
  explicit OmbrixThread(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace ombrix
