#pragma once
// The one way panels and function modules run work on a worker thread and
// stop it: first the stop flag `exit_thread`, which the work tests at its
// loop points, then, 0.2 s later, a forced stop that unwinds the worker at
// its next stop point. The stop runs on a stopper thread of its own, so the
// caller waits at most 0.5 s even for a worker that takes longer to end.
//
// Teardown is a different matter from a stop: a worker and its stopper call
// into the controller (the target's captures, the virtual hooks), so every
// one of them must have ended before any part of the object that runs them
// is destroyed. A base-class destructor runs only after the derived parts
// are gone, which is too late, so teardown is done by the owner before
// destruction begins: a panel does it for itself and for the modules built
// in it (ThreadCtrlGroup), and nothing else has to remember it. A controller
// that belongs to no panel calls shut_down() first thing in its own
// destructor; ~ThreadCtrl does it too, as the last resort that at least
// never leaves a worker running against a destroyed controller.
//
// No window code here: whatever a stop shows (the busy window) goes through
// the Dlg presenter, which posts it to the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"

namespace ombrix {

class ThreadCtrl;

// Controllers that are torn down together: an owner adopts the controllers
// of its parts, and shut_down() stops and joins the workers of all of them
// at once, before the owner destroys any part. A controller leaves its group
// when it is destroyed, so a part may go earlier than its owner.
class ThreadCtrlGroup {
 public:
  ThreadCtrlGroup();
  ~ThreadCtrlGroup();
  ThreadCtrlGroup(const ThreadCtrlGroup&) = delete;
  ThreadCtrlGroup& operator=(const ThreadCtrlGroup&) = delete;

  // A controller belongs to one group at a time; adopting moves it.
  void adopt(ThreadCtrl& ctrl);
  // ThreadCtrl::shut_down for every member, with one grace period for all.
  void shut_down();
  size_t size() const;

  struct Members;

 private:
  std::shared_ptr<Members> members_;
};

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
  // running from an earlier start is forgotten by stops: it runs on, out of
  // their reach (teardown still waits for it). Refused once shut down.
  void start_thread(std::function<void()> target, std::string name = {});

  // Does nothing when no worker was started since the last stop. Otherwise
  // starts the stopper; with `block`, waits for it at most 0.5 s.
  void stop_threads(bool block = false);

  // Teardown, for good: later starts are refused; every worker this
  // controller started gets the flag, the grace period and then the forced
  // stop, and the call returns only once all of them and every stopper have
  // ended. Called on one of those threads, it does not wait for that one.
  void shut_down();
  bool is_shut_down() const;

  // Called at the end of every stop routine, on the stopper thread. Panels
  // and modules put their controls back into the idle state here (posting
  // to the GUI thread). Not called when a newer worker was started before
  // the stop routine ended: the controls are that worker's then.
  virtual void after_thread_stops() {}
  // The stop routine as the stopper thread runs it.
  virtual void stop_thread_routine() { _stop_thread_routine(); }
  // The stop itself: flag, busy window, 0.2 s grace, forced stop, hook.
  void _stop_thread_routine();

  // The worker of the last start, until a stop forgets it.
  std::optional<OmbrixThread> thread() const;

  // The stop flag that long procedures test at their loop points.
  ThreadEvent exit_thread;

  // Tears down several controllers at once (see shut_down()).
  static void shut_down_all(const std::vector<ThreadCtrl*>& ctrls);

 protected:
  // The older name of shut_down(), from when a destructor had to wait for
  // the stoppers by hand.
  void wait_for_stoppers() { shut_down(); }

  log::Logger thread_ctrl_logger_;

 private:
  friend class ThreadCtrlGroup;
  void log_threads_(const OmbrixThread& t);
  void leave_group_();

  mutable std::mutex thread_mutex_;
  std::optional<OmbrixThread> thread_;
  std::optional<OmbrixThread> stopper_;
  // Every worker and stopper started and not yet seen ended, so that
  // teardown can wait for them all.
  std::vector<OmbrixThread> workers_;
  std::vector<OmbrixThread> stoppers_;
  bool shut_down_ = false;
  // Workers started so far; a stop routine compares it with the count when
  // its stop was asked for.
  std::uint64_t starts_ = 0;
  std::mutex stop_lock_;
  std::weak_ptr<ThreadCtrlGroup::Members> group_;
};

}  // namespace ombrix
