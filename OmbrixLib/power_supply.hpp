#pragma once
// Driver of the four-channel GW Instek GPD-4303S bench supply on its USB
// serial port: finds the supply among the ports, sets and verifies
// voltage/current per channel (independent, series or parallel tracking),
// switches the output and reads set-points and actual values. Synchronous;
// failures are false results and log lines, never dialogs. Not for use from
// two threads at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::platform {
class SerialPort;
}

namespace ombrix {

// The decoded "STATUS?" word.
struct PowerSupplyStatus {
  std::string ch1_mode;   // "CC mode" / "CV mode"
  std::string ch2_mode;
  std::string tracking;   // "independent" / "series" / "parallel"
  std::string beep;       // "off" / "on"
  std::string output;     // "off" / "on"
  std::string baud_rate;  // "115200bps" / "57600bps" / "9600bps"
};

// Nothing when the word is not eight "0"/"1" characters or its tracking or
// baud bits mean nothing.
std::optional<PowerSupplyStatus> decode_power_supply_status(std::string_view word);

class GPD4303S {
 public:
  static constexpr int MAX_CHANNELS = 4;
  static constexpr double MAX_VOLTAGE_CH1_CH2 = 32.0;
  static constexpr double MAX_CURRENT_CH1_CH2 = 3.2;
  static constexpr double MAX_VOLTAGE_CH3 = 10.0;
  static constexpr double MAX_CURRENT_CH3_LESS_THAN_5V = 3.0;
  static constexpr double MAX_CURRENT_CH3_BETWEEN_5_TO_10V = 1.0;
  static constexpr double MAX_VOLTAGE_CH4 = 5.0;
  static constexpr double MAX_CURRENT_CH4 = 1.0;
  static constexpr double MAX_SERIAL_MODE_VOLTAGE = 60.0;
  static constexpr double MAX_SERIAL_MODE_CURRENT = 3.2;
  static constexpr double MAX_PARALLEL_MODE_VOLTAGE = 32.0;
  static constexpr double MAX_PARALLEL_MODE_CURRENT = 6.0;
  static constexpr double VOLTAGE_TOLERANCE = 0.3;
  static constexpr double CURRENT_TOLERANCE = 0.2;
  static constexpr double POWER_SUPPLY_RESPONSE_TIME = 0.05;
  static constexpr double RETRY_TIME = 0.5;

  explicit GPD4303S(std::optional<std::string> com_port = std::nullopt, std::string terminator = "\n");
  virtual ~GPD4303S();
  GPD4303S(const GPD4303S&) = delete;
  GPD4303S& operator=(const GPD4303S&) = delete;

  // Applies the serial settings and finds the supply (the given port, or
  // every listed port in turn).
  virtual bool initialize();
  std::optional<std::string> get_connected_port() const { return com_port_; }

  virtual bool set_voltage_current_independent_mode(int channel, double voltage, double current,
                                                    bool turn_on_power = true);
  virtual bool set_voltage_current_serial_mode(double voltage, double current = 3);
  virtual bool set_voltage_current_parallel_mode(double voltage, double current = 6);
  virtual bool set_output(bool on);

  // Read back the set-points ("VSET{n}?", "ISET{n}?"); the values are kept.
  bool get_voltage(int channel);
  bool get_current(int channel);
  std::optional<double> voltage_setpoint() const { return voltage_setpoint_; }
  std::optional<double> current_setpoint() const { return current_setpoint_; }

  // The measured output ("VOUT{n}?", "IOUT{n}?"); nothing on failure.
  std::optional<double> get_actual_voltage(int channel);
  std::optional<double> get_actual_current(int channel);

  std::string get_identification();
  bool set_remote_mode();
  bool set_local_mode();
  bool check_and_clear_error_messages();
  std::optional<PowerSupplyStatus> get_status();
  bool error_pending() const { return error_pending_; }

  virtual void _close();

 protected:
  std::optional<std::string> com_port_;
  std::string terminator_;
  std::unique_ptr<platform::SerialPort> port_;
  std::optional<double> voltage_setpoint_;
  std::optional<double> current_setpoint_;
  bool error_pending_ = false;
  log::Logger logger_;
};

}  // namespace ombrix
