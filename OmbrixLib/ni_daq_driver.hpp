#pragma once
// The few NI-DAQmx calls the chassis modules need, as one narrow interface:
// the system (driver version, devices), tasks, analog input channels with
// their timing and reads, digital lines. Implemented by NI's C library loaded
// at run time (ni_daq_runtime.cpp), by the simulated board (ni_daq_sim.hpp)
// and by the tests' fakes. Every failure is thrown as DaqError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/ni_data_acquisition.hpp"

namespace ombrix {

// What the system tells of one device (a chassis or a module in it).
struct DaqDevice {
  std::string name;          // "cDAQ1Mod2"
  std::string product_type;  // "NI 9227"
  std::vector<std::string> ai_channels;  // physical names in the driver's order: "cDAQ1Mod2/ai0", ...
  std::vector<std::string> ao_channels;
};

// A task of the driver; 0 is never a valid task.
using DaqTask = std::uint64_t;

enum class DaqSampleMode {
  on_demand,  // each read takes its samples at once, no clock
  finite,     // the sample clock runs for a fixed number of samples per channel
};

enum class DaqLineGrouping {
  per_line,   // one channel per line
  all_lines,  // one channel for all the lines named
};

// The failure of a driver that cannot be used at all on this PC (NI's
// library absent or incomplete). Its text tells the user what to install.
class DaqDriverNotFound : public DaqError {
 public:
  using DaqError::DaqError;
};

// The text of DaqDriverNotFound: no NI-DAQmx driver on this PC, where to get
// it, and the technical detail (which library or function was missing).
std::string no_ni_driver_message(const std::string& detail);

class DaqDriver {
 public:
  // read_analog: every sample the task acquires (finite timing), or one per
  // channel on demand.
  static constexpr int kAllSamples = -1;

  virtual ~DaqDriver() = default;

  virtual std::string driver_version() = 0;  // "23.5.0"
  virtual std::vector<DaqDevice> devices() = 0;

  virtual DaqTask create_task() = 0;
  virtual void start_task(DaqTask task) = 0;
  virtual void stop_task(DaqTask task) = 0;
  // Releases the task and everything it holds; the handle is invalid after.
  virtual void clear_task(DaqTask task) = 0;

  // `physical` may name a range of one device's inputs: "cDAQ1Mod2/ai0:3".
  virtual void add_ai_voltage_channel(DaqTask task, const std::string& physical) = 0;  // volts
  virtual void add_ai_current_channel(DaqTask task, const std::string& physical) = 0;  // amperes
  // `samples_per_channel` counts only for finite timing.
  virtual void set_timing(DaqTask task, double rate, DaqSampleMode mode, int samples_per_channel) = 0;
  // One list per channel of the task, in the order the channels were added
  // (a range counts as its inputs in order). Starts the task if needed.
  virtual std::vector<std::vector<double>> read_analog(DaqTask task, int samples_per_channel) = 0;

  // `lines`: "cDAQ1Mod3/port0/line4" or a range "cDAQ1Mod3/port0/line0:3".
  virtual void add_di_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) = 0;
  virtual void add_do_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) = 0;
  // One sample: the state of every line of the task, in channel order.
  virtual std::vector<bool> read_digital_lines(DaqTask task) = 0;
  // One sample: values[i] to the task's i-th line. Returns the samples
  // written per channel (1 on success).
  virtual int write_digital_lines(DaqTask task, const std::vector<bool>& values, bool auto_start) = 0;
};

// NI's C library ("libnidaqmx.so", "nicaiu.dll") loaded now; when it or one
// of the functions used is missing, a driver whose every call throws
// DaqDriverNotFound. `library` replaces the platform's library name (tests).
std::shared_ptr<DaqDriver> load_ni_daq_runtime(const std::string& library = {});

// A driver whose every call throws DaqDriverNotFound with `message`.
std::shared_ptr<DaqDriver> make_unavailable_daq_driver(std::string message);

}  // namespace ombrix
