#pragma once
// A widget the test plays on a pty from its own thread: the interface under
// test opens the slave side with its real serial code, and the test says
// what the widget sends back for each message it takes. For the misbehaviour
// the simulator does not offer (odd transaction numbers, stray labels).

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/lib/widget_framer.hpp"
#include "tests/enttec/enttec_test_support.hpp"
#include "tests/transport/pty_pair.hpp"

namespace ombrix::test {

class PtyWidget {
 public:
  // The bytes the widget sends back for one message from the host (nothing
  // for silence). Runs on the widget's thread.
  using Respond = std::function<Bytes(const sim::WidgetMessage&)>;

  explicit PtyWidget(Respond respond) : respond_(std::move(respond)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PtyWidget() { stop(); }
  PtyWidget(const PtyWidget&) = delete;
  PtyWidget& operator=(const PtyWidget&) = delete;

  const std::string& port() const { return pty_.slave_path(); }

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  // Bytes the widget sends of its own accord.
  void send(const Bytes& bytes) {
    std::lock_guard lk(write_mutex_);
    pty_.send(bytes);
  }

  // The messages the host has sent so far.
  std::vector<sim::WidgetMessage> received() const {
    std::lock_guard lk(received_mutex_);
    return received_;
  }

  // What a Mk2 with firmware 4.16 and serial number 04 03 02 01 answers to
  // its parameter and serial-number requests; nothing to anything else.
  static Bytes widget_queries(const sim::WidgetMessage& m) {
    if (m.label == 3) return params_reply(16, 4);
    if (m.label == 10) return widget_msg(10, {1, 2, 3, 4});
    return {};
  }

 private:
  void serve() {
    sim::WidgetFramer framer;
    while (!stop_.load()) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      uint8_t buf[1024];
      ssize_t n = ::read(pty_.master(), buf, sizeof buf);
      if (n <= 0) continue;
      for (auto& m : framer.feed(std::span<const uint8_t>(buf, static_cast<std::size_t>(n)))) {
        {
          std::lock_guard lk(received_mutex_);
          received_.push_back(m);
        }
        Bytes out = respond_(m);
        if (!out.empty()) send(out);
      }
    }
  }

  Respond respond_;
  PtyPair pty_;
  std::mutex write_mutex_;
  mutable std::mutex received_mutex_;
  std::vector<sim::WidgetMessage> received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ombrix::test
