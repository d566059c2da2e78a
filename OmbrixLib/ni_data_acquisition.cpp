/*
 * Picks the DAQ driver (simulated or NI) and wraps the chassis' three module types in per-module
 * classes, with NIDAQmx finding them by product type. Every module operation opens its own task
 * through DaqTaskScope, adds one channel, reads or writes, and clears the task on the way out, so
 * no task outlives a call. NIDAQmx::configure_connected_modules must run first: until it finds a
 * module, the matching read or write throws DaqError. Gpio keeps one last-read state shared by all
 * pins to decide when a read is worth an info log.
 */
#include "OmbrixLib/ni_data_acquisition.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>

#include "OmbrixLib/ni_daq_driver.hpp"
#include "OmbrixLib/ni_daq_sim.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {

// Owns one task for the length of an operation: cleared on every way out,
// so a failed read or write never leaves a task holding the module's lines.
class DaqTaskScope {
 public:
  // The task is created in the initializer; if create_task throws, no destructor runs and there is
  // nothing to clear.
  explicit DaqTaskScope(DaqDriver& driver) : driver_(driver), task_(driver.create_task()) {}
  // clear_task may run while a driver failure is already unwinding, and a second throw escaping
  // here would call std::terminate, so it is only logged.
  ~DaqTaskScope() {
    try {
      driver_.clear_task(task_);
    } catch (const std::exception& e) {
      log::get("NIDAQmx")->debug("Clearing task failed: {}", e.what());
    }
  }
  // Copying is deleted so each task is cleared exactly once.
  DaqTaskScope(const DaqTaskScope&) = delete;
  DaqTaskScope& operator=(const DaqTaskScope&) = delete;
  DaqTask get() const { return task_; }

 private:
  DaqDriver& driver_;
  DaqTask task_;
};

// A null driver becomes a DaqError, so callers catch one exception type for every driver problem.
DaqDriver& require_driver(const std::shared_ptr<DaqDriver>& driver) {
  if (!driver) throw DaqError("No NI-DAQmx driver");
  return *driver;
}

// check_daq_channel has already rejected negatives and numbers past the module's fixed count; this
// catches a device reporting fewer inputs, e.g. a model giving the NI 9221 "ai": 4 makes channel 5
// throw "has no analog input 5".
const std::string& input_channel(const std::vector<std::string>& channels, const std::string& device, int channel) {
  if (channel >= static_cast<int>(channels.size())) {
    throw DaqError(fmt::format("Device '{}' has no analog input {}", device, channel));
  }
  return channels[static_cast<size_t>(channel)];
}

double mean_of(const std::vector<double>& samples) {
  // Without this guard an empty read would divide by zero and return NaN.
  if (samples.empty()) throw DaqError("The driver returned no samples");
  return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

// Rounds to three decimals, e.g. 1.23456 -> 1234.56 -> 1235 -> 1.235; std::round takes halves away
// from zero.
double to_thousandths(double v) { return std::round(v * 1000.0) / 1000.0; }

// The single channel's samples of a read.
const std::vector<double>& only_channel(const std::vector<std::vector<double>>& read) {
  // Only the first channel's samples are used; any further channels are ignored.
  if (read.empty()) throw DaqError("The driver returned no channel");
  return read.front();
}

const char* bool_text(bool v) { return v ? "True" : "False"; }

std::string bools_text(const std::vector<bool>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += ", ";
    s += bool_text(values[i]);
  }
  return s + "]";
}

std::string numbers_text(const std::vector<double>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += ", ";
    // fmt's plain {} prints the shortest text that reads back as the same double.
    s += fmt::format("{}", values[i]);
  }
  return s + "]";
}

// line_name("cDAQ1Mod3", 5) gives "cDAQ1Mod3/port0/line5".
std::string line_name(const std::string& device, int pin) { return fmt::format("{}/port0/line{}", device, pin); }

}  // namespace

std::shared_ptr<DaqDriver> open_daq_driver() { return open_daq_driver(std::string()); }

