#pragma once
// A serial transport (SerialCommBase and its kin) as an interface's Transport.
//
// Workers read and write through it while the main loop may release it (a
// deactivation, an interface switch). One lock keeps the port alive through
// every call in flight, so a release waits for the call to return (at most
// one read time-out) instead of freeing the port under it. A released
// transport stays closed: a worker that still holds it gets an error at
// once rather than reopening the port behind the interface's back.

#include <memory>
#include <mutex>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

class SerialTransport final : public Transport {
 public:
  explicit SerialTransport(std::unique_ptr<SerialCommBase> comm) : comm_(std::move(comm)) {}

  bool capture() override {
    std::lock_guard lk(mutex_);
    return !released_ && comm_->capture();
  }
  void release() override {
    std::lock_guard lk(mutex_);
    released_ = true;
    comm_->release();
  }
  bool transmit(std::span<const uint8_t> message) override {
    std::lock_guard lk(mutex_);
    return !released_ && comm_->transmit(message);
  }
  std::optional<Bytes> recv(int expected_data_len = -1) override {
    std::lock_guard lk(mutex_);
    if (released_) return std::nullopt;
    return comm_->recv(expected_data_len);
  }
  bool is_open() const override {
    std::lock_guard lk(mutex_);
    return !released_ && comm_->is_connected();
  }
  // New read time-out; the port is reopened with it.
  void update_timeout(double seconds) {
    std::lock_guard lk(mutex_);
    if (!released_) comm_->update_timeout(seconds);
  }
  // Pause between reads of a byte stream: a device that writes text in
  // bursts needs a longer one than a frame that arrives in one piece.
  void set_stream_delay(double seconds) {
    std::lock_guard lk(mutex_);
    comm_->READ_DATA_STREAM_DELAY = seconds;
  }
  double timeout() const {
    std::lock_guard lk(mutex_);
    return comm_->timeout();
  }

 private:
  mutable std::mutex mutex_;
  bool released_ = false;
  std::unique_ptr<SerialCommBase> comm_;
};

}  // namespace ombrix
