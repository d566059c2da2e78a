#pragma once
// The serial transport an interface attaches: owns the port, opens it on
// capture, reopens it on the next send after it was lost, and reads answers
// back as a byte stream. Failures are logged and returned as false, nothing
// or an empty result, never raised.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "platform/serial_port.hpp"

namespace ombrix {

using Bytes = std::vector<std::uint8_t>;

class SerialCommBase {
 public:
  // Makes the port object; the operating system's port unless a test hands in another.
  using PortFactory = std::function<std::unique_ptr<platform::SerialPort>()>;

  // Stores the settings; opens nothing. `timeout` is the read time-out in seconds.
  SerialCommBase(std::string port, int baudrate, double timeout, int stop_bits, PortFactory factory = {});
  virtual ~SerialCommBase();
  SerialCommBase(const SerialCommBase&) = delete;
  SerialCommBase& operator=(const SerialCommBase&) = delete;

  // (Re)opens the port and drains what the device had sent. False on failure.
  bool capture();
  // Closes the port if open and forgets it.
  void release();
  // New read time-out; the port is reopened with it.
  void update_timeout(double timeout);
  // Sends the bytes, opening the port first when it is closed.
  bool transmit(std::span<const std::uint8_t> message);
  // The answer; nothing when the port is not open. With a length above 0,
  // reads at most that many bytes.
  virtual std::optional<Bytes> recv(int expected_data_len = -1);

  bool is_connected() const;

  const std::string& port() const { return port_name_; }
  int baudrate() const { return baudrate_; }
  double timeout() const { return timeout_; }
  int stop_bits() const { return stop_bits_; }

  // Pause between reads of a byte stream; an interface may change it on its own transport.
  double READ_DATA_STREAM_DELAY = 0.00001;

 protected:
  // Sends on the open port; throws platform::SerialError.
  virtual void _send(std::span<const std::uint8_t> message);
  // Up to `count` bytes within the time-out; a failed read logs "Read Serial
  // Error" and gives what had arrived.
  Bytes _read_count(std::size_t count);
  // Opens the stored port on a fresh port object; throws platform::SerialError.
  void _open();

  platform::SerialPort* serial() { return serial_.get(); }
  virtual const log::Logger& logger() const { return logger_; }

 private:
  std::string port_name_;
  int baudrate_;
  double timeout_;
  int stop_bits_;
  PortFactory factory_;
  std::unique_ptr<platform::SerialPort> serial_;
  log::Logger logger_;
};

}  // namespace ombrix