// A non-empty OMBRIX_DAQ overrides the setting; an empty one counts as unset. rfind at position 0
// is a prefix test, so "sim:bench.json" opens SimDaqDriver("bench.json").
std::shared_ptr<DaqDriver> open_daq_driver(const std::string& setting) {
  const char* env = std::getenv("OMBRIX_DAQ");
  const std::string choice = env && *env ? env : setting;
  if (choice.rfind("sim:", 0) == 0) return std::make_shared<SimDaqDriver>(choice.substr(4));
  // Anything but "ni" or empty yields a driver that fails at each call, so the message surfaces
  // when the chassis is first used, not here.
  if (!choice.empty() && choice != "ni") {
    return make_unavailable_daq_driver(
        fmt::format("OMBRIX_DAQ='{}' is not understood: use sim:FILE for the simulated board, or leave it unset "
                    "for NI-DAQmx",
                    choice));
  }
  return load_ni_daq_runtime();
}

// With count 4, channel 4 throws "... numbers are {0, 1, 2, 3}"; count 0 rejects every channel
// with "{}".
void check_daq_channel(int channel, int count) {
  if (channel >= 0 && channel < count) return;
  std::string set = "{";
  for (int i = 0; i < count; ++i) set += (i ? ", " : "") + std::to_string(i);
  set += "}";
  throw std::invalid_argument("Invalid channel. Supported channels numbers are " + set);
}

// ---- AnalogVoltage ----

AnalogVoltage::AnalogVoltage(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels)
    : driver_(std::move(driver)), device_(std::move(device)), channels_(std::move(channels)) {}

// No set_timing call, so the driver's default sample mode applies; 8 samples are averaged and then
// rounded to thousandths.
double AnalogVoltage::read_voltage(int channel) {
  check_daq_channel(channel, kChannels);
  const std::string& name = input_channel(channels_, device_, channel);
  DaqDriver& driver = require_driver(driver_);
  DaqTaskScope task(driver);
  driver.add_ai_voltage_channel(task.get(), name);
  const double value = to_thousandths(mean_of(only_channel(driver.read_analog(task.get(), kSamples))));
  log::get("AnalogVoltage")->debug("Average Voltage from '{}' is '{}' Volts", name, value);
  return value;
}

// ---- AnalogCurrent ----

AnalogCurrent::AnalogCurrent(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels)
    : driver_(std::move(driver)), device_(std::move(device)), channels_(std::move(channels)) {}

double AnalogCurrent::read_current(int channel) {
  check_daq_channel(channel, kChannels);
  const std::string& name = input_channel(channels_, device_, channel);
  DaqDriver& driver = require_driver(driver_);
  DaqTaskScope task(driver);
  driver.add_ai_current_channel(task.get(), name);
  // Finite timing at 25 kS/s for 1000 samples, so each reading spans about 40 ms of signal.
  driver.set_timing(task.get(), kSampleRate, DaqSampleMode::finite, kSamples);
  const double value = to_thousandths(mean_of(only_channel(driver.read_analog(task.get(), kSamples))));
  log::get("AnalogCurrent")->debug("Average Current from '{}' is '{}' AMPS", name, value);
  return value;
}

// The acquisition is sized to `samples`, but only one sample per channel is read and returned as
// is, with no averaging or rounding.
double AnalogCurrent::read_current_with_finite_sampling(int channel, int samples) {
  check_daq_channel(channel, kChannels);
  const std::string& name = input_channel(channels_, device_, channel);
  DaqDriver& driver = require_driver(driver_);
  DaqTaskScope task(driver);
  driver.add_ai_current_channel(task.get(), name);
  driver.set_timing(task.get(), kSampleRate, DaqSampleMode::finite, samples);
  const auto read = driver.read_analog(task.get(), 1);
  const auto& first = only_channel(read);
  // only_channel rejects an empty list of channels; this rejects a channel that came back with no
  // samples.
  if (first.empty()) throw DaqError("The driver returned no samples");
  const double value = first.front();
  log::get("AnalogCurrent")->debug("Current from '{}' is '{}' AMPS", name, value);
  return value;
}

