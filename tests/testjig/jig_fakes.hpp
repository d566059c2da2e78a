/*
 * Fakes that stand in for the power supply, the NI DAQ and its modules, UART programming and the
 * results table. Each fake logs a text event into a shared Bench, stamped with seconds on the
 * process clock since the Bench was made, and takes its answers and faults from Bench fields that
 * the test sets. fake_instruments returns factories that bind every fake the jig creates to one
 * Bench, which therefore must outlive the jig. RecordingTable keeps cells, colours and an ordered
 * list of writes, and read_csv and csv_row turn the jig's CSV output into rows keyed by header for
 * assertions.
 */
#pragma once
// Instruments and a table that record what a jig does to them, on a virtual
// clock: each event carries the clock time it happened at, so a test checks
// order and timing without waiting.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"
#include "OmbrixLib/power_supply.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "testjig/jig_base.hpp"

namespace ombrix::testjig::test {

// One step of a configuration, and a test of steps.
inline Json step(const std::string& name, Json params = nullptr) { return Json::object({{name, params}}); }
// Steps go under "test_steps" inside an object keyed by the test name, so test_of("One",
// [step("count")]) gives {"One": {"test_steps": [{"count": null}]}}.
inline Json test_of(const std::string& name, Json steps) {
  return Json::object({{name, Json::object({{"test_steps", steps}})}});
}

// Seconds on the process clock since `origin`.
inline double clock_s(Clock::time_point origin) {
  // duration<double> turns clock ticks into fractional seconds, so 1500 ms reads as 1.5.
  return std::chrono::duration<double>(process_clock().now() - origin).count();
}

// What the fakes share: the events, the inputs' values and the faults.
struct Bench {
  // The origin is read once, when the Bench is built, from whatever process_clock() returns at
  // that moment; every event time is measured from it.
  Clock::time_point origin = process_clock().now();
  struct Event {
    double t;
    std::string what;
  };
  std::vector<Event> events;
  void log(std::string what) { events.push_back({clock_s(origin), std::move(what)}); }
  std::vector<std::string> event_texts(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e.what);
    return out;
  }

  // DAQ inputs.
  std::map<int, double> voltages;   // channel -> volts
  std::map<int, double> currents;   // channel -> amperes
  std::map<int, bool> pins;         // digital line -> state (outputs written land here)
  // Reads of this line go to the handle script and never to `pins`.
  int handle_pin = 0;
  // Answers the handle reads in turn; once used up, `handle_default`.
  std::vector<bool> handle_script;
  bool handle_default = true;
  // Counts handle reads and also indexes the script; it keeps growing past the script's end.
  int handle_reads = 0;
  std::function<void()> on_handle_read;
  bool modules_present = true;
  std::string daq_fault;             // set: every analog read throws this DaqError
  std::function<void(const std::string&)> on_read;  // called before each analog read ("v3", "c1", "p")

  // Supply.
  bool supply_found = true;
  bool supply_readback_fails = false;  // every set-point read back out of tolerance
  bool supply_error_pending = false;
  bool supply_output = false;
  // Channel -> (volts, amperes) of the last set-point that was accepted.
  std::map<int, std::pair<double, double>> supply_channels;
};

class FakeSupply : public GPD4303S {
 public:
  explicit FakeSupply(Bench& b, std::optional<std::string> port) : GPD4303S(std::move(port)), b_(b) {}
  bool initialize() override {
    b_.log("supply init");
    return b_.supply_found;
  }
  bool set_voltage_current_independent_mode(int ch, double v, double c, bool on) override {
    b_.log(fmt::format("supply ch{} {:.3f}V {:.3f}A", ch, v, c));
    // The pending error is latched on the driver's inherited error_pending_ flag even though the
    // call then fails.
    if (b_.supply_error_pending) error_pending_ = true;
    // The event is logged before this point, so a rejected set-point still shows as an attempt
    // while the channel map and output stay unchanged.
    if (b_.supply_readback_fails || b_.supply_error_pending) return false;
    b_.supply_channels[ch] = {v, c};
    if (on) b_.supply_output = true;
    return true;
  }
  bool set_output(bool on) override {
    // The driver's pause after a command, a stop point like the real one.
    sleep_s(POWER_SUPPLY_RESPONSE_TIME);
    b_.log(fmt::format("supply output {}", on ? 1 : 0));
    b_.supply_output = on;
    return true;
  }
  void _close() override { b_.log("supply close"); }

