/*
 * Implements the test-jig framework: instrument factories with real defaults, the supply and DAQ
 * parts, and `JigBase`, which runs a jig's configured tests. Each part checks its slice of the
 * configuration and registers its steps in the shared name-to-`StepFn` map `methods_`, whose
 * lambdas capture the part. A board run goes `run_tests` (handle polling) → `run_one_board` →
 * `_run_test_sequentially` (`_reset_run`, `_run_all_tests`, `_teardown_testjig`, `_finalise_run`),
 * and `_run_all_tests` → `_run_all_steps` → `run_test_step` → a step. Each step's result is merged
 * into the shared cumulative `dut_status_`, and progress is mirrored into the table and the result
 * records. An exception ends the run through `abort_run`, which fails every DUT, makes the outputs
 * safe and still writes the records; a `ForcedStop` is then rethrown to the caller.
 */
#include "testjig/jig_base.hpp"

#include <cmath>

#include <fmt/format.h>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"
#include "OmbrixLib/power_supply.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix::testjig {

namespace {

// Recorded as the failure reason when Stop ends a run, and used wherever no DAQ `fault_reason_` is
// set.
constexpr const char* kStopReason = "Stop button pressed";

// Null, an empty string, an empty array and an empty object all mean "no parameters";
// `run_test_step` then calls the step with `std::nullopt`. A `0` or `false` is not empty.
bool is_empty_param(const Json& p) {
  return p.is_null() || (p.is_string() && p.get<std::string>().empty()) || (p.is_array() && p.empty()) ||
         (p.is_object() && p.empty());
}

// Booleans are taken as they are, numbers when non-zero and strings when non-empty, so `0` gives
// false but `"0"` gives true. Arrays and objects count when they are non-empty.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get<std::string>().empty();
  return !is_empty_param(v);
}

// A step result the framework can merge: a flag, or a map DUT -> flag.
bool valid_step_result(const Json& r) {
  // An empty object also passes, since it has no non-boolean member; the merge in `_run_all_steps`
  // then leaves every DUT unchanged.
  if (r.is_boolean()) return true;
  if (!r.is_object()) return false;
  for (const auto& [k, v] : r.items()) {
    (void)k;
    if (!v.is_boolean()) return false;
  }
  return true;
}

// Holds off a forced stop of the worker while the jig puts its outputs into a
// safe state and writes its rows: that work must not be cut by the stop that
// asked for it.
class SafeStopHold {
 public:
  // `current_stop_state()` may give nothing, for example when no stop state exists for this
  // thread; then nothing is held or released.
  SafeStopHold() : state_(current_stop_state()) {
    if (state_) state_->hold();
  }
  ~SafeStopHold() {
    if (state_) state_->release();
  }
  // Copying is disabled so that each hold is matched by exactly one release.
  SafeStopHold(const SafeStopHold&) = delete;
  SafeStopHold& operator=(const SafeStopHold&) = delete;

 private:
  std::shared_ptr<StopState> state_;
};

std::string now_text() { return format_test_time(std::chrono::system_clock::now()); }

// Keeps only the text after the first ", " of the formatted time, or the whole text when there is
// none; it is used for the "Finishing test" log line.
std::string clock_text() {
  std::string t = now_text();
  auto pos = t.find(", ");
  return pos == std::string::npos ? t : t.substr(pos + 2);
}

}  // namespace

// ---------------------------------------------------------------- Instruments

Instruments Instruments::with_defaults() const {
  Instruments out = *this;
  // This is recorded before the default is filled in, so the constructor can tell a caller's DAQ
  // factory from the default. Only a default factory lets the configured "daq" name choose the
  // chassis.
  out.daq_injected = static_cast<bool>(make_daq);
  if (!out.make_power_supply)
    out.make_power_supply = [](std::optional<std::string> port) { return std::make_unique<GPD4303S>(port); };
  if (!out.make_daq) out.make_daq = [] { return std::make_unique<NIDAQmx>(open_daq_driver()); };
  // uart_config and program_uart are filled by the jig that programs.
  return out;
}

// ---------------------------------------------------------------- PowerSupply

PowerSupply::PowerSupply(const Json& config, std::unique_ptr<GPD4303S> driver)
    : config_(config), driver_(std::move(driver)), logger_(log::get("PowerSupply")) {
  // A supply without "enabled" is treated as disabled. A missing or non-numeric stable time keeps
  // the 0.3 s default from the header.
  enabled_ = config_.value("enabled", false);
  if (config_.contains("power_output_stable_time") && config_["power_output_stable_time"].is_number())
    stable_time_ = config_["power_output_stable_time"].get<double>();
}

