#pragma once
// The test-jig framework. A jig's section of "settings.json" names its tests,
// each a list of steps, each a step name with parameters; `JigBase` turns the
// names into operations, runs the tests in order for all DUTs at once, keeps
// one pass/fail status per DUT, mirrors progress in the panel's table and
// appends one CSV row per DUT. The supply, the DAQ chassis and the RDM line
// are parts (`PowerSupply`, `NI`, `RdmDmxController`) that contribute steps.
//
// A run that meets a fault it cannot judge a board by (supply lost or not
// answering as set, a supply error pending, the DAQ chassis failing, a step
// raising, Stop, the handle released) ends safely: supply output off, relays
// released, every DUT failed with the reason, records and CSV rows written.
//
// Everything runs on the panel's worker thread; only `stop_test` is touched
// from elsewhere. Every wait goes through the process clock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "testjig/gui_table.hpp"
#include "testjig/test_results.hpp"

namespace ombrix {
class GPD4303S;
class NIDAQmx;
class Network;
class Device;
}  // namespace ombrix

namespace ombrix::testjig {

// A step: optional parameters in, a flag or a map "DUT1".. -> flag out. Any
// other result fails every DUT (a wrong configuration, not a bad board).
using StepFn = std::function<Json(const std::optional<Json>& params)>;

// Raised by a step when the jig can no longer judge any board (supply lost,
// DAQ failing): the run ends safely with every DUT failed with `what()`.
class JigFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the jig reaches its instruments; tests hand in fakes. An empty member
// means the real one.
struct Instruments {
  // The supply driver for the configured port (none: the driver finds it).
  std::function<std::unique_ptr<GPD4303S>(std::optional<std::string> com_port)> make_power_supply;
  std::function<std::unique_ptr<NIDAQmx>()> make_daq;
  // The UART programming settings of the application configuration.
  std::function<Json()> uart_config;
  // Programs `image` over `port`; true on success.
  std::function<bool(const std::string& port, const Json& settings, const std::string& image)> program_uart;

  // Every empty member replaced by the real one. The real chassis is the
  // one "ni" -> "daq" names ("sim:FILE" or "ni"; OMBRIX_DAQ wins).
  Instruments with_defaults() const;
  bool daq_injected = false;
};

// The bench supply part: steps "turn_on_power_supply", "turn_off_power_supply",
// "set_power_3v3", "set_power_48v".
class PowerSupply {
 public:
  PowerSupply(const Json& config, std::unique_ptr<GPD4303S> driver);
  ~PowerSupply();

  // The two named channels must differ (the framework's 3.3 V and 48 V
  // lines; TB1100 its 20 V and 5 V).
  bool setup_power_supply(const std::string& first = "channel_3v3", const std::string& second = "channel_48v");
  bool enabled() const { return enabled_; }
  GPD4303S& driver() { return *driver_; }

  // Sets `channel` in independent mode with the output on, then waits the
  // stable time. A driver failure raises JigFault naming `what`.
  bool set_channel(const std::string& what, int channel, double voltage, double current);
  bool turn_on();
  bool turn_off();  // output off, then the port closed
  // Output off and port closed, never raising; for the safe stop.
  void safe_off();

  int channel(const std::string& member) const;  // "channel_3v3" -> its "channel"
  double power_output_stable_time() const { return stable_time_; }

  void add_steps(std::map<std::string, StepFn>& methods);

 private:
  Json config_;
  std::unique_ptr<GPD4303S> driver_;
  bool enabled_ = false;
  bool initialized_ = false;
  double stable_time_ = 0.3;
  log::Logger logger_;
};

// The DAQ chassis part: relays, the handle and the measurements; steps
// "set_48v_relay", "set_3v3_relay", "set_jig_relay".
class NI {
 public:
  NI(const Json& ni_config, std::unique_ptr<NIDAQmx> driver);
  ~NI();

  bool setup_ni();
  NIDAQmx& driver() { return *driver_; }
  const Json& config() const { return config_; }

  // The "ni9403" (or other module's) member as a channel number; raises
  // std::runtime_error naming a missing member.
  int pin(const std::string& module, const std::string& member) const;
  double tolerance(const std::string& module) const;

  bool set_output(const std::string& member, bool value);  // an "ni9403" output
  // The handle's state; a DAQ error is logged, counts as released and sets
  // `daq_failed`.
  bool jig_handle_status();
  bool daq_failed() const { return daq_failed_; }
  const std::string& daq_error() const { return daq_error_; }
  void clear_daq_failure();

  void add_steps(std::map<std::string, StepFn>& methods);

 private:
  Json config_;
  std::unique_ptr<NIDAQmx> driver_;
  bool daq_failed_ = false;
  std::string daq_error_;
  log::Logger logger_;
};

// RDM/DMX steps on the selected fixture of the jig's network.
class RdmDmxController {
 public:
  explicit RdmDmxController(std::shared_ptr<Network> network);

  std::shared_ptr<Network> network() const { return network_; }
  void set_network(std::shared_ptr<Network> network) { network_ = std::move(network); }

  // Full discovery; the answering fixtures.
  std::vector<std::shared_ptr<Device>> discover();
  std::shared_ptr<Device> selected_device;
  std::vector<std::shared_ptr<Device>> connected_devices;

  void add_steps(std::map<std::string, StepFn>& methods);

