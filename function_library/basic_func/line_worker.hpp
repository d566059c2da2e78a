#pragma once
// The line work of one panel, in order, on the panel's worker thread. Every
// RDM and DMX call a panel or its modules make goes through here, so the GUI
// thread never waits on the line and one fixture's operations never run on
// two threads at once.
//
// Jobs queue up and run one after another on the worker of the given thread
// controller, which is started when a job arrives and ends when the queue is
// empty. stop() stops the controller (its stop flag, then the forced stop):
// the job that runs is abandoned and the jobs still waiting are dropped. Jobs
// posted after the stop wait until the controller's stop routine is over
// (the owner's after_thread_stops calls on_stopped()), so that the stop can
// never reach the worker that runs them. Once the controller is torn down
// (its owner is going away) it starts no worker, and work posted then is
// dropped.
//
//   line.post([this, device] {
//     auto address = device->get_start_address();    // on the worker
//     call_on_gui([this, address] { show(address); }); // back on the GUI thread
//   }, this);

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "function_library/basic_func/ombrix_thread.hpp"

namespace ombrix {

class ThreadCtrl;

class LineWorker {
 public:
  using Job = std::function<void()>;

  // `ctrl` runs the worker; it must outlive this object, and nothing else
  // may start threads on it.
  explicit LineWorker(ThreadCtrl& ctrl, std::string thread_name = "LineWorker");
  // As stop_and_wait().
  ~LineWorker();
  LineWorker(const LineWorker&) = delete;
  LineWorker& operator=(const LineWorker&) = delete;

  // Queues `job` behind the jobs already waiting. `owner` tags it so that
  // forget(owner) can take it back. An error escaping a job is logged and
  // the next job runs.
  void post(Job job, const void* owner = nullptr);

  // Drops `owner`'s waiting jobs and waits until none of its jobs runs any
  // more. For an owner about to be destroyed; it waits on the line for the
  // job in progress, so owners stop the worker first where they can.
  void forget(const void* owner);

  // Drops the waiting jobs and stops the controller's worker (with
  // `block`, waiting for the stopper as ThreadCtrl::stop_threads does).
  void stop(bool block = false);
  // The controller's stop routine is over: jobs posted since the stop may
  // run. The owner calls it from its after_thread_stops().
  void on_stopped();

  // Drops the waiting jobs, stops a job still running by force and waits
  // until every worker has let go of this object. An owner calls it before
  // it destroys anything its jobs use. Jobs posted later run as usual.
  void stop_and_wait();

  // A job runs or waits.
  bool busy() const;
  // The calling thread is this worker's.
  bool on_worker() const;

 private:
  struct Entry {
    Job job;
    const void* owner;
  };

  void drain_(uint64_t generation, std::optional<OmbrixThread> previous);
  // Starts a worker for the queue when none drains it (start_m_ held). When
  // the controller refuses to start one, gives back the jobs it dropped,
  // for the caller to release outside the lock.
  std::deque<Entry> start_if_needed_(std::unique_lock<std::mutex>& lk);
  // With m_ held: the jobs of `owner` (all jobs for null) out of the queue.
  std::deque<Entry> take_(const void* owner, bool all);
  bool on_worker_locked_() const;

  ThreadCtrl& ctrl_;
  std::string thread_name_;
  std::mutex start_m_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Entry> jobs_;
  bool draining_ = false;    // a worker of the current generation drains the queue
  bool stop_pending_ = false;  // stop() asked the controller; its routine is not over
  uint64_t generation_ = 0;  // of that worker
  int live_drains_ = 0;      // workers started and not yet done with this object
  bool running_ = false;
  const void* running_owner_ = nullptr;
  std::optional<OmbrixThread> worker_;  // the newest worker started
};

}  // namespace ombrix
