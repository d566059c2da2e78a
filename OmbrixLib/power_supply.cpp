/*
 * Drives the supply over a line protocol: write_line sends one command plus terminator and waits a
 * settle time, read_line reads up to the terminator, and query joins them with input flushing,
 * error-queue clearing and retries. initialize either tries the given port or probes each listed
 * port with identify, and keeps com_port_ only when the supply answered. The setters validate with
 * check_inputs, send VSET/ISET/TRACK/OUT commands, read the set-points back into voltage_setpoint_
 * and current_setpoint_, and confirm tracking and output through "STATUS?". error_pending_ is
 * shared state: once "ERR?" reports something, the next send_command or query asks "ERR?" again
 * before its own command.
 */
#include "OmbrixLib/power_supply.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "OmbrixLib/stop_point.hpp"
#include "platform/serial_port.hpp"

namespace ombrix {

namespace {

// Numbers in log lines and messages read as the operators know them from
// the supply's older tooling: whole values keep their ".0" ("32.0V").
std::string psu_number(double v) {
  // The shortest form prints 32.0 as "32", so ".0" is added unless the text already has a point,
  // an exponent, or an 'n' (which covers "nan" and "inf").
  auto s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// "VSET1:5.000": the supply takes three decimals.
std::string psu_value(double v) { return fmt::format("{:.3f}", v); }

std::string psu_trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n");
  // Text of only whitespace gives an empty string.
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::optional<double> psu_parse_number(std::string text) {
  // Unit letters are removed wherever they stand, so "5.000V" and "1.200A" both parse.
  std::erase(text, 'A');
  std::erase(text, 'V');
  text = psu_trim(text);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text and give a finite value; "5.0x" or "nan" gives nothing.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Each field is trimmed and empty fields are kept: "a,,b" gives three fields, a trailing separator
// adds an empty last one, and empty text gives one empty field.
std::vector<std::string> psu_split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    auto at = text.find(sep, start);
    out.push_back(psu_trim(std::string_view(text).substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Literal text for log lines; it does not follow MAX_CHANNELS.
constexpr const char* kSupportedChannels = "[1, 2, 3, 4]";

}  // namespace

std::optional<PowerSupplyStatus> decode_power_supply_status(std::string_view word) {
  if (word.size() != 8) return std::nullopt;
  for (char c : word)
    if (c != '0' && c != '1') return std::nullopt;
  // Example: "10010100" decodes as ch1 CV mode, ch2 CC mode, tracking "01" independent, beep off,
  // output on, baud "00" 115200bps.
  PowerSupplyStatus s;
  s.ch1_mode = word[0] == '1' ? "CV mode" : "CC mode";
  s.ch2_mode = word[1] == '1' ? "CV mode" : "CC mode";
  auto tracking = word.substr(2, 2);
  // Tracking "00" has no meaning, so the whole word is rejected.
  if (tracking == "01") s.tracking = "independent";
  else if (tracking == "11") s.tracking = "series";
  else if (tracking == "10") s.tracking = "parallel";
  else return std::nullopt;
  s.beep = word[4] == '1' ? "on" : "off";
  s.output = word[5] == '1' ? "on" : "off";
  auto baud = word.substr(6, 2);
  if (baud == "00") s.baud_rate = "115200bps";
  else if (baud == "01") s.baud_rate = "57600bps";
  else if (baud == "10") s.baud_rate = "9600bps";
  else return std::nullopt;
  return s;
}

std::string to_string(const PowerSupplyStatus& s) {
  // Doubled braces print as literal braces in the format string.
  return fmt::format("{{'ch1_mode': '{}', 'ch2_mode': '{}', 'tracking': '{}', 'beep': '{}', 'output': '{}', "
                     "'baud_rate': '{}'}}",
                     s.ch1_mode, s.ch2_mode, s.tracking, s.beep, s.output, s.baud_rate);
}

// An empty enumerator falls back to the system port list; no port object is made here, since
// open_port creates it on first use through port_factory_.
GPD4303S::GPD4303S(std::optional<std::string> com_port, std::string terminator, platform::PortEnumerator list_ports)
    : com_port_(std::move(com_port)),
      terminator_(std::move(terminator)),
      list_ports_(list_ports ? std::move(list_ports) : platform::PortEnumerator(platform::list_serial_ports)),
      port_factory_(platform::make_serial_port),
      logger_(log::get("GPD4303S")) {}

GPD4303S::~GPD4303S() {
  if (port_ && port_->is_open()) port_->close();
}

// ---- the serial line ----------------------------------------------------------

bool GPD4303S::open_port(const std::string& name, std::string* error) {
  // The port object is made once and reused; an open port is closed first, so each probe in
  // initialize moves the same object to another port.
  if (!port_) port_ = port_factory_();
  if (port_->is_open()) port_->close();
  try {
    // 8 data bits, no parity and no flow control are the port's own; the
    // supply runs at 9600 baud with one stop bit.
    port_->open(name, BAUD_RATE, 1, read_timeout_);
    return true;
  } catch (const std::exception& e) {
    // Only callers that pass a pointer get the exception text; initialize uses it for its warning.
    if (error) *error = e.what();
    return false;
  }
}

bool GPD4303S::write_line(const std::string& command) {
  if (!port_ || !port_->is_open()) {
    // A closed or missing port is reopened from com_port_; with no port known the command fails
    // without touching the line.
    if (!com_port_ || !open_port(*com_port_)) {
      logger_->error("Port open Failed");
      return false;
    }
  }
  auto line = command + terminator_;
  try {
    port_->write(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  } catch (const std::exception& e) {
    logger_->error("Sending failed. {}", e.what());
    return false;
  }
  // Every write, each "ERR?" included, is followed by a 0.05 s wait.
  sleep_for(seconds(POWER_SUPPLY_RESPONSE_TIME));
  return true;
}

std::string GPD4303S::read_line() {
  // No open port reads as an empty reply, which query counts as no response.
  if (!port_ || !port_->is_open()) return {};
  // Applied on every read, so set_read_timeout also takes effect on a port that is already open.
  port_->set_timeout(read_timeout_);
  std::vector<std::uint8_t> bytes;
  try {
    // Only the terminator's last byte is awaited ('\n' for "\r\n"), with '\n' when the terminator
    // is empty and at most 1024 bytes.
    auto end = static_cast<std::uint8_t>(terminator_.empty() ? '\n' : terminator_.back());
    bytes = port_->read_until(end, 1024);
  } catch (const platform::SerialError& e) {
    // A serial error such as a timeout keeps whatever bytes came before it; other exceptions pass
    // through to the caller.
    bytes = e.received();
  }
  // Trimming removes the terminator, so a reply of only whitespace reads as empty.
  return psu_trim(std::string(bytes.begin(), bytes.end()));
}

void GPD4303S::discard_input() {
  // An answer that came too late for an earlier question must not pass for
  // the answer to the next one.
  if (!port_ || !port_->is_open()) return;
  try {
    // A failed flush is ignored; the command goes out anyway.
    port_->reset_input_buffer();
  } catch (const std::exception&) {
  }
}

bool GPD4303S::send_command(const std::string& command) {
  // Plain commands do not flush input or read a reply; only the pending error queue is emptied
  // first.
  if (error_pending_) check_and_clear_error_messages();
  return write_line(command);
}

// Each attempt clears a pending error, flushes and writes, then reads one line; an empty line is
// no answer. A failed write ends at once without retrying. Between attempts it waits RETRY_TIME
// (0.5 s) and asks "ERR?" whether or not an error was pending, so with the default one-second
// timeout the worst case is three timed-out reads plus two waits.
std::string GPD4303S::query(const std::string& command) {
  constexpr int kTries = 3;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (error_pending_) check_and_clear_error_messages();
    // Dropped after the error check, whose own late lines must not pass
    // for the reply either.
    discard_input();
    if (!write_line(command)) return {};
    auto line = read_line();
    if (!line.empty()) return line;
    if (attempt == kTries) break;
    logger_->debug("No response. Retrying after {}", RETRY_TIME);
    sleep_for(seconds(RETRY_TIME));
    check_and_clear_error_messages();
  }
  logger_->error("No response after 3 retries.");
  return {};
}

// True only when the first reply contains "No Error"; an empty reply also takes the error path. A
// false result does not mean an error is still pending: read error_pending() for that.
bool GPD4303S::check_and_clear_error_messages() {
  discard_input();
  if (!write_line("ERR?")) return false;
  auto line = read_line();
  if (line.find("No Error") != std::string::npos) {
    error_pending_ = false;
    return true;
  }
  logger_->debug("Error detected: {}", line);
  error_pending_ = true;
  // The supply keeps a queue of errors; ask again and read what is left.
  if (!write_line("ERR?")) return false;
  // Up to five more lines are read; an empty one or "No Error" ends the loop with the flag cleared
  // but still returns false, while five error lines leave the flag set so the next command tries
  // again.
  for (int i = 0; i < 5; ++i) {
    auto next = read_line();
    if (next.empty() || next.find("No Error") != std::string::npos) {
      error_pending_ = false;
      return false;
    }
  }
  logger_->error("Clearing error message failed.");
  return false;
}

// ---- finding the supply -------------------------------------------------------

bool GPD4303S::identify() {
  // The result of switching to remote is not checked; only the "*IDN?" reply decides.
  set_remote_mode();
  auto reply = get_identification();
  if (reply.find("GW INSTEK") == std::string::npos) return false;
  // The reply must split into exactly four comma fields: manufacturer, model, serial number and
  // firmware; a fifth comma fails it.
  auto fields = psu_split(reply, ',');
  if (fields.size() != 4) return false;
  logger_->info("Manufacturer: {}", fields[0]);
  logger_->info("model_name: {}", fields[1]);
  logger_->info("serial_number: {}", fields[2]);
  logger_->info("firmware_version: {}", fields[3]);
  return true;
}

bool GPD4303S::initialize() {
  // Starting over closes any open port and drops a stale error flag, so no "ERR?" runs before the
  // first command.
  if (port_ && port_->is_open()) port_->close();
  error_pending_ = false;
  if (com_port_) {
    logger_->info("No need to identify the COM port. Using provided COM port '{}'", *com_port_);
    // identify opens the given port itself through write_line.
    if (identify()) return true;
    if (port_ && port_->is_open()) port_->close();
    // Forgotten on failure, so the next initialize scans the port list instead.
    com_port_.reset();
    return false;
  }
  auto ports = list_ports_();
  if (ports.empty()) {
    logger_->error("No serial ports detected.");
    return false;
  }
  for (const auto& p : ports) {
    logger_->info("Trying with comport: '{}'", p.port);
    std::string error;
    if (!open_port(p.port, &error)) {
      logger_->warn("Unable to open port '{}': {}", p.port, error);
      continue;
    }
    // Set before identify so that a write finding the port closed reopens this one; cleared again
    // when the supply does not answer.
    com_port_ = p.port;
    error_pending_ = false;
    if (identify()) {
      logger_->info("Power supply connected to: '{}'", p.port);
      return true;
    }
    logger_->info("Power supply not connected to: '{}'", p.port);
    // Closed before the next candidate so the loop ends with no port open on failure.
    port_->close();
    com_port_.reset();
  }
  error_pending_ = false;
  logger_->error(
      "Power supply did not responded to all available ports.\n"
      "\tHave you connected the power supply to USB?\n"
      "\tIs the Power supply turned ON?\n"
      "\tSoftware uses 9600 baud rate. Please check the baud rate and try again.");
  return false;
}

std::string GPD4303S::get_identification() { return query("*IDN?"); }

bool GPD4303S::set_remote_mode() {
  if (!send_command("REMOTE")) return false;
  return check_and_clear_error_messages();
}

bool GPD4303S::set_local_mode() { return send_command("LOCAL"); }

// com_port_ is kept, so a later command reopens the same port through write_line.
void GPD4303S::_close() {
  if (!port_ || !port_->is_open()) {
    logger_->info("Port {} already closed.", com_port_.value_or("None"));
    return;
  }
  port_->close();
  logger_->info("Port {} closed.", com_port_.value_or("None"));
}

// ---- reading values -----------------------------------------------------------

bool GPD4303S::valid_channel(int channel) {
  if (channel >= 1 && channel <= MAX_CHANNELS) return true;
  logger_->error("Invalid channel number: {}. Supported channels are {}", channel, kSupportedChannels);
  return false;
}

// An empty reply skips conversion and logs only "<operation> Failed"; a reply without a number
// also logs the conversion failure.
std::optional<double> GPD4303S::query_value(const std::string& command, std::string_view operation,
                                            std::string_view log_label) {
  auto reply = query(command);
  std::optional<double> value;
  if (!reply.empty()) {
    logger_->info("{}: {}", log_label, reply);
    value = psu_parse_number(reply);
    if (!value) logger_->error("Converting to float Failed");
  }
  if (!value) logger_->error("{} Failed", operation);
  return value;
}

// The kept value changes only on success, so after a failed read voltage_setpoint() still holds
// the older value.
bool GPD4303S::get_voltage(int channel) {
  if (!valid_channel(channel)) return false;
  auto v = query_value(fmt::format("VSET{}?", channel), "get_voltage", "Actual Voltage");
  if (!v) return false;
  voltage_setpoint_ = v;
  return true;
}

bool GPD4303S::get_current(int channel) {
  if (!valid_channel(channel)) return false;
  auto v = query_value(fmt::format("ISET{}?", channel), "get_current", "Actual Current");
  if (!v) return false;
  current_setpoint_ = v;
  return true;
}

// Measured values are returned, not stored.
std::optional<double> GPD4303S::get_actual_voltage(int channel) {
  if (!valid_channel(channel)) return std::nullopt;
  return query_value(fmt::format("VOUT{}?", channel), "get_actual_voltage", "Actual set Voltage");
}

std::optional<double> GPD4303S::get_actual_current(int channel) {
  if (!valid_channel(channel)) return std::nullopt;
  return query_value(fmt::format("IOUT{}?", channel), "get_actual_current", "Actual set Current");
}

std::optional<PowerSupplyStatus> GPD4303S::get_status() {
  // An empty or malformed status word gives nothing and is logged at debug level only.
  auto word = query("STATUS?");
  auto status = decode_power_supply_status(word);
  if (status) logger_->debug("Power supply status: {}", to_string(*status));
  else logger_->debug("Unreadable power supply status: '{}'", word);
  return status;
}

// ---- settings -----------------------------------------------------------------

bool GPD4303S::set_output(bool on) { return send_command(on ? "OUT1" : "OUT0"); }

// Takes doubles so fractional channels and modes can be rejected. Checks run in order: finite, not
// negative (zero passes), mode a whole 0–2, channel a whole 1–4, then the limits of the mode.
// Example: channel 3 at 6.0 V and 1.5 A in independent mode is under 10 V but at 5 V or more, so
// the 1.0 A limit rejects it; at 4.9 V up to 3.0 A passes.
bool GPD4303S::check_inputs(double channel, double voltage, double current, double mode) {
  if (!std::isfinite(channel) || !std::isfinite(voltage) || !std::isfinite(current) || !std::isfinite(mode)) {
    logger_->error("Invalid type found: '{}'", fmt::format("{}, {}, {}, {}", channel, voltage, current, mode));
    return false;
  }
  // Channel and mode are whole numbers and read as such; volts and amperes
  // keep their decimals.
  const std::pair<double, std::string> values[] = {
      {channel, fmt::format("{}", channel)},
      {voltage, psu_number(voltage)},
      {current, psu_number(current)},
      {mode, fmt::format("{}", mode)},
  };
  for (const auto& [v, text] : values) {
    if (v < 0) {
      logger_->error("Should be positive number. Provided {}", text);
      return false;
    }
  }
  if (mode > 2 || mode != std::floor(mode)) {
    logger_->error("Invalid mode: {}. Supported modes are 0 (independent), 1 (series) and 2 (parallel)", mode);
    return false;
  }
  if (channel < 1 || channel > MAX_CHANNELS || channel != std::floor(channel)) {
    logger_->error("Invalid channel number: {}. Supported channels are {}", channel, kSupportedChannels);
    return false;
  }
  const int ch = static_cast<int>(channel);
  // The earlier checks leave only 0, 1 or 2 here.
  switch (static_cast<Mode>(static_cast<int>(mode))) {
    case Mode::Independent:
      if (ch == 1 || ch == 2) {
        if (voltage > MAX_VOLTAGE_CH1_CH2 || current > MAX_CURRENT_CH1_CH2) {
          logger_->error("CH1 and CH2 support {}V, {}A max. Provided {}, {}", psu_number(MAX_VOLTAGE_CH1_CH2),
                         psu_number(MAX_CURRENT_CH1_CH2), psu_number(voltage), psu_number(current));
          return false;
        }
      } else if (ch == 3) {
        if (voltage > MAX_VOLTAGE_CH3) {
          logger_->error("Maximum supported voltage is {}V for ch3", psu_number(MAX_VOLTAGE_CH3));
          return false;
        }
        if (voltage < 5.0 && current > MAX_CURRENT_CH3_LESS_THAN_5V) {
          logger_->error("Maximum supported current is {}A for ch3 for less than 5V.",
                         psu_number(MAX_CURRENT_CH3_LESS_THAN_5V));
          return false;
        }
        if (voltage >= 5.0 && current > MAX_CURRENT_CH3_BETWEEN_5_TO_10V) {
          logger_->error("Maximum supported current is {}A for ch3 for voltage between 5V to 10V.",
                         psu_number(MAX_CURRENT_CH3_BETWEEN_5_TO_10V));
          return false;
        }
      } else if (voltage > MAX_VOLTAGE_CH4 || current > MAX_CURRENT_CH4) {
        logger_->error("CH4 supports {}V {}A max. Provided {}, {}", psu_number(MAX_VOLTAGE_CH4),
                       psu_number(MAX_CURRENT_CH4), psu_number(voltage), psu_number(current));
        return false;
      }
      break;
    case Mode::Series:
      if (ch != 1 && ch != 2) {
        logger_->error("Series supported only on ch1 and ch2.");
        return false;
      }
      if (voltage > MAX_SERIAL_MODE_VOLTAGE || current > MAX_SERIAL_MODE_CURRENT) {
        logger_->error("Supported voltage and current are {}V {}A max for ch1 and ch2 in series mode.",
                       psu_number(MAX_SERIAL_MODE_VOLTAGE), psu_number(MAX_SERIAL_MODE_CURRENT));
        return false;
      }
      break;
    case Mode::Parallel:
      if (ch != 1 && ch != 2) {
        logger_->error("Parallel supported only on ch1 and ch2.");
        return false;
      }
      if (voltage > MAX_PARALLEL_MODE_VOLTAGE || current > MAX_PARALLEL_MODE_CURRENT) {
        logger_->error("Supported voltage and current are {}V {}A max for ch1 and ch2 in Parallel mode.",
                       psu_number(MAX_PARALLEL_MODE_VOLTAGE), psu_number(MAX_PARALLEL_MODE_CURRENT));
        return false;
      }
      break;
  }
  return true;
}

// With output_on false the output is not checked, so an output that is on also passes.
bool GPD4303S::status_shows(std::string_view tracking, bool output_on) {
  auto status = get_status();
  if (!status) {
    logger_->error("Failed to get power supply status");
    return false;
  }
  if (status->tracking != tracking) {
    logger_->error("Setting mode to {} failed: {}", tracking, to_string(*status));
    return false;
  }
  if (output_on && status->output != "on") {
    logger_->error("Power is Failed to 'Turn ON'.");
    return false;
  }
  return true;
}

// Every step inside set_and_verify shares one summary log line; switching the output and checking
// status happen after it.
bool GPD4303S::set_voltage_current_independent_mode(int channel, double voltage, double current,
                                                    bool turn_on_power) {
  auto set_and_verify = [&] {
    if (!check_inputs(channel, voltage, current, 0)) return false;
    logger_->debug("Setting Voltage {}, Current {} on channel {}. in Independent mode", psu_number(voltage),
                   psu_number(current), channel);
    // TRACK0 is sent on every call, so this also uncouples channels that were in series or
    // parallel tracking.
    if (!send_command("TRACK0")) return false;
    if (!send_command(fmt::format("VSET{}:{}", channel, psu_value(voltage)))) return false;
    if (!send_command(fmt::format("ISET{}:{}", channel, psu_value(current)))) return false;
    if (!get_voltage(channel) || !get_current(channel)) return false;
    // Read-back must lie within 0.3 V and 0.2 A: a 5.0 V request read back as "5.000V" differs by
    // 0 and passes.
    if (!(std::abs(*voltage_setpoint_ - voltage) < VOLTAGE_TOLERANCE)) {
      logger_->error("Setting voltage failed. got: {}", psu_number(*voltage_setpoint_));
      return false;
    }
    if (!(std::abs(*current_setpoint_ - current) < CURRENT_TOLERANCE)) {
      logger_->error("Setting Current failed. got: {}", psu_number(*current_setpoint_));
      return false;
    }
    return true;
  };
  if (!set_and_verify()) {
    logger_->error("set_voltage_current_independent_mode failed. See previous log");
    return false;
  }
  // With turn_on_power false the output is left as it is, and only independent tracking is
  // checked.
  if (turn_on_power && !set_output(true)) return false;
  return status_shows("independent", turn_on_power);
}

bool GPD4303S::set_tracked(Mode mode, double voltage, double current) {
  // Channel 1 stands in for the pair, so the series or parallel limits apply to the full totals.
  if (!check_inputs(1, voltage, current, static_cast<double>(mode))) return false;
  // Both channels carry the same set-points before they are coupled: in
  // series each takes half the voltage, in parallel half the current.
  const bool series = mode == Mode::Series;
  // Series 40 V at 3 A sets each channel to 20 V, 3 A; parallel 30 V at 6 A sets each to 30 V, 3
  // A. Each channel is then checked again against the independent limits (32 V, 3.2 A).
  const double channel_voltage = series ? voltage / 2 : voltage;
  const double channel_current = series ? current : current / 2;
  for (int ch : {1, 2})
    if (!set_voltage_current_independent_mode(ch, channel_voltage, channel_current, false)) return false;
  if (!send_command(series ? "TRACK1" : "TRACK2")) return false;
  // Tracked modes always switch the output on.
  if (!set_output(true)) return false;
  return status_shows(series ? "series" : "parallel", true);
}

bool GPD4303S::set_voltage_current_serial_mode(double voltage, double current) {
  return set_tracked(Mode::Series, voltage, current);
}

bool GPD4303S::set_voltage_current_parallel_mode(double voltage, double current) {
  return set_tracked(Mode::Parallel, voltage, current);
}

}  // namespace ombrix