  // The reading behind a monitor value: its second byte's decimal digits
  // read as hexadecimal. Nothing when there is no second byte.
  static std::optional<int> monitor_reading(const std::vector<std::uint8_t>& data);

 private:
  Device& selected();  // raises when no fixture was selected
  std::shared_ptr<Network> network_;
  log::Logger logger_;
};

class JigBase {
 public:
  // `config`: the jig's section of settings.json ("number_of_dut" defaults
  // to 1). The instruments are made here from the configuration.
  JigBase(Json config, std::shared_ptr<Network> network, Instruments instruments = {});
  virtual ~JigBase();
  JigBase(const JigBase&) = delete;
  JigBase& operator=(const JigBase&) = delete;

  // Once before the first run: the table bridge (board jigs: supply and DAQ).
  virtual bool test_setup();

  // The whole run; see the class comment. The callbacks are called on this
  // (the worker) thread around each board's run.
  void run_tests(std::function<void()> on_test_started = {}, std::function<void()> on_test_ended = {});

  std::atomic<bool> stop_test{false};
  std::filesystem::path csv_file;
  void set_test_case_table(TestCaseTableView* table);
  TestCaseTableView* test_case_table() const { return test_case_table_; }

  const Json& config() const { return config_; }
  int number_of_dut() const { return number_of_dut_; }
  // The records of the last run (empty before one).
  std::vector<Json> last_results() const;
  // The DUT status of the last run.
  const DutStatus& dut_status() const { return dut_status_; }
  std::shared_ptr<Network> network() const { return rdm_.network(); }
  void set_network(std::shared_ptr<Network> network) { rdm_.set_network(std::move(network)); }

  // Step dispatch, exposed for the panels' and tests' use.
  Json run_test_step(const std::string& step_name, const Json& parameters);
  bool has_step(const std::string& name) const { return methods_.count(name) != 0; }
  // The logged wait of the "delay" step.
  void delay(double seconds);
  bool test_completion();

  PowerSupply* power_supply() { return power_supply_.get(); }
  NI* ni() { return ni_.get(); }
  RdmDmxController& rdm() { return rdm_; }

 protected:
  // Hooks for board jigs (the base does nothing and gives true).
  virtual bool _on_test_failure(int test_number, const std::string& test_name, const DutStatus& results);
  virtual bool _on_step_failure(int test_number, const std::string& step_name, const Json& result);
  virtual bool _teardown_testjig();
  virtual bool _reset_jig_specific_dynamic_values();
  virtual bool _jig_handle_release_handler();
  virtual bool _jig_specific_teardown_method();
  // Stop ended the handle loop: supply off and its port closed.
  virtual bool _on_stop_test();
  // One run (reset, tests, teardown, finalise).
  virtual void _run_test_sequentially();
  // The outputs a safe stop releases besides the supply and the three
  // framework relays (TB1100: DUT power).
  virtual void _release_jig_outputs();

  // Pieces of a run for board jigs' own sequences.
  void _reset_run();
  DutStatus _run_all_tests();
  DutStatus _run_all_steps(int test_number, const Json& steps);
  void _finalise_run();

  // A single current reading (TB1100: finite sampling).
  virtual double read_single_current(int channel);

  // Outputs off and relays released; never raises.
  void safe_stop_outputs();
  // The whole of one board's run, ending safely on a fault.
  void run_one_board();
  // Ends a run that met a fault: DUTs failed with `reason`, results written.
  void abort_run(const std::string& reason);
  // The handle's state; a DAQ failure sets `stop_test` and the fault reason.
  bool jig_handle_status();
  // Every DUT failed with `reason` (DUTs that have a reason keep it).
  void fail_all(const std::string& reason);

  // Number of a step parameter member; raises std::runtime_error naming it.
  static double number_param(const std::optional<Json>& params, const std::string& member);
  static std::optional<double> optional_number(const std::optional<Json>& params, const std::string& member);
  // A parameter taken as a flag (true, or a non-zero number); raises when absent.
  static bool flag_param(const std::optional<Json>& params, const std::string& step);

  void record_running_step_value(int dut_number, const Json& value);
  bool measure(const std::string& what, double value, const std::optional<Json>& params, double tolerance,
               int dut_number = 1);

  Json config_;
  int number_of_dut_ = 1;
  Instruments instruments_;
  std::unique_ptr<PowerSupply> power_supply_;
  std::unique_ptr<NI> ni_;
  RdmDmxController rdm_;
  std::map<std::string, StepFn> methods_;
  TestCaseTableView* test_case_table_ = nullptr;
  std::unique_ptr<GuiTable> test_case_gui_table_;
  std::unique_ptr<DutTestResult> test_results_;
  DutStatus dut_status_;
  std::optional<std::string> running_test_step_;
  bool restart_test_sequence_ = false;
  bool outputs_released_ = false;
  bool run_started_ = false;
  int running_row_ = -1;  // the table row of the test being run
  std::optional<std::string> running_test_key_;  // "{i} {test name}" while it runs
  bool step_not_run_ = false;  // the last step was skipped for an open handle
  // Why the run stops, when it is not the operator's Stop (a DAQ failure).
  std::optional<std::string> fault_reason_;
  std::string start_time_;
  log::Logger logger_;
};

}  // namespace ombrix::testjig