PowerSupply::~PowerSupply() = default;

// Raises std::runtime_error unless the member is an object holding an integer "channel".
int PowerSupply::channel(const std::string& member) const {
  if (!config_.contains(member) || !config_[member].is_object() || !config_[member].contains("channel") ||
      !config_[member]["channel"].is_number_integer())
    throw std::runtime_error(fmt::format("power_supply: '{}' -> 'channel' not found in config", member));
  return config_[member]["channel"].get<int>();
}

bool PowerSupply::setup_power_supply(const std::string& first, const std::string& second) {
  logger_->info("Setting up power supply.");
  if (enabled_) {
    // Either lookup raises when its channel is not configured, before anything is compared.
    if (channel(first) == channel(second)) {
      if (first == "channel_3v3" && second == "channel_48v")
        logger_->error("Power supply uses same channel for 3.3V and 48V. Need two different channels.");
      else
        logger_->error("Power supply uses same channel for '{}' and '{}'. Need two different channels.", first,
                       second);
      return false;
    }
    // A failed driver initialisation returns false and leaves `initialized_` unset. A disabled
    // supply skips the channel check and the initialisation, and still reports success.
    if (!driver_->initialize()) return false;
    initialized_ = true;
  } else {
    logger_->info("Power supply is not Enabled in config");
  }
  logger_->info("Setting up Power supply complete.");
  return true;
}

// A driver failure raises `JigFault` instead of returning false, so the step cannot be judged as a
// DUT failure and the run is ended through `abort_run`. When the method returns, it returns true.
bool PowerSupply::set_channel(const std::string& what, int ch, double voltage, double current) {
  if (!driver_->set_voltage_current_independent_mode(ch, voltage, current)) {
    std::string reason = fmt::format("Power supply fault: {} {}V {}A on channel {} not confirmed", what, voltage,
                                     current, ch);
    if (driver_->error_pending()) reason += " (supply error pending)";
    throw JigFault(reason);
  }
  sleep_s(stable_time_);
  return true;
}

bool PowerSupply::turn_on() {
  if (!driver_->set_output(true)) {
    std::string reason = "Power supply fault: output did not switch on";
    if (driver_->error_pending()) reason += " (supply error pending)";
    throw JigFault(reason);
  }
  return true;
}

// The port is closed whatever `set_output` reports, and that report is what the step returns. If
// `set_output` throws, the close is not reached.
bool PowerSupply::turn_off() {
  bool ok = driver_->set_output(false);
  driver_->_close();
  return ok;
}

// A disabled supply is left alone. Every exception is logged here rather than thrown, so
// `safe_stop_outputs` goes on to release the relays.
void PowerSupply::safe_off() {
  if (!enabled_) return;
  try {
    if (!driver_->set_output(false)) logger_->error("Switching the supply output off failed");
    driver_->_close();
  } catch (const std::exception& e) {
    logger_->error("Switching the supply output off failed: {}", e.what());
  }
}

// The step lambdas capture `this`. In `JigBase`, `methods_` is declared after `power_supply_` and
// `ni_`, so the map is destroyed before the parts it points into.
void PowerSupply::add_steps(std::map<std::string, StepFn>& methods) {
  methods["turn_on_power_supply"] = [this](const std::optional<Json>&) { return Json(turn_on()); };
  methods["turn_off_power_supply"] = [this](const std::optional<Json>&) { return Json(turn_off()); };
  // Builds one step per channel. Its parameters must be an object with "voltage" and "current".
  // Only the voltage is checked against `limit`: for example, {"voltage": 5, "current": 0.5} on
  // "set_power_3v3" logs the error and returns false, which fails the DUTs without raising. Within
  // the limit, `set_channel` runs and raises `JigFault` if the driver does not confirm.
  auto setter = [this](const char* member, double limit, const char* message) {
    return [this, member, limit, message](const std::optional<Json>& p) {
      if (!p || !p->is_object() || !(*p).contains("voltage") || !(*p).contains("current"))
        throw std::runtime_error(fmt::format("'{}' needs 'voltage' and 'current'", member));
      double v = (*p)["voltage"].get<double>();
      double c = (*p)["current"].get<double>();
      if (v > limit) {
        // `fmt::runtime` is needed because `message` is a runtime string, not a compile-time
        // format string.
        logger_->error(fmt::runtime(message), v);
        return Json(false);
      }
      return Json(set_channel(member, channel(member), v, c));
    };
  };
  methods["set_power_3v3"] = setter("channel_3v3", 3.3, "Voltage {} > 3.3V for 3v3 channel");
  methods["set_power_48v"] = setter("channel_48v", 48.0, "Voltage {} > 48V for 48V channel");
}

