#include "OmbrixLib/async_utils.hpp"

#include <algorithm>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

asio::io_context& main_io() {
  static asio::io_context io;
  static auto guard = asio::make_work_guard(io);
  return io;
}

namespace {
// Every task spawned and not yet known to be finished, for the final cancellation.
std::vector<std::weak_ptr<Task>>& live_tasks() {
  static std::vector<std::weak_ptr<Task>> tasks;
  return tasks;
}
}  // namespace

std::shared_ptr<Task> Task::spawn(asio::io_context& io, awaitable<void> op, std::string name) {
  auto task = std::shared_ptr<Task>(new Task(std::move(name)));
  auto& live = live_tasks();
  std::erase_if(live, [](const std::weak_ptr<Task>& w) {
    auto t = w.lock();
    return !t || t->done();
  });
  live.push_back(task);
  asio::co_spawn(io, std::move(op),
                 asio::bind_cancellation_slot(task->signal_.slot(),
                                              [task](std::exception_ptr e) { task->finish_(e); }));
  return task;
}

void Task::cancel() {
  if (done_) return;
  cancelled_ = true;
  signal_.emit(asio::cancellation_type::terminal);
}

void Task::on_done(std::function<void()> fn) {
  if (done_) {
    fn();
    return;
  }
  done_callbacks_.push_back(std::move(fn));
}

void Task::finish_(std::exception_ptr e) {
  done_ = true;
  error_ = e;
  if (e && !cancelled_) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::get("asyncio")->error("Task {} ended with an error: {}", name_, ex.what());
    } catch (...) {
      log::get("asyncio")->error("Task {} ended with an unknown error", name_);
    }
  }
  auto callbacks = std::move(done_callbacks_);
  for (auto& cb : callbacks) cb();
}

namespace detail {
void run_one_step(asio::io_context& io) {
  if (io.stopped()) io.restart();
  io.run_one_for(std::chrono::milliseconds(5));
}
}  // namespace detail

void run_until_complete(asio::io_context& io, awaitable<void> op) {
  std::exception_ptr err;
  bool done = false;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e) {
    err = e;
    done = true;
  });
  while (!done) detail::run_one_step(io);
  if (err) std::rethrow_exception(err);
}

void cancel_all_tasks(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<Task>> pending;
  for (auto& w : live_tasks()) {
    if (auto t = w.lock(); t && !t->done()) pending.push_back(t);
  }
  live_tasks().clear();
  for (auto& t : pending) t->cancel();
  auto& io = main_io();
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto all_done = [&] {
    return std::all_of(pending.begin(), pending.end(), [](const auto& t) { return t->done(); });
  };
  while (!all_done() && std::chrono::steady_clock::now() < deadline) detail::run_one_step(io);
}

awaitable<void> async_sleep(double seconds) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds)));
  co_await timer.async_wait(asio::use_awaitable);
}

std::shared_ptr<Task> AsyncUtils::save_task_ref(TaskSet& tasks, awaitable<void> op, std::string name) {
  auto task = Task::spawn(main_io(), std::move(op), std::move(name));
  if (!task->done()) {
    tasks.insert(task);
    std::weak_ptr<Task> weak = task;
    task->on_done([&tasks, weak] {
      if (auto t = weak.lock()) tasks.erase(t);
    });
  }
  return task;
}

awaitable<void> AsyncUtils::cancel_tasks(TaskSet& tasks) {
  auto snapshot = tasks;
  for (auto& t : snapshot) {
    if (t->done()) continue;
    t->cancel();
    co_await async_sleep(0.1);
  }
}

awaitable<void> AsyncUtils::wait(double seconds) {
  log::get("async_utils")->info("Waiting for {} seconds", seconds);
  co_await async_sleep(seconds);
}

}  // namespace ombrix
