#pragma once
// A scripted serial port standing in for a widget: the test says what the
// widget answers to each message the host writes, and when those answers
// arrive. Nothing waits in real time: a read that finds nothing counts as one
// full read time-out.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"
#include "platform/serial_port.hpp"

namespace ombrix::test {

struct Chunk {
  enum When {
    Now,            // waiting as soon as the message is written
    Late,           // arrives while the host waits in a read, or ahead of the next answer
    AfterNextWrite  // arrives only once the host has written its next message
  };
  Bytes bytes;
  When when = Now;
};

struct WidgetScript {
  std::function<std::vector<Chunk>(const Bytes& written)> respond;
  std::vector<Bytes> written;
  std::deque<uint8_t> incoming;
  std::deque<Bytes> late;
  std::deque<Bytes> after_next_write;
  int waits = 0;         // reads that ran into the read time-out
  int early_writes = 0;  // messages written while the widget still had something to say
  int opens = 0;
  bool unplugged = false;
  std::vector<double> open_timeouts;

  void write(const Bytes& data) {
    if (!late.empty()) ++early_writes;
    for (auto& b : late) incoming.insert(incoming.end(), b.begin(), b.end());
    late.clear();
    for (auto& b : after_next_write) incoming.insert(incoming.end(), b.begin(), b.end());
    after_next_write.clear();
    written.push_back(data);
    if (!respond) return;
    for (auto& c : respond(data)) {
      if (c.when == Chunk::Now) incoming.insert(incoming.end(), c.bytes.begin(), c.bytes.end());
      else if (c.when == Chunk::Late) late.push_back(c.bytes);
      else after_next_write.push_back(c.bytes);
    }
  }
  // One byte, or nothing after a (simulated) read time-out.
  bool pop(uint8_t& b) {
    if (incoming.empty() && !late.empty()) {
      incoming.insert(incoming.end(), late.front().begin(), late.front().end());
      late.pop_front();
    }
    if (incoming.empty()) {
      ++waits;
      return false;
    }
    b = incoming.front();
    incoming.pop_front();
    return true;
  }
  // The written messages carrying `label`.
  std::vector<Bytes> with_label(uint8_t label) const {
    std::vector<Bytes> out;
    for (auto& w : written)
      if (w.size() >= 5 && w[1] == label) out.push_back(w);
    return out;
  }
};

class FakeWidgetPort final : public platform::SerialPort {
 public:
  explicit FakeWidgetPort(std::shared_ptr<WidgetScript> s) : s_(std::move(s)) {}
  void open(const std::string& name, int, int, double timeout_s) override {
    if (s_->unplugged) throw platform::SerialError("no such device");
    name_ = name;
    open_ = true;
    timeout_ = timeout_s;
    ++s_->opens;
    s_->open_timeouts.push_back(timeout_s);
  }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  const std::string& name() const override { return name_; }
  void set_timeout(double t) override { timeout_ = t; }
  double timeout() const override { return timeout_; }
  std::vector<uint8_t> read(std::size_t count) override {
    std::vector<uint8_t> out;
    uint8_t b;
    while (out.size() < count && s_->pop(b)) out.push_back(b);
    return out;
  }
  std::vector<uint8_t> read_until(uint8_t term, std::size_t max) override {
    std::vector<uint8_t> out;
    uint8_t b;
    while (out.size() < max && s_->pop(b)) {
      out.push_back(b);
      if (b == term) break;
    }
    return out;
  }
  std::size_t in_waiting() override { return s_->incoming.size(); }
  void write(std::span<const uint8_t> data) override { s_->write(Bytes(data.begin(), data.end())); }
  void reset_input_buffer() override { s_->incoming.clear(); }
  void reset_output_buffer() override {}
  void set_break(bool) override {}

 private:
  std::shared_ptr<WidgetScript> s_;
  std::string name_;
  bool open_ = false;
  double timeout_ = 0;
};

inline SerialCommBase::PortFactory fake_port_factory(std::shared_ptr<WidgetScript> s) {
  return [s] { return std::make_unique<FakeWidgetPort>(s); };
}

inline Bytes widget_msg(uint8_t label, Bytes data = {}) {
  return EnttecReqGenerator::generate(static_cast<EnttecLabel>(label), data);
}

}  // namespace ombrix::test
