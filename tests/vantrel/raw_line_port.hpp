#pragma once
// A scripted serial port for the maker's adapters, which put raw frames on
// the line: the test says what comes back for each write. It records every
// call the transport makes (breaks included) and never waits in real time:
// a read that finds too little counts as one whole read window. An answer
// marked late arrives only once that window has passed.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "platform/serial_port.hpp"

namespace ombrix::test {

struct RawReply {
  Bytes bytes;
  bool late = false;  // misses the read window it was meant for
};

struct RawLineScript {
  std::function<std::vector<RawReply>(const Bytes& written)> respond;
  std::vector<std::string> calls;  // "break on", "break off", "write N", "open T"
  std::vector<Bytes> written;
  std::deque<uint8_t> incoming;
  std::deque<Bytes> late;
  int windows_missed = 0;  // reads that ran into their time-out
  bool unplugged = false;
  double timeout = 0;
  int baud = 0;
  int stop_bits = 0;
  int breaks_before_write = 0;  // writes that had a break right before them
  bool break_pending = false;

  void write(const Bytes& data) {
    written.push_back(data);
    if (!respond) return;
    for (auto& r : respond(data)) {
      if (r.late) late.push_back(r.bytes);
      else incoming.insert(incoming.end(), r.bytes.begin(), r.bytes.end());
    }
  }
};

class RawLinePort final : public platform::SerialPort {
 public:
  explicit RawLinePort(std::shared_ptr<RawLineScript> s) : s_(std::move(s)) {}
  void open(const std::string& name, int baud, int stop_bits, double timeout_s) override {
    if (s_->unplugged) throw platform::SerialError("no such device");
    name_ = name;
    open_ = true;
    s_->timeout = timeout_s;
    s_->baud = baud;
    s_->stop_bits = stop_bits;
    s_->calls.push_back("open");
  }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  const std::string& name() const override { return name_; }
  void set_timeout(double t) override { s_->timeout = t; }
  double timeout() const override { return s_->timeout; }
  std::vector<uint8_t> read(std::size_t count) override {
    if (s_->unplugged) throw platform::SerialError("device gone");
    std::vector<uint8_t> out;
    while (out.size() < count && !s_->incoming.empty()) {
      out.push_back(s_->incoming.front());
      s_->incoming.pop_front();
    }
    if (out.size() < count) {
      // The window is over; what was late arrives now, for nobody.
      ++s_->windows_missed;
      for (auto& b : s_->late) s_->incoming.insert(s_->incoming.end(), b.begin(), b.end());
      s_->late.clear();
    }
    return out;
  }
  std::vector<uint8_t> read_until(uint8_t, std::size_t max) override { return read(max); }
  std::size_t in_waiting() override { return s_->incoming.size(); }
  void write(std::span<const uint8_t> data) override {
    if (s_->unplugged) throw platform::SerialError("device gone");
    s_->calls.push_back("write " + std::to_string(data.size()));
    if (s_->break_pending) ++s_->breaks_before_write;
    s_->break_pending = false;
    s_->write(Bytes(data.begin(), data.end()));
  }
  void reset_input_buffer() override { s_->incoming.clear(); }
  void reset_output_buffer() override {}
  void set_break(bool on) override {
    s_->calls.push_back(on ? "break on" : "break off");
    // A break counts when it was set and released again before the write.
    s_->break_pending = !on && !s_->calls.empty() && s_->calls.size() >= 2 &&
                        s_->calls[s_->calls.size() - 2] == "break on";
  }

 private:
  std::shared_ptr<RawLineScript> s_;
  std::string name_;
  bool open_ = false;
};

inline SerialCommBase::PortFactory raw_port_factory(std::shared_ptr<RawLineScript> s) {
  return [s] { return std::make_unique<RawLinePort>(s); };
}

}  // namespace ombrix::test
