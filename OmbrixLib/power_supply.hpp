#pragma once
// Driver of the four-channel GW Instek GPD-4303S bench supply on its USB
// serial port: finds the supply among the ports, sets and verifies
// voltage/current per channel (independent, series or parallel tracking),
// switches the output and reads set-points and actual values. Synchronous;
// failures are false results and log lines, never dialogs. Not for use from
// two threads at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OmbrixLib/logging_config.hpp"
#include "platform/serial_ports.hpp"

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

// "{'ch1_mode': 'CV mode', ..., 'baud_rate': '9600bps'}", as the log lines
// show a status.
std::string to_string(const PowerSupplyStatus& status);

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

  static constexpr int BAUD_RATE = 9600;
  static constexpr double SERIAL_TIMEOUT = 1.0;

  using PortFactory = std::function<std::unique_ptr<platform::SerialPort>()>;

  // `list_ports` is where initialize() looks for the supply when no port is
  // given: the operating system's list unless a caller (a test) hands in
  // its own.
  explicit GPD4303S(std::optional<std::string> com_port = std::nullopt, std::string terminator = "\n",
                    platform::PortEnumerator list_ports = {});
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

  // One command line (the terminator is added); false when it could not be
  // written. A pending supply error is cleared first.
  bool send_command(const std::string& command);
  // The trimmed reply line to `command`, asked up to three times; empty when
  // none came.
  std::string query(const std::string& command);

  virtual void _close();

  // Seams for tests: the port list, the port object and how long a read
  // waits for its line (the supply's one second unless changed).
  void set_port_enumerator(platform::PortEnumerator list_ports) { list_ports_ = std::move(list_ports); }
  void set_port_factory(PortFactory factory) { port_factory_ = std::move(factory); }
  void set_read_timeout(double seconds) { read_timeout_ = seconds; }

 protected:
  enum class Mode { Independent = 0, Series = 1, Parallel = 2 };

  // The supply's own answer on the current port: "REMOTE", then "*IDN?".
  bool identify();
  bool open_port(const std::string& name, std::string* error = nullptr);
  bool write_line(const std::string& command);
  std::string read_line();
  void discard_input();
  bool check_inputs(double channel, double voltage, double current, double mode);
  // The number in a value reply ("5.000V"); logs and gives nothing when
  // there is none.
  std::optional<double> query_value(const std::string& command, std::string_view operation,
                                    std::string_view log_label);
  bool valid_channel(int channel);
  // Status must be readable and show `tracking`, and the output on when
  // `output_on`.
  bool status_shows(std::string_view tracking, bool output_on);
  bool set_tracked(Mode mode, double voltage, double current);

  std::optional<std::string> com_port_;
  std::string terminator_;
  std::unique_ptr<platform::SerialPort> port_;
  std::optional<double> voltage_setpoint_;
  std::optional<double> current_setpoint_;
  bool error_pending_ = false;
  platform::PortEnumerator list_ports_;
  PortFactory port_factory_;
  double read_timeout_ = SERIAL_TIMEOUT;
  log::Logger logger_;
};

}  // namespace ombrix