// The device comes from the first channel's text before '/', e.g. "cDAQ1Mod2/ai0" gives
// "cDAQ1Mod2" (a name without '/' is taken whole); "ai0:3" adds four inputs as one channel entry.
std::vector<double> AnalogCurrent::read_current_from_all_channels_parallel(int samples) {
  if (channels_.empty()) throw DaqError(fmt::format("Device '{}' has no analog inputs", device_));
  const std::string& first = channels_.front();
  const std::string device = first.substr(0, first.find('/'));
  DaqDriver& driver = require_driver(driver_);
  auto logger = log::get("AnalogCurrent");
  logger->debug("Reading current from all 4 channels in parallel");
  DaqTaskScope task(driver);
  driver.add_ai_current_channel(task.get(), device + "/ai0:3");
  driver.set_timing(task.get(), kSampleRate, DaqSampleMode::finite, samples);
  std::vector<double> values;
  // Values follow the driver's channel order and take each channel's first sample, not a mean.
  for (const auto& ch : driver.read_analog(task.get(), 1)) {
    if (ch.empty()) throw DaqError("The driver returned no samples");
    values.push_back(ch.front());
  }
  logger->debug("Current from all channels: {}", numbers_text(values));
  return values;
}

// ---- Gpio ----

Gpio::Gpio(std::shared_ptr<DaqDriver> driver, std::string device) : driver_(std::move(driver)), device_(std::move(device)) {}

bool Gpio::read_gpio_pin(int pin) {
  check_daq_channel(pin, kPins);
  DaqDriver& driver = require_driver(driver_);
  bool state = false;
  {
    // The inner block clears the task before logging, so the line is released even if logging
    // throws.
    DaqTaskScope task(driver);
    driver.add_di_channel(task.get(), line_name(device_, pin), DaqLineGrouping::per_line);
    const auto lines = driver.read_digital_lines(task.get());
    if (lines.empty()) throw DaqError("The driver returned no line state");
    state = lines.front();
  }
  // last_state_ is shared by all pins and starts empty, so the first read always logs, and later
  // reads log only when the value differs from the previous read of any pin.
  if (last_state_ != state) {
    log::get("Gpio")->info("Read data from GPIO pin {} is {}", pin, bool_text(state));
  }
  last_state_ = state;
  return state;
}

bool Gpio::set_gpio_pin(int pin, bool value) {
  check_daq_channel(pin, kPins);
  DaqDriver& driver = require_driver(driver_);
  int written = 0;
  {
    DaqTaskScope task(driver);
    driver.add_do_channel(task.get(), line_name(device_, pin), DaqLineGrouping::per_line);
    // auto_start lets the write run without start_task; the returned count is samples written per
    // channel, and only 1 counts as success.
    written = driver.write_digital_lines(task.get(), {value}, true);
  }
  auto logger = log::get("Gpio");
  if (written == 1) {
    logger->debug("Setting GPIO pin {} to {}", pin, bool_text(value));
    return true;
  }
  // A short write returns false, but exceptions from the driver still reach the caller.
  logger->warn("Setting GPIO pin {} to {} failed", pin, bool_text(value));
  return false;
}

bool Gpio::set_gpio_range_of_pins(int first, int last, const std::vector<bool>& values) {
  check_daq_channel(first, kPins);
  check_daq_channel(last, kPins);
  // The order of first and last does not matter for the count: 3..6 and 6..3 both give 4 lines.
  const size_t lines = static_cast<size_t>(std::abs(last - first) + 1);
  if (values.size() != lines) {
    throw std::invalid_argument(
        fmt::format("{} values given for the {} GPIO pins {} to {}", values.size(), lines, first, last));
  }
  DaqDriver& driver = require_driver(driver_);
  int written = 0;
  {
    DaqTaskScope task(driver);
    // all_lines groups the range into one channel, so the whole range is one sample and success
    // again means exactly 1 written.
    driver.add_do_channel(task.get(), fmt::format("{}/port0/line{}:{}", device_, first, last),
                          DaqLineGrouping::all_lines);
    written = driver.write_digital_lines(task.get(), values, true);
  }
  auto logger = log::get("Gpio");
  if (written == 1) {
    logger->debug("Setting GPIO pins {} to {} to: {}", first, last, bools_text(values));
    return true;
  }
  logger->warn("Setting GPIO pins {} to {} failed", first, last);
  return false;
}