// ---------------------------------------------------------------- NI

NI::NI(const Json& ni_config, std::unique_ptr<NIDAQmx> driver)
    : config_(ni_config), driver_(std::move(driver)), logger_(log::get("NI")) {
  // The setting is written into the driver itself. When it is missing or not a number, 0.05 s is
  // used and a warning is logged.
  if (config_.contains("wait_time_before_measuring") && config_["wait_time_before_measuring"].is_number()) {
    driver_->wait_time_before_measuring = config_["wait_time_before_measuring"].get<double>();
    logger_->info("wait_time_before_measuring: {}", driver_->wait_time_before_measuring);
  } else {
    driver_->wait_time_before_measuring = 0.05;
    logger_->warn("wait_time_before_measuring not found in NI config taking default value: {}", 0.05);
  }
}

NI::~NI() = default;

// A `DaqError` while configuring is logged and treated the same as modules missing. Only success
// clears `daq_failed_`, and it leaves `daq_error_` as it was.
bool NI::setup_ni() {
  bool all = false;
  try {
    all = driver_->configure_connected_modules();
  } catch (const DaqError& e) {
    logger_->error("{}", e.what());
  }
  if (!all) {
    logger_->error("Not all NI module present. Have you connected and plugged in correctly?");
    return false;
  }
  daq_failed_ = false;
  logger_->info("Setting up NI complete");
  return true;
}

// Requires an integer member; for example, `pin("ni9403", "do_48v_relay")` reads
// `config_["ni9403"]["do_48v_relay"]`.
int NI::pin(const std::string& module, const std::string& member) const {
  if (!config_.contains(module) || !config_[module].is_object() || !config_[module].contains(member) ||
      !config_[module][member].is_number_integer())
    throw std::runtime_error(fmt::format("ni: '{}' -> '{}' not found in config", module, member));
  return config_[module][member].get<int>();
}

double NI::tolerance(const std::string& module) const {
  if (!config_.contains(module) || !config_[module].is_object() || !config_[module].contains("tolerance") ||
      !config_[module]["tolerance"].is_number())
    throw std::runtime_error(fmt::format("ni: '{}' -> 'tolerance' not found in config", module));
  return config_[module]["tolerance"].get<double>();
}

// Every output lives on the "ni9403" module.
bool NI::set_output(const std::string& member, bool value) { return driver_->set_gpio_pin(pin("ni9403", member), value); }

// Only a `DaqError` is caught. It counts as a released handle and records the failure for
// `JigBase::jig_handle_status` to read. Other exceptions, such as a missing pin member, propagate.
bool NI::jig_handle_status() {
  try {
    return driver_->read_gpio(pin("ni9403", "di_jig_open_close_relay"));
  } catch (const DaqError& e) {
    logger_->error("Ni Disconnected");
    logger_->debug("{}", e.what());
    daq_failed_ = true;
    daq_error_ = e.what();
    return false;
  }
}

void NI::clear_daq_failure() {
  daq_failed_ = false;
  daq_error_.clear();
}

// Each relay step needs a parameter, taken through `truthy`: 1, true or "on" switch the relay on,
// and 0, false or "0.0"... rather, 0 and false switch it off. Because `run_test_step` turns null
// or "" into no parameters, those raise here instead of switching the relay off.
void NI::add_steps(std::map<std::string, StepFn>& methods) {
  auto relay = [this](const char* member, const char* step) {
    return [this, member, step](const std::optional<Json>& p) {
      if (!p) throw std::runtime_error(fmt::format("'{}' needs 0 or 1", step));
      return Json(set_output(member, truthy(*p)));
    };
  };
  methods["set_48v_relay"] = relay("do_48v_relay", "set_48v_relay");
  methods["set_3v3_relay"] = relay("do_3v3_relay", "set_3v3_relay");
  methods["set_jig_relay"] = relay("do_jig_enable", "set_jig_relay");
}

// ---------------------------------------------------------------- JigBase

