/*
 * Puts a local receive buffer in front of a SerialDevice, so reads can return an exact count or
 * stop at a terminator within one time-out. Each read first hands out buffered bytes, then waits
 * on the device in slices of at most WAIT_SLICE and calls ombrix::stop_point before each wait.
 * Bytes beyond what was asked stay buffered for the next call. A SerialError raised during a read
 * is thrown again with the bytes gathered so far.
 */
#include "platform/serial_port.hpp"

#include <algorithm>
#include <cmath>

#include "OmbrixLib/stop_point.hpp"

namespace ombrix::platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

steady_clock::duration to_duration(double s) {
  // Zero, negative and NaN time-outs all become zero, so a read makes one pass over the device
  // without waiting.
  if (!(s > 0.0)) return steady_clock::duration::zero();
  return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(s));
}

// The next wait on the device: what is left of the time-out, at most one slice.
milliseconds next_slice(steady_clock::time_point deadline) {
  auto left = deadline - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return milliseconds(0);
  // Rounded up so that a remainder under a millisecond still waits instead of polling with zero;
  // 2.3 ms left waits 3 ms when WAIT_SLICE is larger.
  return std::min(std::chrono::ceil<milliseconds>(left), NativeSerialPort::WAIT_SLICE);
}

}  // namespace

NativeSerialPort::NativeSerialPort() = default;
NativeSerialPort::~NativeSerialPort() = default;

void NativeSerialPort::open(const std::string& name, int baudrate, int stop_bits, double timeout_s) {
  // Any earlier device and its buffered bytes are dropped before the checks, so a failed open
  // leaves the port closed.
  close();
  if (name.empty()) throw SerialError("Port must be configured before it can be used.");
  if (stop_bits != 1 && stop_bits != 2) throw SerialError("Not a valid stop bit size: " + std::to_string(stop_bits));
  if (baudrate <= 0) throw SerialError("Not a valid baudrate: " + std::to_string(baudrate));
  device_ = std::make_unique<SerialDevice>(name, baudrate, stop_bits);
  name_ = name;
  baudrate_ = baudrate;
  timeout_ = timeout_s;
}

void NativeSerialPort::close() {
  device_.reset();
  rx_.clear();
  rx_pos_ = 0;
}

void NativeSerialPort::set_timeout(double timeout_s) { timeout_ = timeout_s; }

SerialDevice& NativeSerialPort::device() {
  if (!device_) throw SerialError("Attempting to use a port that is not open");
  return *device_;
}

std::size_t NativeSerialPort::fill(milliseconds wait) {
  // The buffer is reset only when all of it has been handed out, so unread bytes keep their
  // positions.
  if (rx_pos_ == rx_.size()) {
    rx_.clear();
    rx_pos_ = 0;
  }
  std::uint8_t buf[4096];
  std::size_t n = device().read_some(buf, sizeof buf, wait);
  rx_.insert(rx_.end(), buf, buf + n);
  return n;
}

void NativeSerialPort::take(std::vector<std::uint8_t>& out, std::size_t count) {
  std::size_t n = std::min(count, rx_.size() - rx_pos_);
  out.insert(out.end(), rx_.begin() + static_cast<std::ptrdiff_t>(rx_pos_),
             rx_.begin() + static_cast<std::ptrdiff_t>(rx_pos_ + n));
  rx_pos_ += n;
}

std::vector<std::uint8_t> NativeSerialPort::read(std::size_t count) {
  // Called only for its throw, so a closed port fails before anything is taken.
  device();
  std::vector<std::uint8_t> out;
  out.reserve(count);
  take(out, count);
  const auto deadline = steady_clock::now() + to_duration(timeout_);
  try {
    while (out.size() < count) {
      ombrix::stop_point();
      fill(next_slice(deadline));
      take(out, count - out.size());
      // Checked after taking, so bytes that arrive in the last slice are still returned.
      if (steady_clock::now() >= deadline) break;
    }
  } catch (const SerialError& e) {
    throw SerialError(e.what(), std::move(out));
  }
  return out;
}

std::vector<std::uint8_t> NativeSerialPort::read_until(std::uint8_t terminator, std::size_t max_count) {
  device();
  std::vector<std::uint8_t> out;
  const auto deadline = steady_clock::now() + to_duration(timeout_);
  // Hands out bytes up to and including the terminator; what follows it
  // stays for the next read. True when the terminator or max_count was reached.
  auto take_until = [&] {
    while (rx_pos_ < rx_.size() && out.size() < max_count) {
      std::uint8_t b = rx_[rx_pos_++];
      out.push_back(b);
      if (b == terminator) return true;
    }
    return out.size() >= max_count;
  };
  try {
    // Buffered bytes alone may finish the read without touching the device.
    if (take_until()) return out;
    for (;;) {
      ombrix::stop_point();
      fill(next_slice(deadline));
      if (take_until()) break;
      if (steady_clock::now() >= deadline) break;
    }
  } catch (const SerialError& e) {
    throw SerialError(e.what(), std::move(out));
  }
  return out;
}

std::size_t NativeSerialPort::in_waiting() { return (rx_.size() - rx_pos_) + device().available(); }

void NativeSerialPort::write(std::span<const std::uint8_t> data) {
  SerialDevice& dev = device();
  // Twice the time the line needs for the bytes (11 bits each at most), and
  // never less than a second, before a stalled port counts as failed.
  const double line_s = static_cast<double>(data.size()) * 11.0 / static_cast<double>(std::max(baudrate_, 1));
  // Example: 100 bytes at 250000 baud take 4.4 ms, so the one-second floor applies; 1,000,000
  // bytes at 9600 baud allow about 2292 s.
  const auto deadline = steady_clock::now() + to_duration(std::max(1.0, 2.0 * line_s));
  std::size_t sent = 0;
  while (sent < data.size()) {
    ombrix::stop_point();
    sent += dev.write_some(data.data() + sent, data.size() - sent, WAIT_SLICE);
    if (sent < data.size() && steady_clock::now() >= deadline) throw SerialError("Write timeout");
  }
  dev.drain();
}

void NativeSerialPort::reset_input_buffer() {
  device().discard_input();
  // The local buffer is cleared as well; otherwise bytes read ahead before the reset would still
  // be returned.
  rx_.clear();
  rx_pos_ = 0;
}
void NativeSerialPort::reset_output_buffer() { device().discard_output(); }
void NativeSerialPort::set_break(bool on) { device().set_break(on); }

std::unique_ptr<SerialPort> make_serial_port() { return std::make_unique<NativeSerialPort>(); }

}  // namespace ombrix::platform
