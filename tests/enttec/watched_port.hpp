#pragma once
// The operating system's serial port with a watch on how it is used: two
// threads inside the port at once, and a port closed or destroyed while a
// call is still inside it, are counted. A read can be held at its start
// until the port is closed (or a while has passed), so that a test can place
// another thread's action inside a read. Messages written while an RDM
// request still waits for its answer are counted too: on a line shared by
// several threads, that is where a DMX frame steals or drops an answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "platform/serial_port.hpp"
#include "sim/lib/widget_framer.hpp"

namespace ombrix::test {

struct PortWatch {
  std::atomic<int> ports_made{0};
  std::atomic<int> in_port{0};         // calls inside any port object of this watch
  std::atomic<int> overlaps{0};        // calls that found another call inside
  std::atomic<int> closed_in_call{0};  // closes or destructions during a call on the same port
  std::atomic<int> interleaved{0};     // messages written between an RDM request and the end of its answer

  // Holds the next read at its start until a port is closed or `hold_for` has passed.
  void hold_next_read() {
    std::lock_guard lk(m);
    hold_armed = true;
    held = false;
    closed = false;
  }
  // Waits until a read is held; false when none came within `wait`.
  bool wait_held(std::chrono::milliseconds wait) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, wait, [&] { return held; });
  }

  // An RDM or discovery request opens an exchange; the widget's received-data
  // or time-out message, or a read that brings nothing, ends it.
  void note_write(std::span<const std::uint8_t> d) {
    std::lock_guard lk(m);
    for (auto& msg : host_framer.feed(d)) {
      if (exchange_open) ++interleaved;
      exchange_open = (msg.label == 7 && !msg.data.empty() && msg.data[0] == 0xCC) || msg.label == 11;
    }
  }
  void note_read(const std::vector<std::uint8_t>& got) {
    std::lock_guard lk(m);
    if (got.empty()) {
      exchange_open = false;
      return;
    }
    for (auto& msg : widget_framer.feed(got))
      if (msg.label == 5 || msg.label == 12) exchange_open = false;
  }

  std::chrono::milliseconds hold_for{500};
  std::mutex m;
  std::condition_variable cv;
  bool hold_armed = false;
  bool held = false;
  bool closed = false;
  sim::WidgetFramer host_framer;
  sim::WidgetFramer widget_framer;
  bool exchange_open = false;
};

class WatchedPort final : public platform::SerialPort {
 private:
  struct Inside {
    Inside(PortWatch& w, std::atomic<int>& calls) : w_(w), calls_(calls) {
      if (w_.in_port.fetch_add(1) > 0) ++w_.overlaps;
      ++calls_;
    }
    ~Inside() {
      --calls_;
      --w_.in_port;
    }
    PortWatch& w_;
    std::atomic<int>& calls_;
  };

  template <class F>
  auto call(F f) {
    auto w = w_;
    auto calls = calls_;
    auto inner = inner_;
    Inside in(*w, *calls);
    return f(*inner);
  }

 public:
  explicit WatchedPort(std::shared_ptr<PortWatch> w)
      : w_(std::move(w)), inner_(std::make_shared<platform::NativeSerialPort>()), calls_(std::make_shared<std::atomic<int>>(0)) {
    ++w_->ports_made;
  }
  ~WatchedPort() override {
    if (calls_->load() > 0) ++w_->closed_in_call;
    note_closed();
  }

  // A factory for an interface's or transport's port.
  static SerialCommBase::PortFactory factory(std::shared_ptr<PortWatch> w) {
    return [w] { return std::make_unique<WatchedPort>(w); };
  }

  void open(const std::string& name, int baudrate, int stop_bits, double timeout_s) override {
    call([&](platform::SerialPort& p) { p.open(name, baudrate, stop_bits, timeout_s); });
  }
  void close() override {
    if (calls_->load() > 0) ++w_->closed_in_call;
    note_closed();
    inner_->close();
  }
  bool is_open() const override { return inner_->is_open(); }
  const std::string& name() const override { return inner_->name(); }
  void set_timeout(double t) override { inner_->set_timeout(t); }
  double timeout() const override { return inner_->timeout(); }
  std::vector<std::uint8_t> read(std::size_t count) override {
    // Everything a held read touches afterwards is held by shared owners: a
    // faulty caller may destroy this object meanwhile.
    auto w = w_;
    bool hold = false;
    {
      std::lock_guard lk(w->m);
      hold = w->hold_armed;
      w->hold_armed = false;
    }
    if (hold) {
      auto calls = calls_;
      auto inner = inner_;
      Inside in(*w, *calls);
      std::unique_lock lk(w->m);
      w->held = true;
      w->cv.notify_all();
      w->cv.wait_for(lk, w->hold_for, [&] { return w->closed; });
      lk.unlock();
      auto got = inner->read(count);
      w->note_read(got);
      return got;
    }
    return call([&](platform::SerialPort& p) {
      auto got = p.read(count);
      w->note_read(got);
      return got;
    });
  }
  std::vector<std::uint8_t> read_until(std::uint8_t t, std::size_t n) override {
    auto w = w_;
    return call([&](platform::SerialPort& p) {
      auto got = p.read_until(t, n);
      w->note_read(got);
      return got;
    });
  }
  std::size_t in_waiting() override {
    return call([&](platform::SerialPort& p) { return p.in_waiting(); });
  }
  void write(std::span<const std::uint8_t> d) override {
    auto w = w_;
    call([&](platform::SerialPort& p) {
      w->note_write(d);
      p.write(d);
    });
  }
  void reset_input_buffer() override {
    call([&](platform::SerialPort& p) { p.reset_input_buffer(); });
  }
  void reset_output_buffer() override {
    call([&](platform::SerialPort& p) { p.reset_output_buffer(); });
  }
  void set_break(bool on) override {
    call([&](platform::SerialPort& p) { p.set_break(on); });
  }

  void note_closed() {
    std::lock_guard lk(w_->m);
    w_->closed = true;
    w_->cv.notify_all();
  }

  std::shared_ptr<PortWatch> w_;
  std::shared_ptr<platform::NativeSerialPort> inner_;
  std::shared_ptr<std::atomic<int>> calls_;
};

}  // namespace ombrix::test
