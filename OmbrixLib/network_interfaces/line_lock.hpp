#pragma once
// The lock of one interface's line. Threads get the line in the order they
// asked for it: a worker that sends request after request must not keep the
// GUI thread's DMX frame waiting for as long as it goes on, which a plain
// mutex allows (the thread that lets go is usually the first to take it
// again). The thread that holds the line may take it again, so that an
// interface can ask its widget something in the middle of a request.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ombrix {

class LineLock {
 public:
  void lock() {
    std::unique_lock lk(mutex_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
      ++depth_;
      return;
    }
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lk, [&] { return serving_ == ticket; });
    owner_ = me;
    depth_ = 1;
  }

  void unlock() {
    std::lock_guard lk(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id owner_;
  int depth_ = 0;
};

}  // namespace ombrix