 private:
  Bench& b_;
};

class FakeGpio : public Gpio {
 public:
  explicit FakeGpio(Bench& b) : Gpio(nullptr, "cDAQ1Mod3"), b_(b) {}
  bool read_gpio_pin(int pin) override {
    if (pin == b_.handle_pin) {
      // The hook runs before the count is bumped, so on the first read handle_reads is still 0.
      if (b_.on_handle_read) b_.on_handle_read();
      if (!b_.daq_fault.empty()) throw DaqError(b_.daq_fault);
      // Post-increment: with script {true,false} and default true, successive reads give true,
      // false, true, true. A faulted read throws before counting, so it uses up no script entry.
      std::size_t i = static_cast<std::size_t>(b_.handle_reads++);
      return i < b_.handle_script.size() ? b_.handle_script[i] : b_.handle_default;
    }
    // operator[] inserts false for lines never written, so unknown lines read low.
    return b_.pins[pin];
  }
  bool set_gpio_pin(int pin, bool value) override {
    b_.log(fmt::format("pin {}={}", pin, value ? 1 : 0));
    b_.pins[pin] = value;
    return true;
  }
  bool set_gpio_range_of_pins(int first, int last, const std::vector<bool>& values) override {
    std::string bits;
    for (bool v : values) bits += v ? '1' : '0';
    b_.log(fmt::format("pins {}:{}={}", first, last, bits));
    // The range is inclusive and indexed from `first`, so `values` needs at least last-first+1
    // entries.
    for (int p = first; p <= last; ++p) b_.pins[p] = values[p - first];
    return true;
  }

 private:
  Bench& b_;
};

class FakeCurrent : public AnalogCurrent {
 public:
  explicit FakeCurrent(Bench& b) : AnalogCurrent(nullptr, "cDAQ1Mod2", {}), b_(b) {}
  // Delegates with 1000 samples, so a single read logs "read current N x1000".
  double read_current(int ch) override { return read_current_with_finite_sampling(ch, 1000); }
  double read_current_with_finite_sampling(int ch, int samples) override {
    if (b_.on_read) b_.on_read(fmt::format("c{}", ch));
    if (!b_.daq_fault.empty()) throw DaqError(b_.daq_fault);
    b_.log(fmt::format("read current {} x{}", ch, samples));
    return b_.currents[ch];
  }
  std::vector<double> read_current_from_all_channels_parallel(int samples) override {
    if (b_.on_read) b_.on_read("p");
    if (!b_.daq_fault.empty()) throw DaqError(b_.daq_fault);
    b_.log(fmt::format("read currents x{}", samples));
    // Always returns channels 0 to 3; a channel never set reads 0.0 and is inserted into the map.
    return {b_.currents[0], b_.currents[1], b_.currents[2], b_.currents[3]};
  }

 private:
  Bench& b_;
};

class FakeVoltage : public AnalogVoltage {
 public:
  explicit FakeVoltage(Bench& b) : AnalogVoltage(nullptr, "cDAQ1Mod1", {}), b_(b) {}
  double read_voltage(int ch) override {
    if (b_.on_read) b_.on_read(fmt::format("v{}", ch));
    if (!b_.daq_fault.empty()) throw DaqError(b_.daq_fault);
    b_.log(fmt::format("read voltage {}", ch));
    return b_.voltages[ch];
  }

 private:
  Bench& b_;
};

