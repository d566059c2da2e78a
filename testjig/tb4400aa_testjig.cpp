/*
 * Adds jig steps for a single board on a device bus: discovery selects the only device found, and
 * a user-input step asks the operator a yes/no question.
 */
#include "OmbrixLib/device.hpp"
#include "testjig/board_jigs.hpp"

namespace ombrix::testjig {

TB4400aaTestJig::TB4400aaTestJig(Json config, std::shared_ptr<Network> network, Instruments instruments)
    : JigBase(std::move(config), std::move(network), std::move(instruments)) {
  logger_ = log::get("TB4400aaTestJig");
  rdm_.add_steps(methods_);
  methods_["discover_dut"] = [this](const std::optional<Json>&) { return Json(discover_dut()); };
  // Registers the same step under a second name.
  methods_["discovery"] = methods_["discover_dut"];
  methods_["user_input_test"] = [this](const std::optional<Json>& p) {
    std::string question = p && p->is_string() ? p->get<std::string>() : std::string();
    // Without ask_ the answer is no; a missing or non-string parameter asks an empty question.
    bool yes = ask_ ? ask_(question, "Measure Voltage") : false;
    logger_->info("User input result: {}", yes);
    return Json(yes);
  };
}

// Fails when no device or more than one device is found.
bool TB4400aaTestJig::discover_dut() {
  auto found = rdm_.discover();
  if (found.empty()) {
    logger_->error("No fixture connected");
    return false;
  }
  if (found.size() > 1) {
    logger_->error("More than one fixture connected");
    return false;
  }
  rdm_.selected_device = found.front();
  return true;
}

}  // namespace ombrix::testjig
