#pragma once
// A stand-in for one device operation (a serial read with its time-out, a
// firmware erase): a wait that is not a stop point, so a worker inside it
// cannot be unwound before it returns. Tests use it for workers that are
// slow to stop.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ombrix::test {

class DeviceWait {
 public:
  DeviceWait() = default;
  DeviceWait(const DeviceWait&) = delete;
  DeviceWait& operator=(const DeviceWait&) = delete;
  ~DeviceWait() {
    if (finisher_.joinable()) finisher_.join();
  }

  // Blocks until the operation is finished.
  void wait() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [this] { return done_; });
  }
  void finish() {
    {
      std::lock_guard lk(m_);
      done_ = true;
    }
    cv_.notify_all();
  }
  // Finishes the operation from another thread after a short real pause,
  // while the test is already busy tearing something down.
  void finish_later(std::chrono::milliseconds pause = std::chrono::milliseconds(150)) {
    finisher_ = std::thread([this, pause] {
      std::this_thread::sleep_for(pause);
      finish();
    });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread finisher_;
};

}  // namespace ombrix::test
