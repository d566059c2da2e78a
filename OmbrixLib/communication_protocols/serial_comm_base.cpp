#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"

#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

SerialCommBase::SerialCommBase(std::string port, int baudrate, double timeout, int stop_bits, PortFactory factory)
    : port_name_(std::move(port)),
      baudrate_(baudrate),
      timeout_(timeout),
      stop_bits_(stop_bits),
      factory_(factory ? std::move(factory) : PortFactory(platform::make_serial_port)),
      logger_(log::get("SerialCommBase")) {}

SerialCommBase::~SerialCommBase() { release(); }

bool SerialCommBase::is_connected() const { return serial_ && serial_->is_open(); }

void SerialCommBase::_open() {
  if (!serial_) serial_ = factory_();
  serial_->open(port_name_, baudrate_, stop_bits_, timeout_);
}

bool SerialCommBase::capture() {
  release();
  try {
    try {
      _open();
      // Some USB adapters only settle after a second open.
      serial_->close();
      _open();
      sleep_s(0.005);
      logger()->debug("Captured {} successfully", port_name_);
      // Drains whatever the device sent before we listened (waits up to the time-out).
      serial_->read(2048);
      return true;
    } catch (const platform::SerialError&) {
      logger()->error("Failed to open {}", port_name_);
      release();
      return false;
    }
  } catch (const std::exception& e) {
    logger()->error("ERROR: Could not capture {}: {}", port_name_, e.what());
    release();
    return false;
  }
}

void SerialCommBase::release() {
  if (serial_ && serial_->is_open()) serial_->close();
  serial_.reset();
}

void SerialCommBase::update_timeout(double timeout) {
  timeout_ = timeout;
  if (is_connected()) {
    serial_->set_timeout(timeout);
    sleep_s(0.005);
  }
  release();
  capture();
}

void SerialCommBase::_send(std::span<const std::uint8_t> message) { serial_->write(message); }

bool SerialCommBase::transmit(std::span<const std::uint8_t> message) {
  try {
    if (!is_connected()) capture();
    if (is_connected()) {
      serial_->reset_input_buffer();
      serial_->reset_output_buffer();
      _send(message);
      return true;
    }
  } catch (const platform::SerialError&) {
    logger()->warn("failed to transmit {}", port_name_);
    try {
      if (serial_) serial_->close();
      _open();
    } catch (const platform::SerialError&) {
      logger()->error("failed to reopen {}", port_name_);
      release();
    }
  } catch (const std::exception& e) {
    logger()->debug("Failed to transmit {}: {}", port_name_, e.what());
  }
  logger()->info("Couldn't establish connection. Failed to transmit data through {}", port_name_);
  return false;
}

Bytes SerialCommBase::_read_count(std::size_t count) {
  try {
    return serial_->read(count);
  } catch (const platform::SerialError& e) {
    logger()->error("Read Serial Error: {}", e.what());
    return e.received();
  }
}

std::optional<Bytes> SerialCommBase::recv(int expected_data_len) {
  if (!is_connected()) {
    logger()->error("Serial port not connected");
    return std::nullopt;
  }
  try {
    Bytes out;
    if (expected_data_len > 0) {
      out = _read_count(static_cast<std::size_t>(expected_data_len));
    } else {
      out = serial_->read(1);
      if (!out.empty()) {
        sleep_s(READ_DATA_STREAM_DELAY);
        while (std::size_t waiting = serial_->in_waiting()) {
          Bytes more = serial_->read(waiting);
          out.insert(out.end(), more.begin(), more.end());
          sleep_s(READ_DATA_STREAM_DELAY);
        }
      }
    }
    // Whatever arrives after the answer belongs to nothing we asked for.
    serial_->reset_input_buffer();
    serial_->reset_output_buffer();
    return out;
  } catch (const platform::SerialError& e) {
    logger()->error("Error receiving response: {}", e.what());
    return Bytes{};
  }
}

}  // namespace ombrix
