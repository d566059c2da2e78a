/*
 * Implements ThreadEvent and OmbrixThread. Every handle on a thread shares one Impl. start() adds
 * it to a process-wide registry and runs the target on a detached std::thread. When the target
 * returns, the thread drops the target, leaves the registry, then marks itself ended under the
 * Impl's mutex and notifies its condition variable. join, is_alive and ident read that state under
 * the same mutex. live_threads and end_all walk the registry, and current() reads a thread-local
 * pointer that each worker sets for itself.
 */
#include "function_library/basic_func/ombrix_thread.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// The linked state is copied under the lock, but request_stop is called after the lock is
// released, so m_ is never held while the StopState is touched.
void ThreadEvent::set() {
  std::shared_ptr<StopState> linked;
  {
    std::lock_guard lk(m_);
    flag_.store(true);
    linked = linked_;
  }
  cv_.notify_all();
  if (linked) linked->request_stop();
}

void ThreadEvent::clear() {
  std::lock_guard lk(m_);
  flag_.store(false);
}

bool ThreadEvent::wait(double timeout_s) {
  std::unique_lock lk(m_);
  auto deadline = process_clock().now() + seconds(timeout_s);
  return process_clock().wait_until(lk, cv_, deadline, [this] { return flag_.load(); });
}

// Linking to an event that is already set raises the stop at once, so a worker linked late still
// sees it. An unset event only records the state for set() to use. A later link replaces the
// earlier one.
void ThreadEvent::link(std::shared_ptr<StopState> state) {
  {
    std::lock_guard lk(m_);
    linked_ = state;
    if (!flag_.load()) return;
  }
  if (state) state->request_stop();
}

// started, ended and ident are guarded by m. cv is notified when ident is filled in and again when
// the thread ends, which wakes both start() and join().
struct OmbrixThread::Impl {
  Target target;
  std::string name;
  std::shared_ptr<StopState> stop_state = std::make_shared<StopState>();
  mutable std::mutex m;
  mutable std::condition_variable cv;
  bool started = false;
  bool ended = false;
  std::string ident;
};

namespace {

// Numbers unnamed threads; the pre-increment makes the first one "Thread-1".
std::atomic<int> g_thread_counter{0};

// Started threads that have not ended, in start order.
std::mutex g_registry_mutex;
std::vector<std::shared_ptr<OmbrixThread::Impl>>& registry() {
  static auto* r = new std::vector<std::shared_ptr<OmbrixThread::Impl>>();  // outlives detached threads
  return *r;
}

// Set by each worker as it begins and reset as it ends, so it is empty on the GUI thread and on
// threads not started here.
thread_local std::shared_ptr<OmbrixThread::Impl> t_current;

log::Logger thread_logger() { return log::get("OmbrixThread"); }

}  // namespace

OmbrixThread::OmbrixThread(Target target, std::string name) : impl_(std::make_shared<Impl>()) {
  impl_->target = std::move(target);
  impl_->name = name.empty() ? "Thread-" + std::to_string(++g_thread_counter) : std::move(name);
}