JigBase::JigBase(Json config, std::shared_ptr<Network> network, Instruments instruments)
    : config_(std::move(config)),
      instruments_(instruments.with_defaults()),
      rdm_(std::move(network)),
      logger_(log::get("JigBase")) {
  // A non-object configuration becomes empty. A missing or non-integer "number_of_dut" becomes 1,
  // and `std::max` raises 0 or negative counts to 1.
  if (!config_.is_object()) config_ = Json::object();
  if (!config_.contains("number_of_dut") || !config_["number_of_dut"].is_number_integer())
    config_["number_of_dut"] = 1;
  number_of_dut_ = std::max(1, config_["number_of_dut"].get<int>());
  dut_status_ = make_dut_status(number_of_dut_);

  if (config_.contains("ni") && config_["ni"].is_object()) {
    std::unique_ptr<NIDAQmx> daq;
    const Json& n = config_["ni"];
    // A factory handed in by the caller wins over the configured "daq" name, which is used only
    // with the default factory.
    if (!instruments_.daq_injected && n.contains("daq") && n["daq"].is_string())
      daq = std::make_unique<NIDAQmx>(open_daq_driver(n["daq"].get<std::string>()));
    else
      daq = instruments_.make_daq();
    ni_ = std::make_unique<NI>(config_["ni"], std::move(daq));
  } else {
    logger_->warn("NI configuration not found in config");
  }
  if (config_.contains("power_supply") && config_["power_supply"].is_object()) {
    const Json& ps = config_["power_supply"];
    std::optional<std::string> port;
    // An empty "com_port" is treated like a missing one, so the driver is given no port.
    if (ps.contains("com_port") && ps["com_port"].is_string() && !ps["com_port"].get<std::string>().empty())
      port = ps["com_port"].get<std::string>();
    power_supply_ = std::make_unique<PowerSupply>(ps, instruments_.make_power_supply(port));
  } else {
    logger_->warn("Power supply configuration not found in config");
  }

  // Runs the configured "test_start" list as test 0, so its steps get no labels and no table
  // cells. The returned map is the shared `dut_status_` after those steps. A missing or empty list
  // simply passes.
  methods_["test_start"] = [this](const std::optional<Json>&) {
    if (!config_.contains("test_start") || !config_["test_start"].is_array() || config_["test_start"].empty())
      return Json(true);
    DutStatus st = _run_all_steps(0, config_["test_start"]);
    Json out = Json::object();
    for (const auto& [dut, ok] : st) out[dut] = ok;
    return out;
  };
  // The "delay" step needs a plain number of seconds, not an object.
  methods_["delay"] = [this](const std::optional<Json>& p) {
    if (!p || !p->is_number()) throw std::runtime_error("'delay' needs a number of seconds");
    delay(p->get<double>());
    return Json(true);
  };
  // Always passes; the parameter is only logged, as text when it is a string and as dumped JSON
  // otherwise.
  methods_["comment"] = [this](const std::optional<Json>& p) {
    logger_->debug("{}", p ? (p->is_string() ? p->get<std::string>() : p->dump()) : std::string());
    return Json(true);
  };
  // These steps exist only with a DAQ. Their pins and tolerances are looked up on every call, so a
  // missing entry raises at step time, and `run_one_board` turns that into `abort_run`.
  if (ni_) {
    methods_["measure_3v3_current"] = [this](const std::optional<Json>& p) {
      double v = read_single_current(ni_->pin("ni9227", "current_ai_i_3v3"));
      return Json(measure("measure_3v3_current", v, p, ni_->tolerance("ni9227")));
    };
    methods_["measure_48v_current"] = [this](const std::optional<Json>& p) {
      double v = read_single_current(ni_->pin("ni9227", "current_ai_i_48v"));
      return Json(measure("measure_48v_current", v, p, ni_->tolerance("ni9227")));
    };
    methods_["measure_3v3_voltage"] = [this](const std::optional<Json>& p) {
      double v = ni_->driver().read_voltage(ni_->pin("ni9221", "voltage_ai_3v3"));
      return Json(measure("measure_3v3_voltage", v, p, ni_->tolerance("ni9221")));
    };
    // Passes when the handle state equals the wanted flag. `run_test_step` has already read the
    // handle as pressed before it dispatches here.
    methods_["check_jig_handle_press"] = [this](const std::optional<Json>& p) {
      bool want = flag_param(p, "check_jig_handle_press");
      return Json(jig_handle_status() == want);
    };
    ni_->add_steps(methods_);
  }
  if (power_supply_) power_supply_->add_steps(methods_);
}

JigBase::~JigBase() = default;

// The view is not owned; the `GuiTable` wrapping it is rebuilt for the current DUT count.
void JigBase::set_test_case_table(TestCaseTableView* table) {
  test_case_table_ = table;
  test_case_gui_table_ = std::make_unique<GuiTable>(table, number_of_dut_);
}

// Rebuilds the `GuiTable` around whatever view was set, which is null when `set_test_case_table`
// was never called.
bool JigBase::test_setup() {
  test_case_gui_table_ = std::make_unique<GuiTable>(test_case_table_, number_of_dut_);
  return true;
}

