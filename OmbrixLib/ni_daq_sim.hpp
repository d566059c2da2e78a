#pragma once
// A simulated CompactDAQ chassis for tests and training, chosen with
// OMBRIX_DAQ=sim:FILE. FILE is a board model (JSON) that says which modules
// the chassis holds and what each input reads. Inputs are computed from the
// simulated bench supply's state file, from the chassis' own digital outputs
// (relays, DUT power, command lines) and from each DUT's condition, so a jig
// run against the simulated supply is a closed loop. The model is read again
// whenever the file changes, so a test can release the jig handle, break a
// DUT or lose the chassis in the middle of a run by rewriting it (write a
// temporary file and rename it over the model).
//
// Board model, every member optional:
//
// {
//   "driver_version": "23.5.0",
//   "devices": [                       // default: the three-module chassis below
//     {"name": "cDAQ1", "product_type": "cDAQ-9174"},
//     {"name": "cDAQ1Mod1", "product_type": "NI 9221", "ai": 8},
//     {"name": "cDAQ1Mod2", "product_type": "NI 9227", "ai": 4},
//     {"name": "cDAQ1Mod3", "product_type": "NI 9403", "lines": 32}
//   ],
//   "psu_state": "psu.json",           // the supply's state file; relative to this file's folder
//   "duts": ["good", "open_led_string", "shorted_driver", "dead_controller"],
//   "inputs": {                        // analog input -> expression; an input not named reads 0
//     "cDAQ1Mod1/ai0": {"supply": 1},
//     "cDAQ1Mod2/ai0": {"mul": [{"line": "cDAQ1Mod3/port0/line1"}, {"dut": 1, "good": 0.12, "default": 0}]}
//   },
//   "jig_handle": {"line": "cDAQ1Mod3/port0/line0", "pressed": true},
//   "digital_inputs": {"cDAQ1Mod3/port0/line30": true},   // line -> expression (non-zero: on)
//   "latches": {"pwm": {"clock": "cDAQ1Mod3/port0/line2",
//                       "bits": ["cDAQ1Mod3/port0/line3", "cDAQ1Mod3/port0/line4",
//                                "cDAQ1Mod3/port0/line5", "cDAQ1Mod3/port0/line6"]}},
//   "noise": 0.0004,                   // +-amplitude, alternating per sample
//   "faults": {"chassis_lost": false, "fail_after_calls": 12, "message": "..."},
//   "output_state": "daq_outputs.json" // written after every digital write; relative like psu_state
// }
//
// "devices": "ai" and "ao" are a count (inputs "{name}/ai0" ...) or a list of
// physical names; "lines" is the number of digital lines "{name}/port0/line{n}".
//
// Expressions (numbers in volts or amperes, flags as 1 and 0):
//   3.3, true               a constant
//   {"supply": n}           the supply's channel n output voltage: its "vset" while
//                           "output" is on, else 0 (with tracking 1 or 2, channel 2
//                           follows channel 1); 0 when the state file is missing
//   {"supply_iset": n}      channel n's current set-point while the output is on, else 0
//   {"line": "dev/port0/lineN"}  1 while that digital output is on
//   {"latch": "name"}       the number a latch took (0 before its first edge)
//   {"dut": n, "good": e, "open_led_string": e, "shorted_driver": e,
//    "dead_controller": e, "default": e}   the expression of DUT n's condition
//                           (n from 1; "default" for the conditions not given)
//   {"add": [e, ...]}, {"mul": [e, ...]}, {"min": [e, ...]}, {"max": [e, ...]}
//   {"above": [a, b]}       1 when a > b, else 0
//   {"not": e}              1 when e is 0, else 0
//
// "duts": DUT 1 first; each "good", "open_led_string", "shorted_driver" or
// "dead_controller"; DUTs not listed are "good".
//
// Digital inputs: the "jig_handle" line reads "pressed"; a line of
// "digital_inputs" reads its expression; any other line reads back what was
// last written to it (off at the start).
//
// Latches: at a write that turns the "clock" line from off to on, the latch
// takes the number the "bits" lines then show, the first bit most
// significant. Outputs and latches keep their state when the model changes.
//
// Faults: "chassis_lost" true makes every call fail; "fail_after_calls" N
// lets N calls through after the model was (re)read and fails every later
// one. Failures are DaqError with "message" (or the driver's "device cannot
// be accessed" text).
//
// "output_state": {"lines": {"cDAQ1Mod3/port0/line1": true, ...}, "latches": {"pwm": 3}},
// replaced whole (temporary file and rename) after every digital write.
//
// A malformed model or supply state file fails every call with a DaqError
// that names the file and the member.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/ni_daq_driver.hpp"

namespace ombrix {

class SimDaqDriver final : public DaqDriver {
 public:
  explicit SimDaqDriver(std::filesystem::path model_file);
  ~SimDaqDriver() override;

  std::string driver_version() override;
  std::vector<DaqDevice> devices() override;
  DaqTask create_task() override;
  void start_task(DaqTask task) override;
  void stop_task(DaqTask task) override;
  void clear_task(DaqTask task) override;
  void add_ai_voltage_channel(DaqTask task, const std::string& physical) override;
  void add_ai_current_channel(DaqTask task, const std::string& physical) override;
  void set_timing(DaqTask task, double rate, DaqSampleMode mode, int samples_per_channel) override;
  std::vector<std::vector<double>> read_analog(DaqTask task, int samples_per_channel) override;
  void add_di_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) override;
  void add_do_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) override;
  std::vector<bool> read_digital_lines(DaqTask task) override;
  int write_digital_lines(DaqTask task, const std::vector<bool>& values, bool auto_start) override;

  // What the simulated chassis holds now (tests).
  bool output(const std::string& line) const;
  int latch(const std::string& name) const;
  size_t open_tasks() const;

  struct Model;

 private:
  struct Task {
    enum class Kind { none, analog, digital_in, digital_out } kind = Kind::none;
    std::vector<std::string> channels;  // one per input or line, in order
    DaqSampleMode mode = DaqSampleMode::on_demand;
    int samples = 0;
  };

  void refresh();  // re-reads the model when the file changed; applies faults
  Task& task_of(DaqTask task);
  void add_analog(DaqTask task, const std::string& physical, bool current);
  void add_lines(DaqTask task, const std::string& lines, bool output);
  void write_output_state() const;

  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::string content_;
  std::shared_ptr<const Model> model_;
  long calls_since_load_ = 0;
  DaqTask next_task_ = 1;
  std::map<DaqTask, Task> tasks_;
  std::map<std::string, bool> outputs_;
  std::map<std::string, int> latches_;
};

}  // namespace ombrix