// A second start() returns at once. The flag is set under the lock before anything else, so two
// racing callers cannot both launch a thread.
void OmbrixThread::start() {
  {
    std::lock_guard lk(impl_->m);
    if (impl_->started) return;
    impl_->started = true;
  }
  {
    std::lock_guard lk(g_registry_mutex);
    registry().push_back(impl_);
  }
  // The lambda holds its own shared_ptr, so the Impl lives while the thread runs even after every
  // handle is gone.
  std::thread([impl = impl_] {
    t_current = impl;
    {
      std::ostringstream id;
      id << std::this_thread::get_id();
      std::lock_guard lk(impl->m);
      impl->ident = id.str();
    }
    // The starter waits for this: wake it now, not at its time-out.
    impl->cv.notify_all();
    {
      StopScope scope(impl->stop_state);
      // Every exception is caught here, so the bookkeeping below always runs and ended is always
      // set.
      try {
        impl->target();
      } catch (const ForcedStop&) {
        // Abandoned on request; the one who asked logs it.
      } catch (const std::exception& e) {
        thread_logger()->debug("{}", e.what());
      } catch (...) {
        thread_logger()->debug("unknown error");
      }
    }
    impl->target = nullptr;  // release what the target holds before anyone is told
    {
      // The thread leaves the registry before ended is set, so once join() returns, live_threads()
      // no longer lists it.
      std::lock_guard lk(g_registry_mutex);
      auto& r = registry();
      r.erase(std::remove(r.begin(), r.end(), impl), r.end());
    }
    {
      std::lock_guard lk(impl->m);
      impl->ended = true;
    }
    impl->cv.notify_all();
    t_current.reset();
  }).detach();
  // The ident is known once the thread runs; wait for it so that the start
  // line can show it.
  std::unique_lock lk(impl_->m);
  // Waits at most 100 ms; if the thread has not reached its first step by then, ident stays empty
  // for now.
  impl_->cv.wait_for(lk, std::chrono::milliseconds(100), [this] { return !impl_->ident.empty() || impl_->ended; });
}

bool OmbrixThread::join(std::optional<double> timeout_s) const {
  std::unique_lock lk(impl_->m);
  // A handle that was never started counts as done, so joining it never blocks.
  auto done = [this] { return !impl_->started || impl_->ended; };
  if (!timeout_s) {
    impl_->cv.wait(lk, done);
    return true;
  }
  if (done()) return true;
  auto deadline = process_clock().now() + seconds(*timeout_s);
  return process_clock().wait_until(lk, impl_->cv, deadline, done);
}

bool OmbrixThread::is_alive() const {
  std::lock_guard lk(impl_->m);
  return impl_->started && !impl_->ended;
}

const std::string& OmbrixThread::name() const { return impl_->name; }

std::string OmbrixThread::ident() const {
  std::lock_guard lk(impl_->m);
  return impl_->ident;
}

const std::shared_ptr<StopState>& OmbrixThread::stop_state() const { return impl_->stop_state; }

void OmbrixThread::terminate() {
  if (!is_alive()) return;
  impl_->stop_state->request_forced_stop();
  join(0.2);
  thread_logger()->error("thread was forcefully terminated");
}

std::vector<OmbrixThread> OmbrixThread::live_threads() {
  std::lock_guard lk(g_registry_mutex);
  std::vector<OmbrixThread> out;
  for (const auto& impl : registry()) out.push_back(OmbrixThread(impl));
  return out;
}

std::optional<OmbrixThread> OmbrixThread::current() {
  if (!t_current) return std::nullopt;
  return OmbrixThread(t_current);
}

std::vector<OmbrixThread> OmbrixThread::end_all(double limit_s) {
  const auto self = current();
  const auto deadline = process_clock().now() + seconds(limit_s);
  // A thread may start another while it unwinds (a stopper, for one); go
  // round until none is left or the time is up.
  for (;;) {
    auto threads = live_threads();
    // The caller's own thread is left out, since it cannot join itself.
    std::erase_if(threads, [&](const OmbrixThread& t) { return self && t == *self; });
    if (threads.empty() || process_clock().now() >= deadline) return threads;
    for (auto& t : threads) t.stop_state()->request_forced_stop();
    for (auto& t : threads) {
      // Each join gets only the time left. Example: with limit_s 2 and a first join that takes 1.5
      // s, the next join waits at most 0.5 s; past the deadline each join gets 0.
      const double rest = std::chrono::duration<double>(deadline - process_clock().now()).count();
      t.join(std::max(0.0, rest));
    }
  }
}

int OmbrixThread::active_count() {
  std::lock_guard lk(g_registry_mutex);
  // The +1 counts the GUI thread, which is never in the registry.
  return static_cast<int>(registry().size()) + 1;
}

}  // namespace ombrix
