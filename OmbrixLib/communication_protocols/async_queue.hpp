#pragma once
// An unbounded queue whose consumer waits asynchronously on the main loop.
// Producers may push from any thread; waiting consumers are woken on the
// loop's thread.

#include <asio.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "OmbrixLib/async_utils.hpp"

namespace ombrix {

template <class T>
class AsyncQueue {
 public:
  explicit AsyncQueue(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

  void push(T item) {
    {
      std::lock_guard lk(state_->m);
      state_->items.push_back(std::move(item));
    }
    // Waiters' timers belong to the loop; wake them there.
    asio::post(state_->io, [weak = std::weak_ptr<State>(state_)] {
      if (auto s = weak.lock())
        for (auto* t : s->waiters) t->cancel();
    });
  }

  std::optional<T> try_pop() {
    std::lock_guard lk(state_->m);
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  bool empty() const {
    std::lock_guard lk(state_->m);
    return state_->items.empty();
  }

  std::size_t size() const {
    std::lock_guard lk(state_->m);
    return state_->items.size();
  }

  void clear() {
    std::lock_guard lk(state_->m);
    state_->items.clear();
  }

  // The next item, waiting at most `timeout_s` seconds (forever when
  // negative); nothing on time-out. Runs on the loop; cancellable.
  awaitable<std::optional<T>> pop(double timeout_s = -1.0) {
    auto state = state_;
    const bool forever = timeout_s < 0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(forever ? 0 : timeout_s));
    asio::steady_timer timer(state->io);
    for (;;) {
      if (auto item = try_pop()) co_return item;
      if (!forever && std::chrono::steady_clock::now() >= deadline) co_return std::nullopt;
      if (forever)
        timer.expires_at(asio::steady_timer::time_point::max());
      else
        timer.expires_at(deadline);
      state->waiters.insert(&timer);
      asio::error_code ec;
      try {
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      } catch (...) {
        state->waiters.erase(&timer);
        throw;
      }
      state->waiters.erase(&timer);
      // A push wakes us with operation_aborted too; a cancelled task must end.
      auto cs = co_await asio::this_coro::cancellation_state;
      if (cs.cancelled() != asio::cancellation_type::none)
        throw asio::system_error(asio::error::operation_aborted);
    }
  }

 private:
  struct State {
    explicit State(asio::io_context& io_) : io(io_) {}
    asio::io_context& io;
    mutable std::mutex m;
    std::deque<T> items;
    std::set<asio::steady_timer*> waiters;  // touched on the loop's thread only
  };
  std::shared_ptr<State> state_;
};

}  // namespace ombrix