class FakeDaq : public NIDAQmx {
 public:
  explicit FakeDaq(Bench& b) : NIDAQmx(nullptr), b_(b) {
    // All three module fakes share the same Bench as the DAQ.
    voltage_ = std::make_unique<FakeVoltage>(b);
    current_ = std::make_unique<FakeCurrent>(b);
    digital_ = std::make_unique<FakeGpio>(b);
  }
  bool configure_connected_modules() override { return b_.modules_present; }
  double read_voltage(int ch) override {
    // The wait comes first, so the on_read hook, any fault and the logged event all fall after it
    // in clock time.
    sleep_s(wait_time_before_measuring);
    return voltage_->read_voltage(ch);
  }
  double read_current(int ch) override {
    sleep_s(wait_time_before_measuring);
    return current_->read_current(ch);
  }
  std::vector<double> read_current_in_parallel(int samples) override {
    sleep_s(wait_time_before_measuring);
    return current_->read_current_from_all_channels_parallel(samples);
  }
  // Digital calls skip the pre-measurement wait and go straight to the GPIO fake.
  bool read_gpio(int pin) override { return digital_->read_gpio_pin(pin); }
  bool set_gpio_pin(int pin, bool value) override { return digital_->set_gpio_pin(pin, value); }

 private:
  Bench& b_;
};

inline Instruments fake_instruments(Bench& b) {
  Instruments in;
  // Each factory captures the Bench by reference, so every supply or DAQ the jig makes writes to
  // the same Bench.
  in.make_power_supply = [&b](std::optional<std::string> port) { return std::make_unique<FakeSupply>(b, port); };
  in.make_daq = [&b] { return std::make_unique<FakeDaq>(b); };
  in.uart_config = [] { return Json{{"baud_rate", 115200}}; };
  in.program_uart = [&b](const std::string& port, const Json& settings, const std::string& image) {
    // settings.value falls back to 0 when "baud_rate" is absent; with uart_config's settings the
    // event reads "program <port> 115200 <image>".
    b.log(fmt::format("program {} {} {}", port, settings.value("baud_rate", 0), image));
    return true;
  };
  return in;
}

// A table that keeps its cells and every write in order.
class RecordingTable : public TestCaseTableView {
 public:
  void update_cell(int row, int col, const std::string& text) override {
    // A rewrite replaces the cell, while `ops` keeps every write in order.
    cells[{row, col}] = text;
    ops.push_back(fmt::format("cell {},{}={}", row, col, text));
  }
  void set_cell_colour(int row, int col, CellColour colour) override {
    colours[{row, col}] = colour;
    ops.push_back(fmt::format("colour {},{}={}", row, col, static_cast<int>(colour)));
  }
  std::string read_cell(int row, int col) override {
    auto it = cells.find({row, col});
    // An unset cell reads as an empty string.
    return it == cells.end() ? "" : it->second;
  }
  void reset_table_content() override {
    ++resets;
    ops.push_back("reset");
    // The hook runs after counting and logging the reset, so a test can react to it, for example
    // by setting stop_test.
    if (on_reset) on_reset();
  }
  // A const twin of read_cell, for assertions on a const table.
  std::string cell(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? "" : it->second;
  }
  std::optional<CellColour> colour(int row, int col) const {
    auto it = colours.find({row, col});
    if (it == colours.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::pair<int, int>, std::string> cells;
  std::map<std::pair<int, int>, CellColour> colours;
  std::vector<std::string> ops;
  int resets = 0;
  std::function<void()> on_reset;
};

// A CSV file as rows of fields (quoted fields unquoted).
inline std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& file) {
  // Binary mode keeps '\r' in the text, so the parser below strips it itself.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // `any` records characters seen since the last newline: a last line without a newline still
  // becomes a row, and a trailing newline adds no empty row.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      // A doubled quote inside a quoted field yields one quote, so "a""b" gives a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\r') {
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// A row of the CSV as header -> value.
inline std::map<std::string, std::string> csv_row(const std::vector<std::vector<std::string>>& rows, std::size_t i) {
  std::map<std::string, std::string> out;
  // Row 0 is the header and rows must hold index i. Pairs stop at the shorter of the two rows, and
  // a repeated header name keeps its last value.
  for (std::size_t k = 0; k < rows[0].size() && k < rows[i].size(); ++k) out[rows[0][k]] = rows[i][k];
  return out;
}

}  // namespace ombrix::testjig::test