// Stays empty until `run_tests` has created `test_results_`.
std::vector<Json> JigBase::last_results() const {
  return test_results_ ? test_results_->get_test_results() : std::vector<Json>{};
}

double JigBase::number_param(const std::optional<Json>& params, const std::string& member) {
  if (!params || !params->is_object() || !params->contains(member) || !(*params)[member].is_number())
    throw std::runtime_error(fmt::format("step parameter '{}' missing", member));
  return (*params)[member].get<double>();
}

// Unlike `number_param`, this never raises: a missing or non-numeric member gives nothing, so
// {"minimum": "1"} gives no minimum.
std::optional<double> JigBase::optional_number(const std::optional<Json>& params, const std::string& member) {
  if (!params || !params->is_object() || !params->contains(member) || !(*params)[member].is_number())
    return std::nullopt;
  return (*params)[member].get<double>();
}

bool JigBase::flag_param(const std::optional<Json>& params, const std::string& step) {
  if (!params) throw std::runtime_error(fmt::format("'{}' needs a flag", step));
  return truthy(*params);
}

double JigBase::read_single_current(int channel) { return ni_->driver().read_current(channel); }

// Values are recorded only while a labelled step runs (test number above 0) and once the records
// exist. Integers and non-numbers are stored unchanged.
void JigBase::record_running_step_value(int dut_number, const Json& value) {
  if (!running_test_step_ || !test_results_) return;
  Json v = value;
  // Averaged readings carry binary fractions (0.24040000000000006); a micro-unit is far below any limit.
  if (v.is_number_float()) v = std::round(v.get<double>() * 1e6) / 1e6;
  test_results_->update_result_override(dut_number, *running_test_step_, v);
}

// The reading is logged and recorded for `dut_number` (DUT 1 by default) before it is judged. An
// absent "minimum" or "maximum" is passed on as nothing.
bool JigBase::measure(const std::string& what, double value, const std::optional<Json>& params, double tolerance,
                      int dut_number) {
  logger_->debug("{}: {}", what, value);
  record_running_step_value(dut_number, value);
  return validate_return_values(optional_number(params, "minimum"), value, optional_number(params, "maximum"),
                                tolerance);
}

// Only the first DAQ failure's reason is kept. Setting `stop_test` stops both the step loop and
// the handle loop.
bool JigBase::jig_handle_status() {
  bool pressed = ni_->jig_handle_status();
  if (ni_->daq_failed()) {
    if (!fault_reason_) fault_reason_ = "DAQ failure: " + ni_->daq_error();
    stop_test = true;
  }
  return pressed;
}

void JigBase::delay(double seconds) {
  logger_->info("Waiting for {} seconds", seconds);
  if (!(seconds > 0)) return;
  if (seconds < 1) {
    sleep_s(seconds);
    return;
  }
  double whole = std::floor(seconds);
  for (long t = 1; t <= static_cast<long>(whole); ++t) {
    logger_->info(".... {} second", t);
    sleep_s(1);
  }
  double frac = std::round((seconds - whole) * 1e6) / 1e6;
  if (frac > 0) {
    logger_->info(".... {} second", frac);
    sleep_s(frac);
  }
}

// With a DAQ, the handle is read before every step. A released handle, or a DAQ failure read as
// released, sets the stop and `step_not_run_` and returns false without running the step. An
// unknown step name also returns false, which fails every DUT rather than raising.
Json JigBase::run_test_step(const std::string& step_name, const Json& parameters) {
  if (ni_ && !jig_handle_status()) {
    logger_->info("Jig handle released between the test. Stopping the test.");
    stop_test = true;
    step_not_run_ = true;
    return false;
  }
  auto it = methods_.find(step_name);
  if (it == methods_.end()) {
    logger_->error("Test step '{}' not found", step_name);
    return false;
  }
  if (is_empty_param(parameters)) return it->second(std::nullopt);
  return it->second(parameters);
}

// Every DUT is marked failed. With an empty reason, only the status changes and nothing is written
// to the records.
void JigBase::fail_all(const std::string& reason) {
  for (auto& [dut, ok] : dut_status_) ok = false;
  if (test_results_ && !reason.empty()) test_results_->update_failed_reason(reason, dut_status_);
}

