#include "function_library/basic_func/thread_ctrl.hpp"

#include <algorithm>

#include "OmbrixLib/dlg.hpp"

namespace ombrix {

ThreadCtrl::ThreadCtrl(log::Logger logger) : thread_ctrl_logger_(std::move(logger)) {}

void ThreadCtrl::wait_for_stoppers() {
  std::vector<OmbrixThread> stoppers;
  {
    std::lock_guard lk(thread_mutex_);
    stoppers = stoppers_;
  }
  for (auto& s : stoppers) s.join();
}

ThreadCtrl::~ThreadCtrl() {
  // Stoppers call back into this object: they must be done before it goes.
  wait_for_stoppers();
  auto worker = thread();
  if (worker && worker->is_alive()) {
    // Owners stop their workers before they go; this is the last resort for
    // one that did not, so that the worker does not outlive what it uses.
    exit_thread.set();
    worker->stop_state()->request_forced_stop();
    worker->join(1.0);
  }
}

std::optional<OmbrixThread> ThreadCtrl::thread() const {
  std::lock_guard lk(thread_mutex_);
  return thread_;
}

void ThreadCtrl::start_thread(std::function<void()> target, std::string name) {
  OmbrixThread t(std::move(target), std::move(name));
  exit_thread.clear();
  exit_thread.link(t.stop_state());
  t.start();
  {
    std::lock_guard lk(thread_mutex_);
    thread_ = t;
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
  if (!thread()) return;

  OmbrixThread stopper([this] { stop_thread_routine(); });
  {
    std::lock_guard lk(thread_mutex_);
    std::erase_if(stoppers_, [](const OmbrixThread& s) { return !s.is_alive(); });
    stoppers_.push_back(stopper);
    stopper_ = stopper;
  }
  stopper.start();
  thread_ctrl_logger_->debug("Stopper Thread started");

  if (block) {
    thread_ctrl_logger_->debug("Waiting for the stopper thread to complete");
    stopper.join(STOPPER_WAIT_S);
  }
  std::lock_guard lk(thread_mutex_);
  stopper_.reset();
}

void ThreadCtrl::_stop_thread_routine() {
  std::lock_guard stop_guard(stop_lock_);
  exit_thread.set();
  {
    BusyContext busy("Waiting for operation to finish...");
    if (auto t = thread()) {
      t->join(WORKER_GRACE_S);
      t->terminate();
      std::lock_guard lk(thread_mutex_);
      if (thread_ && *thread_ == *t) thread_.reset();  // a newer start keeps its worker
    }
    after_thread_stops();
  }
  thread_ctrl_logger_->debug("Stop Thread completed");
}

}  // namespace ombrix
