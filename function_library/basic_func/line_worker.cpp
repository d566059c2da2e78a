#include "function_library/basic_func/line_worker.hpp"

#include <exception>
#include <utility>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "function_library/basic_func/thread_ctrl.hpp"

namespace ombrix {

LineWorker::LineWorker(ThreadCtrl& ctrl, std::string thread_name)
    : ctrl_(ctrl), thread_name_(std::move(thread_name)) {}

LineWorker::~LineWorker() { stop_and_wait(); }

void LineWorker::stop_and_wait() {
  std::deque<Entry> dropped;
  std::lock_guard starting(start_m_);
  std::unique_lock lk(m_);
  dropped = take_(nullptr, true);
  ++generation_;  // whatever still runs is out of date and leaves at its next check
  draining_ = false;
  stop_pending_ = false;
  if (worker_ && worker_->is_alive()) {
    worker_->stop_state()->request_stop();
    worker_->stop_state()->request_forced_stop();
  }
  cv_.wait(lk, [this] { return live_drains_ == 0; });
  lk.unlock();
  dropped.clear();
}

std::deque<LineWorker::Entry> LineWorker::take_(const void* owner, bool all) {
  std::deque<Entry> taken, kept;
  for (auto& e : jobs_) (all || e.owner == owner ? taken : kept).push_back(std::move(e));
  jobs_ = std::move(kept);
  return taken;
}

void LineWorker::post(Job job, const void* owner) {
  std::deque<Entry> dropped;  // released outside the lock
  // One start at a time, so that the worker recorded is the one started.
  std::lock_guard starting(start_m_);
  std::unique_lock lk(m_);
  // A worker stopped through its controller alone takes no new work: the
  // jobs it left are dropped, and a new worker starts once it has gone.
  if (draining_ && worker_ && worker_->stop_state()->stop_requested()) {
    dropped = take_(nullptr, true);
    ++generation_;
    draining_ = false;
  }
  jobs_.push_back({std::move(job), owner});
  auto refused = start_if_needed_(lk);
  lk.unlock();
  dropped.clear();
  refused.clear();
}

std::deque<LineWorker::Entry> LineWorker::start_if_needed_(std::unique_lock<std::mutex>& lk) {
  if (draining_ || stop_pending_ || jobs_.empty()) return {};
  draining_ = true;
  const uint64_t generation = ++generation_;
  std::optional<OmbrixThread> previous = worker_;
  ++live_drains_;
  lk.unlock();
  const auto before = ctrl_.thread();
  ctrl_.start_thread([this, generation, previous] { drain_(generation, previous); }, thread_name_);
  auto started = ctrl_.thread();
  lk.lock();
  if (!started || (before && *started == *before)) {
    // The controller is being torn down and starts no worker any more:
    // nothing will drain the queue, so its work is dropped.
    --live_drains_;
    std::deque<Entry> dropped;
    if (generation_ == generation) {
      draining_ = false;
      dropped = take_(nullptr, true);
    }
    cv_.notify_all();
    return dropped;
  }
  if (generation_ == generation) worker_ = started;
  return {};
}

void LineWorker::stop(bool block) {
  std::deque<Entry> dropped;
  {
    std::lock_guard starting(start_m_);
    std::lock_guard lk(m_);
    dropped = take_(nullptr, true);
    ++generation_;  // the worker that runs leaves at its next check
    draining_ = false;
    // Without a worker since the last stop, the controller runs no stop
    // routine and nothing is to wait for.
    if (ctrl_.thread()) stop_pending_ = true;
  }
  dropped.clear();
  ctrl_.stop_threads(block);
}

void LineWorker::on_stopped() {
  std::lock_guard starting(start_m_);
  std::unique_lock lk(m_);
  stop_pending_ = false;
  auto refused = start_if_needed_(lk);
  lk.unlock();
  refused.clear();
}

void LineWorker::drain_(uint64_t generation, std::optional<OmbrixThread> previous) {
  // Runs last, whichever way the worker leaves: the queue is dropped when
  // the worker was stopped, and the owner hears that this worker is done
  // with the object.
  struct Done {
    LineWorker& w;
    uint64_t generation;
    std::deque<Entry> dropped;
    ~Done() {
      {
        std::lock_guard lk(w.m_);
        if (w.generation_ == generation) {
          if (stop_requested() || std::uncaught_exceptions() > 0) dropped = w.take_(nullptr, true);
          w.draining_ = false;
        }
      }
      dropped.clear();
      std::lock_guard lk(w.m_);
      --w.live_drains_;
      w.cv_.notify_all();
    }
  } done{*this, generation, {}};

  {
    std::lock_guard lk(m_);
    if (generation_ != generation) return;
    worker_ = OmbrixThread::current();
  }
  // One fixture's operations never run on two threads: a stopped worker
  // may still be inside its last transaction.
  if (previous) {
    while (!previous->join(0.05)) stop_point();
  }

  for (;;) {
    // Whichever way the job ends, what it holds goes before anyone hears
    // that it ended.
    struct Running {
      LineWorker& w;
      Entry entry;
      ~Running() {
        entry.job = nullptr;
        {
          std::lock_guard lk(w.m_);
          w.running_ = false;
          w.running_owner_ = nullptr;
        }
        w.cv_.notify_all();
      }
    };
    std::optional<Running> run;
    {
      std::lock_guard lk(m_);
      if (generation_ != generation || jobs_.empty() || stop_requested()) return;
      run.emplace(*this, std::move(jobs_.front()));
      jobs_.pop_front();
      running_ = true;
      running_owner_ = run->entry.owner;
    }
    try {
      run->entry.job();
    } catch (const ForcedStop&) {
      throw;
    } catch (const std::exception& e) {
      log::get("LineWorker")->error("Error in line work: {}", e.what());
    } catch (...) {
      log::get("LineWorker")->error("Error in line work");
    }
  }
}

void LineWorker::forget(const void* owner) {
  std::deque<Entry> dropped;
  std::unique_lock lk(m_);
  dropped = take_(owner, false);
  if (!on_worker_locked_()) cv_.wait(lk, [&] { return !(running_ && running_owner_ == owner); });
  lk.unlock();
  dropped.clear();
}

bool LineWorker::busy() const {
  std::lock_guard lk(m_);
  return running_ || !jobs_.empty();
}

bool LineWorker::on_worker() const {
  std::lock_guard lk(m_);
  return on_worker_locked_();
}

bool LineWorker::on_worker_locked_() const {
  auto current = OmbrixThread::current();
  return current && worker_ && *current == *worker_;
}

}  // namespace ombrix