// `test_number` 0 runs the steps unlabelled. Otherwise each step is labelled "{test}.{index}
// {name}", for example "2.3 delay" for the third entry of test 2. Several keys in one entry share
// its index, and non-object entries still count toward `j`.
DutStatus JigBase::_run_all_steps(int test_number, const Json& steps) {
  // Cleared so that `abort_run` does not charge a fault to a step from an earlier list.
  running_test_step_.reset();
  if (!steps.is_array()) return dut_status_;
  int j = 0;
  for (const auto& step : steps) {
    ++j;
    if (!step.is_object()) continue;
    for (const auto& [step_name, params] : step.items()) {
      std::optional<std::string> label;
      if (test_number != 0) {
        label = fmt::format("{}.{} {}", test_number, j, step_name);
        running_test_step_ = label;
        if (test_case_gui_table_)
          test_case_gui_table_->update_cell(test_case_gui_table_->current_row(), GuiTable::RUNNING_STEP_COL, *label);
      }
      // Reset before every step, so only this step's skip is seen.
      step_not_run_ = false;
      Json result = run_test_step(step_name, params);
      if (step_not_run_) {
        // The handle was open: the board was not judged by this step.
        fail_all(fault_reason_.value_or(kStopReason));
        return dut_status_;
      }
      // A result that is not a flag or a map of flags ends this list with every DUT failed.
      if (!valid_step_result(result)) {
        logger_->error("Invalid return type from run_test_step: {}({})", step_name, params.dump());
        fail_all(fmt::format("Invalid return type from run_test_step: {}({})", step_name, params.dump()));
        return dut_status_;
      }
      bool step_failed = false;
      for (auto& [dut, ok] : dut_status_) {
        // A flag applies to every DUT. A map applies per DUT, and a DUT it omits counts as passed:
        // with two DUTs, {"DUT1": false} fails DUT1 and leaves DUT2 as it was. `ok && r` keeps
        // earlier failures.
        bool r = result.is_boolean() ? result.get<bool>() : result.value(dut, true);
        if (!r) step_failed = true;
        ok = ok && r;
      }
      if (label && test_results_) test_results_->update_test_results(*label, dut_status_);
      bool any_failed = false;
      for (const auto& [dut, ok] : dut_status_) any_failed = any_failed || !ok;
      // Runs after every step once any DUT has failed, including DUTs that failed in an earlier
      // step.
      if (any_failed && test_results_)
        test_results_->update_failed_reason(fmt::format("{} failed", label ? *label : step_name), dut_status_);
      // `step_failed` covers this step only. The hook may set `restart_test_sequence_`, which ends
      // this list; `_run_all_tests` then sees the flag before the next test and stops the run.
      if (step_failed && !stop_test) {
        _on_step_failure(test_number, step_name, result);
        if (restart_test_sequence_) {
          fail_all(fmt::format("{} failed", label ? *label : step_name));
          return dut_status_;
        }
      }
      // Checked after every step, because Stop from another thread or a DAQ failure can set it at
      // any time.
      if (stop_test) {
        fail_all(fault_reason_.value_or(kStopReason));
        return dut_status_;
      }
    }
  }
  return dut_status_;
}

// Before any test, the "test_start" step runs as a one-step unlabelled list with null parameters,
// which it receives as nothing. That step runs the configured start list and its map is merged
// again.
DutStatus JigBase::_run_all_tests() {
  test_results_->update_dut_number();
  start_time_ = now_text();
  test_results_->update_test_start_time(start_time_);
  _run_all_steps(0, Json::array({Json::object({{"test_start", nullptr}})}));
  logger_->info("================Starting test=======================");

  // Each array entry is an object whose keys are test names with bodies holding "test_steps". `i`
  // numbers the tests from 1 across all entries.
  const Json tests = config_.value("test_names", Json::array());
  GuiTable* gui = test_case_gui_table_.get();
  int i = 0;
  for (const auto& test : tests) {
    if (!test.is_object()) continue;
    for (const auto& [test_name, body] : test.items()) {
      ++i;
      // Before each test, the current row shows "Testing" for DUTs still passing and "Not tested"
      // for failed ones; this is written even when the checks below end the run.
      if (gui) {
        for (int n = 0; n < number_of_dut_; ++n)
          gui->update_cell(gui->current_row(), GuiTable::FIRST_DUT_COL + n,
                           dut_status_[n].second ? "Testing" : "Not tested");
      }
      // A restart passes an empty reason, so `fail_all` records none, and the flag is cleared for
      // the next run.
      if (stop_test || restart_test_sequence_) {
        fail_all(stop_test ? fault_reason_.value_or(kStopReason) : std::string());
        restart_test_sequence_ = false;
        return dut_status_;
      }
      // When every DUT has failed, the run ends without running the remaining tests.
      bool all_failed = true;
      for (const auto& [dut, ok] : dut_status_) all_failed = all_failed && !ok;
      if (all_failed) {
        logger_->info("All DUTs failed. No need of further testing");
        return dut_status_;
      }
      logger_->info("================running test: '{}' {}================", test_name, now_text());
      if (gui) gui->update_running_test_colour();
      // These let `abort_run` mark this test and its row if an exception leaves `_run_all_steps`.
      running_row_ = gui ? gui->current_row() : 0;
      running_test_key_ = fmt::format("{} {}", i, test_name);
      // A body without "test_steps", or one that is not an object, runs an empty list and returns
      // the status unchanged.
      DutStatus st = _run_all_steps(i, body.is_object() ? body.value("test_steps", Json::array()) : Json::array());
      // `st` is the cumulative status, so a DUT failed in an earlier test also shows as failed for
      // this one and triggers `_on_test_failure` again.
      if (gui) gui->update_test_results(st);
      test_results_->update_test_results(fmt::format("{} {}", i, test_name), st);
      running_test_key_.reset();
      bool some_failed = false;
      for (const auto& [dut, ok] : st) some_failed = some_failed || !ok;
      if (some_failed) _on_test_failure(i, test_name, st);
      logger_->info("================Finishing test: '{}' {}================", test_name, clock_text());
      if (gui) gui->next_row();
    }
  }
  return dut_status_;
}

