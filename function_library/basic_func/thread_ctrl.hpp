#pragma once
// The one way panels and function modules run work on a worker thread and
// stop it: first the stop flag `exit_thread`, which the work tests at its
// loop points, then, 0.2 s later, a forced stop that unwinds the worker at
// its next stop point. The stop runs on a stopper thread of its own, so the
// caller waits at most 0.5 s even for a worker that takes longer to end.
//
// No window code here: whatever a stop shows (the busy window) goes through
// the Dlg presenter, which posts it to the GUI thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"

namespace ombrix {

class ThreadCtrl {
 public:
  // How long the stop routine gives the worker after raising the flag, and
  // how long a blocking stop waits for the stopper.
  static constexpr double WORKER_GRACE_S = 0.2;
  static constexpr double STOPPER_WAIT_S = 0.5;

  explicit ThreadCtrl(log::Logger logger);
  virtual ~ThreadCtrl();
  ThreadCtrl(const ThreadCtrl&) = delete;
  ThreadCtrl& operator=(const ThreadCtrl&) = delete;

  // Clears `exit_thread` and runs `target` on a new worker. A worker still
  // running from an earlier start is forgotten: it runs on, out of reach.
  void start_thread(std::function<void()> target, std::string name = {});

  // Does nothing when no worker was started since the last stop. Otherwise
  // starts the stopper; with `block`, waits for it at most 0.5 s.
  void stop_threads(bool block = false);

  // Called at the end of every stop routine, on the stopper thread. Panels
  // and modules put their controls back into the idle state here (posting
  // to the GUI thread).
  virtual void after_thread_stops() {}
  // The stop routine as the stopper thread runs it.
  virtual void stop_thread_routine() { _stop_thread_routine(); }
  // The stop itself: flag, busy window, 0.2 s grace, forced stop, hook.
  void _stop_thread_routine();

  // The worker of the last start, until a stop forgets it.
  std::optional<OmbrixThread> thread() const;

  // The stop flag that long procedures test at their loop points.
  ThreadEvent exit_thread;

 protected:
  // Waits for every stopper of this controller; a derived class calls it
  // from its destructor, while its own overrides are still in place.
  void wait_for_stoppers();

  log::Logger thread_ctrl_logger_;

 private:
  void log_threads_(const OmbrixThread& t);

  mutable std::mutex thread_mutex_;
  std::optional<OmbrixThread> thread_;
  std::optional<OmbrixThread> stopper_;
  // Every stopper started, so that destruction can wait for them.
  std::vector<OmbrixThread> stoppers_;
  std::mutex stop_lock_;
};

}  // namespace ombrix
