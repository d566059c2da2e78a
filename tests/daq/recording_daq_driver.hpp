/*
 * Implements every DaqDriver call by appending "name(args)" to calls through note, which throws
 * after recording when the name equals throw_at. A failing call therefore still appears in calls.
 * Analog and digital reads pop the next queued answer and give a single zero or false sample when
 * the queue is empty. create_task numbers tasks from 1 and marks them in open until clear_task
 * removes them, so a test can see tasks left open. chassis and inputs build the standard device
 * list a test puts in device_list.
 */
#pragma once
// A driver that writes down every call in a readable line, answers reads
// from what the test put in, and throws at the call the test names.

#include <fmt/format.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "OmbrixLib/ni_daq_driver.hpp"

namespace ombrix::test {

class RecordingDaqDriver : public DaqDriver {
 public:
  // Each entry looks like "add_ai_voltage_channel(1, cDAQ1Mod1/ai0)", with the task number first.
  std::vector<std::string> calls;
  std::vector<DaqDevice> device_list;
  std::string version = "23.5.0";
  // Each analog read takes the next entry (one list per channel).
  std::deque<std::vector<std::vector<double>>> analog_reads;
  // Each digital read takes the next entry, one value per line.
  std::deque<std::vector<bool>> digital_reads;
  // Returned by every write, whatever the number of values.
  int samples_written = 1;
  std::string throw_at;  // a call name: that call throws DaqError
  // Makes the call named by throw_at throw DaqDriverNotFound instead of DaqError.
  bool throw_not_found = false;
  // Holds only tasks not yet cleared. Clearing an unknown task removes nothing and does not throw.
  std::map<DaqTask, bool> open;

  std::string driver_version() override {
    note("driver_version", "");
    return version;
  }
  std::vector<DaqDevice> devices() override {
    note("devices", "");
    return device_list;
  }
  DaqTask create_task() override {
    note("create_task", "");
    // Pre-increment, so the first task is 1, and the task is marked open before it is returned.
    open[++last_task_] = true;
    return last_task_;
  }
  void start_task(DaqTask t) override { note("start_task", fmt::format("{}", t)); }
  void stop_task(DaqTask t) override { note("stop_task", fmt::format("{}", t)); }
  void clear_task(DaqTask t) override {
    // Erased before note, so the task counts as closed even when throw_at is "clear_task".
    open.erase(t);
    note("clear_task", fmt::format("{}", t));
  }
  void add_ai_voltage_channel(DaqTask t, const std::string& p) override {
    note("add_ai_voltage_channel", fmt::format("{}, {}", t, p));
  }
  void add_ai_current_channel(DaqTask t, const std::string& p) override {
    note("add_ai_current_channel", fmt::format("{}, {}", t, p));
  }
  void set_timing(DaqTask t, double rate, DaqSampleMode mode, int samples) override {
    note("set_timing", fmt::format("{}, {}, {}, {}", t, rate, mode == DaqSampleMode::finite ? "finite" : "on_demand",
                                   samples));
  }
  std::vector<std::vector<double>> read_analog(DaqTask t, int samples) override {
    note("read_analog", fmt::format("{}, {}", t, samples));
    // One channel holding one sample of 0.0.
    if (analog_reads.empty()) return {{0.0}};
    auto r = analog_reads.front();
    analog_reads.pop_front();
    return r;
  }
  void add_di_channel(DaqTask t, const std::string& lines, DaqLineGrouping g) override {
    note("add_di_channel", fmt::format("{}, {}, {}", t, lines, g == DaqLineGrouping::per_line ? "per_line" : "all_lines"));
  }
  void add_do_channel(DaqTask t, const std::string& lines, DaqLineGrouping g) override {
    note("add_do_channel", fmt::format("{}, {}, {}", t, lines, g == DaqLineGrouping::per_line ? "per_line" : "all_lines"));
  }
  std::vector<bool> read_digital_lines(DaqTask t) override {
    note("read_digital_lines", fmt::format("{}", t));
    if (digital_reads.empty()) return {false};
    auto r = digital_reads.front();
    digital_reads.pop_front();
    return r;
  }
  int write_digital_lines(DaqTask t, const std::vector<bool>& values, bool auto_start) override {
    std::string v;
    for (bool b : values) v += b ? '1' : '0';
    note("write_digital_lines", fmt::format("{}, {}, {}", t, v, auto_start ? "auto_start" : "no_start"));
    return samples_written;
  }

  // The standard chassis: voltage, current and digital module in slots 1 to 3.
  static std::vector<DaqDevice> chassis() {
    std::vector<DaqDevice> d;
    d.push_back({"cDAQ1", "cDAQ-9174", {}, {}});
    d.push_back({"cDAQ1Mod1", "NI 9221", inputs("cDAQ1Mod1", 8), {}});
    d.push_back({"cDAQ1Mod2", "NI 9227", inputs("cDAQ1Mod2", 4), {}});
    d.push_back({"cDAQ1Mod3", "NI 9403", {}, {}});
    return d;
  }
  static std::vector<std::string> inputs(const std::string& device, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(fmt::format("{}/ai{}", device, i));
    return v;
  }

 private:
  // Records the call first, so a call that throws is still in calls.
  void note(const std::string& name, const std::string& args) {
    calls.push_back(name + "(" + args + ")");
    if (name == throw_at) {
      if (throw_not_found) throw DaqDriverNotFound("no driver here");
      throw DaqError("simulated failure in " + name);
    }
  }
  DaqTask last_task_ = 0;
};

}  // namespace ombrix::test