// `run_started_` tells `abort_run` that the records were already started. The hook runs last,
// after the base state is cleared.
void JigBase::_reset_run() {
  run_started_ = true;
  test_results_->initialize_test_results();
  if (test_case_gui_table_) test_case_gui_table_->reset_table_index();
  dut_status_ = make_dut_status(number_of_dut_);
  restart_test_sequence_ = false;
  running_test_step_.reset();
  _reset_jig_specific_dynamic_values();
}

// Records the finish time and overall result, then appends the CSV rows and logs every record as
// indented JSON.
void JigBase::_finalise_run() {
  test_results_->update_test_finish_time(now_text());
  test_results_->update_overall_test_result_for_all_boards(dut_status_);
  test_results_->write_test_results_to_csv();
  Json all = Json::array();
  for (const auto& r : test_results_->get_test_results()) all.push_back(r);
  logger_->debug("{}", all.dump(4));
  logger_->info("================Finishing test=======================");
  run_started_ = false;
}

// An exception skips both teardown and finalising; `run_one_board` then finalises through
// `abort_run` instead.
void JigBase::_run_test_sequentially() {
  _reset_run();
  _run_all_tests();
  _teardown_testjig();
  _finalise_run();
}

// Requires `test_results_`, which `run_tests` creates before any board run. The hold covers the
// whole function. A run that never started gets fresh records first, so its CSV rows are still
// written.
void JigBase::abort_run(const std::string& reason) {
  SafeStopHold hold;
  logger_->error("Test run stopped: {}", reason);
  if (!run_started_) {
    test_results_->initialize_test_results();
    test_results_->update_dut_number();
    test_results_->update_test_start_time(now_text());
  }
  fail_all(reason);
  // The step and the test it broke off show as failed, not as never reached.
  if (running_test_step_) test_results_->update_test_results(*running_test_step_, dut_status_);
  if (running_test_key_) test_results_->update_test_results(*running_test_key_, dut_status_);
  // `running_row_` is -1 when no test had started, and the table is then left alone. The current
  // row is restored afterwards so the table index stays where the run left it.
  if (test_case_gui_table_ && running_row_ >= 0) {
    // The test that was running shows the failure.
    int saved = test_case_gui_table_->current_row();
    test_case_gui_table_->set_current_row(running_row_);
    test_case_gui_table_->update_test_results(dut_status_);
    test_case_gui_table_->set_current_row(saved);
  }
  safe_stop_outputs();
  _finalise_run();
  // Ends the handle loop at its next check.
  stop_test = true;
}

// Per-run state is cleared here, but `stop_test` is not. A forced stop is finalised and then
// rethrown, while any other exception ends only this run. After a normal run stopped by a DAQ
// fault, the outputs are made safe; a plain Stop leaves that to `_on_stop_test`.
void JigBase::run_one_board() {
  fault_reason_.reset();
  running_row_ = -1;
  running_test_key_.reset();
  running_test_step_.reset();
  run_started_ = false;
  try {
    _run_test_sequentially();
  } catch (const ForcedStop&) {
    abort_run(kStopReason);
    throw;
  } catch (const std::exception& e) {
    abort_run(e.what());
    return;
  }
  if (stop_test && fault_reason_) safe_stop_outputs();
}

