#include "function_library/basic_func/thread_ctrl.hpp"

#include <algorithm>
#include <chrono>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/dlg.hpp"

namespace ombrix {

namespace {
// What the stopper running on this thread was started for.
struct StopRequest {
  OmbrixThread worker;
  std::uint64_t starts;  // starts of the controller when the stop was asked for
};
thread_local std::optional<StopRequest> t_stop_request;
}  // namespace

struct ThreadCtrlGroup::Members {
  std::mutex m;
  std::vector<ThreadCtrl*> ctrls;
};

ThreadCtrlGroup::ThreadCtrlGroup() : members_(std::make_shared<Members>()) {}

// Members that outlive the group only hold a weak link to it.
ThreadCtrlGroup::~ThreadCtrlGroup() = default;

void ThreadCtrlGroup::adopt(ThreadCtrl& ctrl) {
  ctrl.leave_group_();
  {
    std::lock_guard lk(ctrl.thread_mutex_);
    ctrl.group_ = members_;
  }
  std::lock_guard lk(members_->m);
  members_->ctrls.push_back(&ctrl);
}

void ThreadCtrlGroup::shut_down() {
  std::vector<ThreadCtrl*> ctrls;
  {
    std::lock_guard lk(members_->m);
    ctrls = members_->ctrls;
  }
  ThreadCtrl::shut_down_all(ctrls);
}

size_t ThreadCtrlGroup::size() const {
  std::lock_guard lk(members_->m);
  return members_->ctrls.size();
}

ThreadCtrl::ThreadCtrl(log::Logger logger) : thread_ctrl_logger_(std::move(logger)) {}

ThreadCtrl::~ThreadCtrl() {
  leave_group_();
  shut_down();
}

void ThreadCtrl::leave_group_() {
  std::shared_ptr<ThreadCtrlGroup::Members> group;
  {
    std::lock_guard lk(thread_mutex_);
    group = group_.lock();
    group_.reset();
  }
  if (!group) return;
  std::lock_guard lk(group->m);
  std::erase(group->ctrls, this);
}

std::optional<OmbrixThread> ThreadCtrl::thread() const {
  std::lock_guard lk(thread_mutex_);
  return thread_;
}

bool ThreadCtrl::is_shut_down() const {
  std::lock_guard lk(thread_mutex_);
  return shut_down_;
}

void ThreadCtrl::start_thread(std::function<void()> target, std::string name) {
  OmbrixThread t(std::move(target), std::move(name));
  {
    // Started under the lock, so that a teardown either sees the worker or
    // refuses it; never one that slips in between.
    std::lock_guard lk(thread_mutex_);
    if (shut_down_) {
      thread_ctrl_logger_->warn("Not starting {}: its owner is going away", t.name());
      return;
    }
    exit_thread.clear();
    exit_thread.link(t.stop_state());
    std::erase_if(workers_, [](const OmbrixThread& w) { return !w.is_alive(); });
    workers_.push_back(t);
    t.start();
    thread_ = t;
    ++starts_;
  }
  log_threads_(t);
}

void ThreadCtrl::log_threads_(const OmbrixThread& t) {
  thread_ctrl_logger_->debug("New Thread started. Name:{}, Ident:{}, is_alive:{}", t.name(), t.ident(),
                             t.is_alive() ? "true" : "false");
  thread_ctrl_logger_->debug("Number of active threads: {}", OmbrixThread::active_count());
  thread_ctrl_logger_->debug("\tOpen Thread: MainThread");
  for (const auto& live : OmbrixThread::live_threads()) thread_ctrl_logger_->debug("\tOpen Thread: {}", live.name());
}

void ThreadCtrl::stop_threads(bool block) {
  std::optional<OmbrixThread> stopper;
  {
    std::lock_guard lk(thread_mutex_);
    // After teardown there is nothing left to stop, and a stopper started
    // now could outlive the controller.
    if (!thread_ || shut_down_) return;
    stopper.emplace([this, request = StopRequest{*thread_, starts_}] {
      t_stop_request = request;
      stop_thread_routine();
    });
    std::erase_if(stoppers_, [](const OmbrixThread& s) { return !s.is_alive(); });
    stoppers_.push_back(*stopper);
    stopper_ = *stopper;
    stopper->start();
  }
  thread_ctrl_logger_->debug("Stopper Thread started");

  if (block) {
    thread_ctrl_logger_->debug("Waiting for the stopper thread to complete");
    stopper->join(STOPPER_WAIT_S);
  }
  std::lock_guard lk(thread_mutex_);
  stopper_.reset();
}

void ThreadCtrl::_stop_thread_routine() {
  std::lock_guard stop_guard(stop_lock_);
  // The worker this stop was asked for. A stopper may come to run only after
  // the user has started anew: then the flag and the controls belong to the
  // newer worker, and this stop ends its own worker alone.
  std::optional<OmbrixThread> t;
  std::optional<std::uint64_t> asked_at;
  if (t_stop_request) {
    t = t_stop_request->worker;
    asked_at = t_stop_request->starts;
  }
  auto superseded = [&] {
    std::lock_guard lk(thread_mutex_);
    return asked_at && starts_ != *asked_at;
  };
  {
    std::lock_guard lk(thread_mutex_);
    if (!t) t = thread_;
    if (asked_at && starts_ != *asked_at) {
      if (t) t->stop_state()->request_stop();
    } else {
      exit_thread.set();
    }
  }
  {
    BusyContext busy("Waiting for operation to finish...");
    if (t) {
      t->join(WORKER_GRACE_S);
      t->terminate();
      std::lock_guard lk(thread_mutex_);
      if (thread_ && *thread_ == *t) thread_.reset();  // a newer start keeps its worker
    }
    if (!superseded()) after_thread_stops();
  }
  thread_ctrl_logger_->debug("Stop Thread completed");
}

void ThreadCtrl::shut_down() { shut_down_all({this}); }

void ThreadCtrl::shut_down_all(const std::vector<ThreadCtrl*>& ctrls) {
  struct Worker {
    ThreadCtrl* ctrl;
    OmbrixThread thread;
  };
  std::vector<Worker> workers;
  std::vector<OmbrixThread> stoppers;
  for (ThreadCtrl* c : ctrls) {
    std::lock_guard lk(c->thread_mutex_);
    c->shut_down_ = true;
    for (const auto& w : c->workers_) workers.push_back({c, w});
    stoppers.insert(stoppers.end(), c->stoppers_.begin(), c->stoppers_.end());
  }
  // Workers forgotten by a later start are no longer linked to the flag.
  for (ThreadCtrl* c : ctrls) c->exit_thread.set();
  for (auto& w : workers) w.thread.stop_state()->request_stop();

  const auto self = OmbrixThread::current();
  auto waits_for = [&](const OmbrixThread& t) { return !self || !(t == *self); };

  // They stop side by side, so one grace period serves them all.
  const auto deadline = process_clock().now() + seconds(WORKER_GRACE_S);
  for (auto& w : workers) {
    if (!waits_for(w.thread)) continue;
    const double left = std::chrono::duration<double>(deadline - process_clock().now()).count();
    w.thread.join(std::max(0.0, left));
  }
  for (auto& w : workers) {
    if (!waits_for(w.thread) || !w.thread.is_alive()) continue;
    w.ctrl->thread_ctrl_logger_->warn("Stopping {} by force: its owner is going away", w.thread.name());
    w.thread.stop_state()->request_forced_stop();
  }
  // A worker inside one device operation sees the request only when that
  // returns; whatever it takes, nothing it uses may go before it has ended.
  for (auto& w : workers)
    if (waits_for(w.thread)) w.thread.join();
  for (auto& s : stoppers)
    if (waits_for(s)) s.join();

  for (ThreadCtrl* c : ctrls) {
    std::lock_guard lk(c->thread_mutex_);
    std::erase_if(c->workers_, [](const OmbrixThread& w) { return !w.is_alive(); });
    std::erase_if(c->stoppers_, [](const OmbrixThread& s) { return !s.is_alive(); });
  }
}

}  // namespace ombrix
