/*
 * Adds jig steps for a board tested through a supply, a DAQ and a device bus in rdm_. The
 * constructor registers the bus steps, config-driven reset and idle step lists, an LED voltage
 * check and setup of the onboard control card. SupplyAndDaqJig provides the setup and failure
 * handling shared with TB3300TestJig.
 */
#include <fmt/format.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"
#include "testjig/board_jigs.hpp"

namespace ombrix::testjig {

TB2200TestJig::TB2200TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments)
    : SupplyAndDaqJig(std::move(config), std::move(network), std::move(instruments)) {
  logger_ = log::get("TB2200TestJig");
  rdm_.add_steps(methods_);
  for (const char* list : {"reset_state", "idle_state"}) {
    // Runs the top-level config list of the same name as steps; a missing list is treated as an
    // empty array.
    methods_[list] = [this, list](const std::optional<Json>&) {
      DutStatus st = _run_all_steps(0, config_.value(list, Json::array()));
      Json out = Json::object();
      for (const auto& [dut, ok] : st) out[dut] = ok;
      return out;
    };
  }
  if (ni_) {
    methods_["measure_led_voltage"] = [this](const std::optional<Json>& p) {
      double v = ni_->driver().read_voltage(ni_->pin("ni9221", "voltage_ai_v_led"));
      return Json(measure("measure_led_voltage", v, p, ni_->tolerance("ni9221")));
    };
  }
  methods_["discover_onboard_control_card"] = [this](const std::optional<Json>&) {
    return Json(discover_onboard_control_card());
  };
  methods_["configure_onboard_control_card"] = [this](const std::optional<Json>&) {
    // Unless the config sets this flag, the step passes without touching the card.
    if (!config_.value("configure_onboard_control_card", false)) {
      logger_->info("configure_onboard_control_card disable in config");
      return Json(true);
    }
    if (!discover_onboard_control_card()) return Json(false);
    // Writes the settings, then reads the panel type back; only a matching readback passes.
    Device& card = *onboard_control_card_;
    card.unlock();
    card.set_fitting_length(10);
    const int rgbw = static_cast<int>(PanelType::RGBW);
    card.set_panel_type(rgbw);
    if (card.get_panel_type() != rgbw) {
      logger_->error("set_fixture_panel_type failed.");
      return Json(false);
    }
    return Json(true);
  };
}

// Succeeds only when exactly one device is on the bus; that device becomes both the stored card
// and the selected device.
bool TB2200TestJig::discover_onboard_control_card() {
  auto found = rdm_.discover();
  if (found.size() != 1) {
    logger_->error("Unable to find onboard fixture");
    return false;
  }
  onboard_control_card_ = found.front();
  rdm_.selected_device = onboard_control_card_;
  return true;
}

bool SupplyAndDaqJig::test_setup() {
  JigBase::test_setup();
  bool ok = power_supply_ && ni_;
  try {
    ok = ok && power_supply_->setup_power_supply() && ni_->setup_ni();
  } catch (const std::exception& e) {
    logger_->error("{}", e.what());
    ok = false;
  }
  if (!ok) logger_->error("Test setup failed");
  return ok;
}

// A test failure finishes the run through test_completion and returns its result.
bool SupplyAndDaqJig::_on_test_failure(int, const std::string&, const DutStatus&) { return test_completion(); }

bool SupplyAndDaqJig::_on_step_failure(int, const std::string&, const Json&) {
  // A failing board is not tested further: the run ends at once.
  restart_test_sequence_ = true;
  return true;
}

// Switches the supply off if it is enabled; always reports success.
bool SupplyAndDaqJig::_jig_handle_release_handler() {
  if (power_supply_ && power_supply_->enabled()) power_supply_->safe_off();
  return true;
}

}  // namespace ombrix::testjig
