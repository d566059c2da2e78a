#pragma once
// Asynchronous tasks on the process-wide asio io_context that the GUI main
// loop drives (one pass: dispatch events with one task step after each,
// 5 ms of task time, posted events, idle). Headless code drives it with
// run_until_complete.

#include <asio.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ombrix {

template <class T = void>
using awaitable = asio::awaitable<T>;

// The main loop's io_context. It never runs out of work, so drivers use
// poll_one / run_one_for / run_for.
asio::io_context& main_io();

// One asynchronous operation running on an io_context.
class Task : public std::enable_shared_from_this<Task> {
 public:
  static std::shared_ptr<Task> spawn(asio::io_context& io, awaitable<void> op, std::string name = {});

  bool done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  const std::string& name() const { return name_; }
  std::exception_ptr error() const { return error_; }
  void cancel();
  // Called once on completion (right away when already done).
  void on_done(std::function<void()> fn);

 private:
  explicit Task(std::string name) : name_(std::move(name)) {}
  void finish_(std::exception_ptr e);

  std::string name_;
  bool done_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  asio::cancellation_signal signal_;
  std::vector<std::function<void()>> done_callbacks_;
};

using TaskSet = std::set<std::shared_ptr<Task>>;

namespace detail {
void run_one_step(asio::io_context& io);
}

// Nested run: starts `op` on `io` and runs the loop until it completes, from
// synchronous code on the loop's thread. Other ready tasks keep running.
template <class T>
T run_until_complete(asio::io_context& io, awaitable<T> op) {
  std::optional<T> result;
  std::exception_ptr err;
  bool done = false;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T v) {
    err = e;
    if (!e) result.emplace(std::move(v));
    done = true;
  });
  while (!done) detail::run_one_step(io);
  if (err) std::rethrow_exception(err);
  return std::move(*result);
}

void run_until_complete(asio::io_context& io, awaitable<void> op);

template <class T>
T run_until_complete(awaitable<T> op) {
  return run_until_complete(main_io(), std::move(op));
}
inline void run_until_complete(awaitable<void> op) { run_until_complete(main_io(), std::move(op)); }

// Runs blocking `fn` on a worker thread while this thread drives `io`, and
// returns its result (or rethrows its error). For programs without a GUI
// loop whose blocking work needs the loop's tasks: Art-Net answers reach a
// waiting RDM command through the loop.
template <class F>
auto run_blocking(asio::io_context& io, F fn) -> decltype(fn()) {
  auto result = std::async(std::launch::async, std::move(fn));
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) detail::run_one_step(io);
  return result.get();
}
template <class F>
auto run_blocking(F fn) -> decltype(fn()) {
  return run_blocking(main_io(), std::move(fn));
}

// Cancels every unfinished task started with Task::spawn and runs the loop
// until each has finished its cancellation, or `limit` has passed. Used when
// the main loop has ended.
void cancel_all_tasks(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

// Sleeps without blocking the loop; cancellable.
awaitable<void> async_sleep(double seconds);

struct AsyncUtils {
  // Starts `op` as a task on the main loop, holds it in `tasks` until done.
  static std::shared_ptr<Task> save_task_ref(TaskSet& tasks, awaitable<void> op, std::string name = {});
  // Cancels each unfinished task of a snapshot of `tasks`, pausing 0.1 s after each.
  static awaitable<void> cancel_tasks(TaskSet& tasks);
  // Logs "Waiting for {seconds} seconds" and sleeps.
  static awaitable<void> wait(double seconds = 1);
};

}  // namespace ombrix
