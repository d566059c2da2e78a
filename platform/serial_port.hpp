#pragma once
// One serial port: open with baud rate and stop bits (8 data bits, no
// parity, no flow control), read with a count and a time-out, bytes waiting,
// discard buffers, line break. Waits are cut into short slices with a stop
// point between them, so a forced stop unwinds a worker blocked in a read.
//
// The read time-out is a wait on the device and runs on the steady clock:
// bytes arrive in real time whatever clock the library's pauses use.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix::platform {

// A failure reported by the operating system for the port. A failed read
// carries the bytes it had already received.
class SerialError : public std::runtime_error {
 public:
  explicit SerialError(const std::string& what, std::vector<std::uint8_t> received = {})
      : std::runtime_error(what), received_(std::move(received)) {}
  const std::vector<std::uint8_t>& received() const { return received_; }

 private:
  std::vector<std::uint8_t> received_;
};

// The byte-stream contract the transports use; the operating system's port
// implements it, and tests may wrap it.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens `name`; throws SerialError when the port cannot be opened or set up.
  virtual void open(const std::string& name, int baudrate, int stop_bits, double timeout_s) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  virtual const std::string& name() const = 0;

  virtual void set_timeout(double timeout_s) = 0;
  virtual double timeout() const = 0;

  // Up to `count` bytes, waiting at most the time-out for all of them.
  virtual std::vector<std::uint8_t> read(std::size_t count) = 0;
  // Bytes up to and including `terminator`, at most `max_count`, waiting at
  // most the time-out for the whole of it.
  virtual std::vector<std::uint8_t> read_until(std::uint8_t terminator, std::size_t max_count) = 0;
  // Bytes received and not yet read.
  virtual std::size_t in_waiting() = 0;

  // Writes every byte and returns once they have left the port.
  virtual void write(std::span<const std::uint8_t> data) = 0;

  virtual void reset_input_buffer() = 0;
  virtual void reset_output_buffer() = 0;

  // Puts the line into the break condition (true) or releases it (false).
  virtual void set_break(bool on) = 0;
};

// The operating system's handle of an open port. Implemented once per
// platform (serial_port_posix.cpp, serial_port_win.cpp).
class SerialDevice {
 public:
  // Opens and configures the port; throws SerialError.
  SerialDevice(const std::string& name, int baudrate, int stop_bits);
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Waits at most `wait` for input, then reads what is there, at most `max`
  // bytes. 0 when nothing came.
  std::size_t read_some(std::uint8_t* buf, std::size_t max, std::chrono::milliseconds wait);
  // Waits at most `wait` for room, then writes what fits. 0 when nothing fit.
  std::size_t write_some(const std::uint8_t* buf, std::size_t n, std::chrono::milliseconds wait);
  // Blocks until every written byte has been sent.
  void drain();
  std::size_t available();
  void discard_input();
  void discard_output();
  void set_break(bool on);

 private:
  std::intptr_t handle_;
  std::string name_;
};

// The operating system's serial port.
class NativeSerialPort final : public SerialPort {
 public:
  NativeSerialPort();
  ~NativeSerialPort() override;

  void open(const std::string& name, int baudrate, int stop_bits, double timeout_s) override;
  void close() override;
  bool is_open() const override { return device_ != nullptr; }
  const std::string& name() const override { return name_; }
  void set_timeout(double timeout_s) override;
  double timeout() const override { return timeout_; }
  std::vector<std::uint8_t> read(std::size_t count) override;
  std::vector<std::uint8_t> read_until(std::uint8_t terminator, std::size_t max_count) override;
  std::size_t in_waiting() override;
  void write(std::span<const std::uint8_t> data) override;
  void reset_input_buffer() override;
  void reset_output_buffer() override;
  void set_break(bool on) override;

  // Longest single wait on the device between two stop points.
  static constexpr std::chrono::milliseconds WAIT_SLICE{10};

 private:
  SerialDevice& device();
  // Waits at most `wait` for input and moves all that is there into rx_;
  // the number of bytes added.
  std::size_t fill(std::chrono::milliseconds wait);
  // Moves up to `count` bytes from the front of rx_ to the end of `out`.
  void take(std::vector<std::uint8_t>& out, std::size_t count);

  std::unique_ptr<SerialDevice> device_;
  std::string name_;
  int baudrate_ = 0;
  double timeout_ = 0.0;
  // Bytes read from the device but not yet handed out: reading in blocks
  // keeps a message to a couple of system calls instead of two per byte.
  std::vector<std::uint8_t> rx_;
  std::size_t rx_pos_ = 0;
};

std::unique_ptr<SerialPort> make_serial_port();

}  // namespace ombrix::platform
