#pragma once
// The NI-DAQmx chassis of the test jigs: an NI 9221 (8 analog voltage
// inputs), an NI 9227 (4 analog current inputs) and an NI 9403 (32 digital
// lines). The driver's calls go through `DaqDriver`: NI's C library loaded at
// run time where it is installed, or the simulated board (OMBRIX_DAQ=sim:FILE).
// Driver failures are thrown as DaqError and reach the caller. Not for use
// from two threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class DaqError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DaqDriver;  // ni_daq_driver.hpp

// The driver chosen by OMBRIX_DAQ: "sim:FILE" the simulated board of FILE
// (ni_daq_sim.hpp); otherwise NI's library when it loads, else a driver whose
// every call throws DaqError saying no NI driver was found.
std::shared_ptr<DaqDriver> open_daq_driver();
// The same with a setting of that form ("sim:FILE", "ni" or empty) used when
// OMBRIX_DAQ is not set.
std::shared_ptr<DaqDriver> open_daq_driver(const std::string& setting);

// The refusal of a channel or pin number outside 0 .. count-1, as
// std::invalid_argument: "Invalid channel. Supported channels numbers are
// {0, 1, ...}".
void check_daq_channel(int channel, int count);

// The module operations each create a task, add one channel, run and clear
// the task, also when the driver throws; driver failures reach the caller.
class AnalogVoltage {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kSamples = 8;

  AnalogVoltage(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels);
  virtual ~AnalogVoltage() = default;
  virtual double read_voltage(int channel);  // mean of 8 samples, volts
  const std::string& device() const { return device_; }
  const std::vector<std::string>& channels() const { return channels_; }

 protected:
  std::shared_ptr<DaqDriver> driver_;
  std::string device_;
  std::vector<std::string> channels_;
};

class AnalogCurrent {
 public:
  static constexpr int kChannels = 4;
  static constexpr double kSampleRate = 25000.0;
  static constexpr int kSamples = 1000;

  AnalogCurrent(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels);
  virtual ~AnalogCurrent() = default;
  virtual double read_current(int channel);  // mean of 1000 samples at 25 kS/s, amperes
  virtual double read_current_with_finite_sampling(int channel, int samples = 8);
  virtual std::vector<double> read_current_from_all_channels_parallel(int samples = 1000);
  const std::string& device() const { return device_; }
  const std::vector<std::string>& channels() const { return channels_; }

 protected:
  std::shared_ptr<DaqDriver> driver_;
  std::string device_;
  std::vector<std::string> channels_;
};

class Gpio {
 public:
  static constexpr int kPins = 32;

  Gpio(std::shared_ptr<DaqDriver> driver, std::string device);
  virtual ~Gpio() = default;
  virtual bool read_gpio_pin(int pin);
  virtual bool set_gpio_pin(int pin, bool value);
  // values[0] goes to line `first`, values[1] to the next, and so on.
  virtual bool set_gpio_range_of_pins(int first, int last, const std::vector<bool>& values);
  const std::string& device() const { return device_; }
  std::optional<bool> last_state() const { return last_state_; }

 protected:
  std::shared_ptr<DaqDriver> driver_;
  std::string device_;
  std::optional<bool> last_state_;
};

class NIDAQmx {
 public:
  explicit NIDAQmx(std::shared_ptr<DaqDriver> driver = open_daq_driver());
  virtual ~NIDAQmx();

  // True only when all three modules were found.
  virtual bool configure_connected_modules();

  // Each waits `wait_time_before_measuring` first (the library's delay).
  virtual double read_voltage(int channel);
  virtual double read_current(int channel);
  virtual std::vector<double> read_current_in_parallel(int samples = 1000);
  virtual bool read_gpio(int pin);
  virtual bool set_gpio_pin(int pin, bool value);

  AnalogVoltage* voltage_module() { return voltage_.get(); }
  AnalogCurrent* current_module() { return current_.get(); }
  Gpio* digital_module() { return digital_.get(); }

  double wait_time_before_measuring = 0.0;

  DaqDriver* driver() const { return driver_.get(); }

 protected:
  void wait_before_measuring() const;

  std::shared_ptr<DaqDriver> driver_;
  std::unique_ptr<AnalogVoltage> voltage_;
  std::unique_ptr<AnalogCurrent> current_;
  std::unique_ptr<Gpio> digital_;
  log::Logger logger_;
};

}  // namespace ombrix