// Each output is guarded on its own, so one failure does not keep the others energised. Relays are
// touched only when configured under "ni9403". `outputs_released_` makes the next `run_tests`
// re-enable the handle relay.
void JigBase::safe_stop_outputs() {
  if (power_supply_) power_supply_->safe_off();
  if (ni_) {
    for (const char* member : {"do_48v_relay", "do_3v3_relay", "do_jig_enable"}) {
      try {
        if (ni_->config().contains("ni9403") && ni_->config()["ni9403"].contains(member))
          ni_->set_output(member, false);
      } catch (const std::exception& e) {
        logger_->error("Releasing '{}' failed: {}", member, e.what());
      }
    }
  }
  try {
    _release_jig_outputs();
  } catch (const std::exception& e) {
    logger_->error("Releasing the jig's outputs failed: {}", e.what());
  }
  outputs_released_ = true;
  logger_->info("Supply output off and relays released");
}

// Each call starts fresh records, and a `GuiTable` is made only when none exists. Without a DAQ
// there is no handle, so one board runs immediately and the call returns.
void JigBase::run_tests(std::function<void()> on_test_started, std::function<void()> on_test_ended) {
  test_results_ = std::make_unique<DutTestResult>(config_, csv_file);
  if (!test_case_gui_table_) test_case_gui_table_ = std::make_unique<GuiTable>(test_case_table_, number_of_dut_);
  if (!ni_) {
    run_one_board();
    if (stop_test && power_supply_) safe_stop_outputs();
    return;
  }
  try {
    if (outputs_released_ && !stop_test) {
      // A safe stop released the handle's enable relay: the jig needs it back.
      if (ni_->config().contains("ni9403") && ni_->config()["ni9403"].contains("do_jig_enable")) {
        logger_->info("Enabling jig handle press relay");
        ni_->set_output("do_jig_enable", true);
      }
      outputs_released_ = false;
    }
    bool in_progress = false;
    // Polls every 2 s and acts only on edges: one board run per press, and the release handlers
    // once per release. After a stop is seen, `continue` skips the sleep so the stop is handled at
    // once.
    for (;;) {
      if (stop_test) {
        _on_stop_test();
        return;
      }
      // A DAQ failure reads as released and sets `stop_test`. A run in progress then gets its
      // release handlers before the loop stops.
      bool pressed = jig_handle_status();
      if (pressed && !in_progress) {
        in_progress = true;
        if (on_test_started) on_test_started();
        run_one_board();
        if (on_test_ended) on_test_ended();
      } else if (!pressed && in_progress) {
        _jig_handle_release_handler();
        _jig_specific_teardown_method();
        if (test_case_gui_table_) test_case_gui_table_->reset_table_content();
        in_progress = false;
      }
      if (stop_test) continue;
      sleep_s(2);
    }
  } catch (const ForcedStop&) {
    {
      // Scoped so that the hold is released before the stop is rethrown.
      SafeStopHold hold;
      safe_stop_outputs();
    }
    throw;
  } catch (const std::exception& e) {
    // A fault between runs (the DAQ lost while waiting for the handle).
    logger_->error("Test jig stopped: {}", e.what());
    // The function then returns normally, with `stop_test` set.
    safe_stop_outputs();
    stop_test = true;
  }
}

// Step results are discarded, and any error except a forced stop is logged at debug level and
// skipped, so this always returns true. With a DAQ, a released handle skips each step and sets
// `stop_test`.
bool JigBase::test_completion() {
  const Json steps = config_.value("test_completion", Json::array());
  for (const auto& step : steps) {
    if (!step.is_object()) continue;
    for (const auto& [name, params] : step.items()) {
      try {
        run_test_step(name, params);
      } catch (const ForcedStop&) {
        throw;
      } catch (const std::exception& e) {
        logger_->debug("Error in run_test_step: {}({})---> {}", name, params.dump(), e.what());
      }
    }
  }
  return true;
}

// None of the base code reads the values these hooks return.
bool JigBase::_on_test_failure(int, const std::string&, const DutStatus&) { return true; }
bool JigBase::_on_step_failure(int, const std::string&, const Json&) { return true; }
bool JigBase::_teardown_testjig() { return true; }
bool JigBase::_reset_jig_specific_dynamic_values() { return true; }
bool JigBase::_jig_handle_release_handler() { return true; }
bool JigBase::_jig_specific_teardown_method() { return true; }
void JigBase::_release_jig_outputs() {}

// Called by the handle loop as soon as it sees `stop_test`.
bool JigBase::_on_stop_test() {
  // Stop ends the jig's work: nothing stays powered or switched.
  safe_stop_outputs();
  return true;
}

}  // namespace ombrix::testjig