// ---- NIDAQmx ----

NIDAQmx::NIDAQmx(std::shared_ptr<DaqDriver> driver) : driver_(std::move(driver)), logger_(log::get("NIDAQmx")) {}
NIDAQmx::~NIDAQmx() = default;

bool NIDAQmx::configure_connected_modules() {
  // Modules are dropped first so a failed or partial discovery never leaves stale wrappers from an
  // earlier chassis.
  voltage_.reset();
  current_.reset();
  digital_.reset();
  if (!driver_) {
    logger_->error("{}", no_ni_driver_message("no driver was opened"));
    return false;
  }
  std::vector<DaqDevice> devices;
  try {
    logger_->info("NI-DAQmx driver version: {}", driver_->driver_version());
    devices = driver_->devices();
  } catch (const DaqDriverNotFound& e) {
    logger_->error("{}", e.what());
    return false;
  } catch (const DaqError& e) {
    logger_->error("{}", no_ni_driver_message(e.what()));
    return false;
  }

  const DaqDevice* voltage = nullptr;
  const DaqDevice* current = nullptr;
  const DaqDevice* digital = nullptr;
  auto listed = nlohmann::json::array();
  // The pointers point into `devices`, which is neither changed nor freed before they are used;
  // when two devices share a product type, the last one wins.
  for (const auto& d : devices) {
    nlohmann::json entry{{"name", d.name},
                         {"product_type", d.product_type},
                         {"ai_physical_channels", d.ai_channels},
                         {"ao_physical_channels", d.ao_channels}};
    // The slot is taken from the name's last digit only, e.g. "cDAQ1Mod3" gives 3; the chassis
    // "cDAQ1" has no "Mod" and gets no slot.
    if (d.name.find("Mod") != std::string::npos && !d.name.empty() &&
        std::isdigit(static_cast<unsigned char>(d.name.back()))) {
      entry["chassis_slot"] = d.name.back() - '0';
    }
    listed.push_back(std::move(entry));
    if (d.product_type == "NI 9221") voltage = &d;
    if (d.product_type == "NI 9227") current = &d;
    if (d.product_type == "NI 9403") digital = &d;
  }
  logger_->debug("{}", listed.dump(4));

  if (voltage) {
    voltage_ = std::make_unique<AnalogVoltage>(driver_, voltage->name, voltage->ai_channels);
  } else {
    logger_->warn("No voltage module connected to read voltage.");
  }
  if (current) {
    current_ = std::make_unique<AnalogCurrent>(driver_, current->name, current->ai_channels);
  } else {
    logger_->warn("No current module connected to read current.");
  }
  if (digital) {
    digital_ = std::make_unique<Gpio>(driver_, digital->name);
  } else {
    logger_->warn("No GPIO module connected");
  }
  return voltage_ && current_ && digital_;
}

void NIDAQmx::wait_before_measuring() const {
  // Zero or negative waits are skipped; the value goes to sleep_s as is.
  if (wait_time_before_measuring > 0) sleep_s(wait_time_before_measuring);
}

double NIDAQmx::read_voltage(int channel) {
  wait_before_measuring();
  // The wait comes before the module check, so a call with no module still sleeps and then throws.
  if (!voltage_) throw DaqError("No voltage module connected to read voltage.");
  return voltage_->read_voltage(channel);
}

double NIDAQmx::read_current(int channel) {
  wait_before_measuring();
  if (!current_) throw DaqError("No current module connected to read current.");
  return current_->read_current(channel);
}

std::vector<double> NIDAQmx::read_current_in_parallel(int samples) {
  wait_before_measuring();
  if (!current_) throw DaqError("No current module connected to read current.");
  return current_->read_current_from_all_channels_parallel(samples);
}

bool NIDAQmx::read_gpio(int pin) {
  // GPIO calls do not wait before running.
  if (!digital_) throw DaqError("No GPIO module connected");
  return digital_->read_gpio_pin(pin);
}

bool NIDAQmx::set_gpio_pin(int pin, bool value) {
  if (!digital_) throw DaqError("No GPIO module connected");
  return digital_->set_gpio_pin(pin, value);
}

}  // namespace ombrix
