/*
 * Adds test steps for a board jig that has a switchable supply and a data acquisition unit. The
 * constructor registers named step lambdas in methods_, and these call the helpers below for DUT
 * power, PWM power bits, current limits and lamps. A power percentage is passed to the DUT as a
 * 4-bit value on GPIO pins while the DUT is power-cycled; per-DUT currents are then read and
 * judged against limits from config. Each DUT's pass state in dut_status_ decides whether later
 * measurements run for it. At the end of a run one pass or fail lamp is lit per DUT.
 */
#include <fmt/format.h>

#include "OmbrixLib/ni_data_acquisition.hpp"
#include "OmbrixLib/power_supply.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "testjig/board_jigs.hpp"

namespace ombrix::testjig {

namespace {

// Reads a step's on/off parameter: a JSON boolean is used as is, and a number counts as true when
// non-zero (0 gives false, 2 gives true). A missing parameter or any other type throws, naming the
// step.
bool tb1100_flag(const std::optional<Json>& p, const char* step) {
  if (!p) throw std::runtime_error(fmt::format("'{}' needs a flag", step));
  if (p->is_boolean()) return p->get<bool>();
  if (p->is_number()) return p->get<double>() != 0.0;
  throw std::runtime_error(fmt::format("'{}' needs a flag", step));
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

TB1100TestJig::TB1100TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments)
    : JigBase(std::move(config), std::move(network), std::move(instruments)) {
  logger_ = log::get("TB1100TestJig");
  if (power_supply_) {
    // Builds a step for one supply channel. A voltage above limit is logged and the step returns
    // false without touching the supply, so 20 is accepted on the 20V channel but 20.5 is not.
    auto setter = [this](const char* member, double limit, const char* message) {
      return [this, member, limit, message](const std::optional<Json>& p) {
        double v = number_param(p, "voltage");
        double c = number_param(p, "current");
        if (v > limit) {
          logger_->error(fmt::runtime(message), v);
          return Json(false);
        }
        return Json(power_supply_->set_channel(member, power_supply_->channel(member), v, c));
      };
    };
    methods_["set_power_20V"] = setter("channel_20V", 20.0, "Voltage {} > 20V for 20V channel");
    methods_["set_power_5V"] = setter("channel_5V", 5.0, "Voltage {} > 5V for 5V channel");
  }
  // Without the DAQ, none of the steps below are registered.
  if (!ni_) return;
  methods_["turn_on_off_all_pass_fail_led"] = [this](const std::optional<Json>& p) {
    return Json(set_all_lamps(tb1100_flag(p, "turn_on_off_all_pass_fail_led")));
  };
  methods_["turn_jig_on_off"] = [this](const std::optional<Json>& p) {
    bool on = tb1100_flag(p, "turn_jig_on_off");
    logger_->info("Turning {} testjig", on_off(on));
    return Json(ni_->set_output("do_dut_on", on));
  };
  methods_["set_ntc_via_gpio"] = [this](const std::optional<Json>& p) {
    bool on = tb1100_flag(p, "set_ntc_via_gpio");
    logger_->info("Setting NTC GPIO to {} ", on_off(on));
    return Json(ni_->set_output("do_dut_ntc", on));
  };
  // One input reading is shared by all DUTs: it is recorded against each DUT, and the step returns
  // a single verdict for nominal ± tolerance. For example, 24 and 1 give 23 to 25, which is
  // widened again by the ni9221 tolerance.
  methods_["measure_dut_input_voltage"] = [this](const std::optional<Json>& p) {
    double nominal = number_param(p, "voltage");
    double tol = number_param(p, "tolerance");
    double v = ni_->driver().read_voltage(ni_->pin("ni9221", "voltage_vin_dut"));
    for (int n = 1; n <= number_of_dut_; ++n) record_running_step_value(n, v);
    return Json(validate_return_values(nominal - tol, v, nominal + tol, ni_->tolerance("ni9221")));
  };
  methods_["measure_5V_dut_voltage"] = [this](const std::optional<Json>& p) {
    double nominal = number_param(p, "voltage");
    double tol = number_param(p, "tolerance");
    Json out = Json::object();
    // DUTs that have already failed are marked false and not measured; the others read their own
    // pin, e.g. voltage_5v_dut2 for DUT 2.
    for (int n = 1; n <= number_of_dut_; ++n) {
      const auto& [dut, passing] = dut_status_[n - 1];
      if (!passing) {
        out[dut] = false;
        continue;
      }
      double v = ni_->driver().read_voltage(ni_->pin("ni9221", fmt::format("voltage_5v_dut{}", n)));
      record_running_step_value(n, v);
      out[dut] = validate_return_values(nominal - tol, v, nominal + tol, ni_->tolerance("ni9221"));
    }
    return out;
  };
  methods_["measure_current_after_setting_power"] = [this](const std::optional<Json>& p) {
    // The power percentage must be a number; a fractional value is truncated, so 49.9 is used as
    // 49.
    if (!p || !p->is_number()) throw std::runtime_error("'measure_current_after_setting_power' needs a power");
    return measure_current_after_setting_power(static_cast<int>(p->get<double>()));
  };
  methods_["measure_current_after_setting_ntc"] = [this](const std::optional<Json>& p) {
    DutStatus st = judge_currents(ni_->driver().read_current_in_parallel(8), optional_number(p, "minimum"),
                                  optional_number(p, "maximum"));
    Json out = Json::object();
    for (const auto& [dut, ok] : st) out[dut] = ok;
    return out;
  };
  // At 100 the step passes without setting power or reading currents.
  methods_["measure_current_for_gui_power"] = [this](const std::optional<Json>&) {
    if (power_percentage_ == 100) {
      logger_->info("Power is already set to 100% on previous test");
      return Json(true);
    }
    return measure_current_after_setting_power(power_percentage_);
  };
}

// Looks up limits under current_map_on_power, then the board variant, then the power as a decimal
// string, so power 50 looks for key "50". A missing entry throws, while a missing minimum or
// maximum leaves that side unchecked. If the PWM bits cannot be set, every DUT is reported false
// and no reading is taken.
Json TB1100TestJig::measure_current_after_setting_power(int power) {
  const Json& map = config_.at("current_map_on_power");
  const std::string key = std::to_string(power);
  if (!map.contains(board_variant_) || !map[board_variant_].is_object() || !map[board_variant_].contains(key))
    throw std::runtime_error(
        fmt::format("current_map_on_power: no limits for board '{}' at power '{}'", board_variant_, key));
  const Json& lim = map[board_variant_][key];
  std::optional<double> lo, hi;
  if (lim.contains("minimum")) lo = lim["minimum"].get<double>();
  if (lim.contains("maximum")) hi = lim["maximum"].get<double>();
  Json out = Json::object();
  if (!set_power_via_pwm_bits(power)) {
    for (const auto& [dut, ok] : dut_status_) out[dut] = false;
    return out;
  }
  for (const auto& [dut, ok] : judge_currents(ni_->driver().read_current_in_parallel(8), lo, hi)) out[dut] = ok;
  return out;
}

// Pairs the n-th reading with the n-th DUT. A DUT that has already failed, or whose index is past
// the end of the readings, is reported false and nothing is recorded for it. Every other reading
// is recorded and judged with the ni9227 tolerance.
DutStatus TB1100TestJig::judge_currents(const std::vector<double>& currents, std::optional<double> minimum,
                                        std::optional<double> maximum) {
  DutStatus out;
  double tol = ni_->tolerance("ni9227");
  for (int n = 1; n <= number_of_dut_; ++n) {
    const auto& [dut, passing] = dut_status_[n - 1];
    if (!passing) {
      out.emplace_back(dut, false);
      continue;
    }
    if (static_cast<std::size_t>(n) > currents.size()) {
      logger_->error("No current reading for {}", dut);
      out.emplace_back(dut, false);
      continue;
    }
    double c = currents[n - 1];
    record_running_step_value(n, c);
    out.emplace_back(dut, validate_return_values(minimum, c, maximum, tol));
  }
  return out;
}

double TB1100TestJig::discharge_time() const {
  // Throws unless discharge_time is present and numeric.
  if (!config_.contains("discharge_time") || !config_["discharge_time"].is_number())
    throw std::runtime_error("'discharge_time' not found in config");
  return config_["discharge_time"].get<double>();
}

double TB1100TestJig::read_single_current(int channel) {
  // Waits the driver's settle time before sampling, and throws DaqError when no current module is
  // connected.
  sleep_s(ni_->driver().wait_time_before_measuring);
  AnalogCurrent* module = ni_->driver().current_module();
  if (!module) throw DaqError("No current module connected to read current.");
  return module->read_current_with_finite_sampling(channel, 8);
}

bool TB1100TestJig::set_power_via_pwm_bits(int power) {
  logger_->debug("Setting Power to {}", power);
  // Integer division maps a percentage to a 4-bit value: 70 and 75 both give 7, sent as bits
  // 0,1,1,1 with the 8 bit first. 160 gives 16, which is out of range and rejected.
  int value = power / 10;
  if (value < 0 || value > 0xF) {
    logger_->error("PWM value should be in range of 0 to 10");
    return false;
  }
  Gpio* gpio = ni_->driver().digital_module();
  if (!gpio) throw DaqError("No GPIO module connected");
  const int first = ni_->pin("ni9403", "do_pwm_bit_1");
  const int last = ni_->pin("ni9403", "do_pwm_bit_4");
  auto bits_of = [](int v) { return std::vector<bool>{(v & 8) != 0, (v & 4) != 0, (v & 2) != 0, (v & 1) != 0}; };
  const double discharge = discharge_time();
  const int ch20 = power_supply_->channel("channel_20V");

  // The DUT is switched off and allowed to discharge, the bits are set, the 20V channel is dropped
  // to 0V, the DUT is switched on and the channel raised to 20V, then the bits are held and
  // cleared. Any failed output step returns false at once and skips the remaining steps.
  if (!ni_->set_output("do_dut_on", false)) return false;
  delay(discharge);
  if (!gpio->set_gpio_range_of_pins(first, last, bits_of(value))) return false;
  power_supply_->set_channel("channel_20V", ch20, 0.0, 1.0);
  delay(1);
  if (!ni_->set_output("do_dut_on", true)) return false;
  power_supply_->set_channel("channel_20V", ch20, 20.0, 1.0);
  // The DUT samples the bits some time after power-up; hold them till then.
  delay(value + discharge);
  return gpio->set_gpio_range_of_pins(first, last, bits_of(0));
}

// Drives the pass and fail lamps of four positions, whatever number_of_dut_ is. It stops and
// returns false at the first output that fails, leaving later lamps unchanged.
bool TB1100TestJig::set_all_lamps(bool on) {
  for (const char* kind : {"pass", "fail"}) {
    for (int n = 1; n <= 4; ++n) {
      if (!ni_->set_output(fmt::format("do_dut{}_led_{}", n, kind), on)) return false;
    }
  }
  return true;
}

// Fails when either instrument is absent, or when its setup returns false or throws. It then
// enables the jig, powers the DUT off and turns all lamps off. If the supply is enabled, it sets
// the 20V channel to 0V/1A and the 5V channel to 5V/0.2A. An exception in this part stops the
// outputs and fails setup.
bool TB1100TestJig::test_setup() {
  JigBase::test_setup();
  bool ok = power_supply_ && ni_;
  try {
    ok = ok && power_supply_->setup_power_supply("channel_20V", "channel_5V") && ni_->setup_ni();
  } catch (const std::exception& e) {
    logger_->error("{}", e.what());
    ok = false;
  }
  if (!ok) {
    logger_->error("Test setup failed");
    return false;
  }
  try {
    ni_->set_output("do_jig_enable", true);
    ni_->set_output("do_dut_on", false);
    set_all_lamps(false);
    if (power_supply_->enabled()) {
      power_supply_->set_channel("channel_20V", power_supply_->channel("channel_20V"), 0.0, 1.0);
      power_supply_->set_channel("channel_5V", power_supply_->channel("channel_5V"), 5.0, 0.2);
    }
  } catch (const std::exception& e) {
    logger_->error("Test setup failed: {}", e.what());
    safe_stop_outputs();
    return false;
  }
  // Reached only when every setup step has succeeded.
  outputs_released_ = false;
  return true;
}

bool TB1100TestJig::_reset_jig_specific_dynamic_values() {
  // Every lamp lit at the start of a board: the operator sees a dead one.
  set_all_lamps(true);
  return true;
}

// After the run all lamps go out, then one lamp per DUT (at most four) shows its final pass or
// fail state. The run is finalised and the GUI colours are updated afterwards.
void TB1100TestJig::_run_test_sequentially() {
  _reset_run();
  _run_all_tests();
  set_all_lamps(false);
  for (int n = 1; n <= number_of_dut_ && n <= 4; ++n) {
    bool passed = dut_status_[n - 1].second;
    ni_->set_output(fmt::format("do_dut{}_led_{}", n, passed ? "pass" : "fail"), true);
  }
  _finalise_run();
  test_completion();
  if (test_case_gui_table_) test_case_gui_table_->update_gui_colours(dut_status_);
}

bool TB1100TestJig::_jig_handle_release_handler() { return set_all_lamps(false); }

// Release only powers the DUT off; lamps are handled by _jig_handle_release_handler.
void TB1100TestJig::_release_jig_outputs() {
  if (!ni_) return;
  ni_->set_output("do_dut_on", false);
}

}  // namespace ombrix::testjig
