#pragma once
// An io_context run by a thread of its own, for network I/O that must go on
// while the GUI loop is held up (a modal box, a slow handler): polls,
// receives and queued datagrams never wait for the GUI.
//
// Coroutines started here are cancelled through the thread itself, since an
// asio cancellation signal may only be emitted on the thread that runs its
// operation.

#include <asio.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "OmbrixLib/async_utils.hpp"

namespace ombrix {

class IoThread {
 public:
  explicit IoThread(std::string name);
  // Stops the loop and joins; coroutines still running are destroyed
  // without being resumed.
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& io() { return io_; }
  const std::string& name() const { return name_; }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Starts `op` on the thread; any thread.
  void spawn(awaitable<void> op, std::string name);
  // Cancels every coroutine spawned here; any thread, returns at once.
  void cancel_all();
  // How many spawned coroutines have not finished.
  int running() const { return running_.load(); }

  // Runs `fn` on the thread and waits for it; not to be called on the thread.
  template <class F>
  auto call(F fn) -> decltype(fn()) {
    if (on_thread()) return fn();
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

 private:
  struct Running {
    asio::cancellation_signal signal;
    std::string name;
  };

  std::string name_;
  // Before the loop: the loop's coroutines (destroyed with it) refer to
  // their cancellation signals.
  std::list<Running> tasks_;  // touched on the thread only
  std::atomic<int> running_{0};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace ombrix
