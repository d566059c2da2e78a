/*
 * Adds jig steps for a board whose control card is reached over a device bus through a data relay,
 * with firmware programmed over UART. The onboard card is told apart from the DUT card by its UID.
 * That UID is found once by toggling the relay and kept in onboard_uid_, and later discoveries use
 * it to sort devices into onboard_card_ and dut_card_. UART configuration and programming come in
 * through instruments_, with backend defaults used when either is absent.
 */
#include <fmt/format.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"
#include "OmbrixLib/programming.hpp"
#include "backend/ombrix_backend.hpp"
#include "testjig/board_jigs.hpp"

namespace ombrix::testjig {

TB3300TestJig::TB3300TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments)
    : SupplyAndDaqJig(std::move(config), std::move(network), std::move(instruments)) {
  logger_ = log::get("TB3300TestJig");
  // The defaults read the UART config from the backend at call time and program the image with a
  // UART programmer.
  if (!instruments_.uart_config)
    instruments_.uart_config = [] { return OmbrixBackend::instance().config_reader().get_uart_config(); };
  if (!instruments_.program_uart) {
    instruments_.program_uart = [](const std::string& port, const Json& settings, const std::string& image) {
      UartProgramming programmer(port, settings);
      return programmer.perform_program(UartOperation::PROGRAM, image);
    };
  }
  rdm_.add_steps(methods_);
  for (const char* list : {"reset_state", "idle_state"}) {
    methods_[list] = [this, list](const std::optional<Json>&) {
      DutStatus st = _run_all_steps(0, config_.value(list, Json::array()));
      Json out = Json::object();
      for (const auto& [dut, ok] : st) out[dut] = ok;
      return out;
    };
  }
  if (ni_) {
    methods_["measure_22v_voltage"] = [this](const std::optional<Json>& p) {
      double v = ni_->driver().read_voltage(ni_->pin("ni9221", "voltage_ai_22v"));
      return Json(measure("measure_22v_voltage", v, p, ni_->tolerance("ni9221")));
    };
    auto output = [this](const char* member, const char* step) {
      return [this, member, step](const std::optional<Json>& p) {
        if (!p) throw std::runtime_error(fmt::format("'{}' needs 0 or 1", step));
        // Unlike the flag helpers, a present parameter of another type, such as a string, switches
        // the output off instead of throwing.
        bool on = p->is_boolean() ? p->get<bool>() : (p->is_number() && p->get<double>() != 0.0);
        return Json(ni_->set_output(member, on));
      };
    };
    methods_["do_program"] = output("do_program", "do_program");
    methods_["do_data_hv"] = output("do_data_hv", "do_data_hv");
    methods_["led_enable"] = output("do_led_enable", "led_enable");
  }
  methods_["install_firmware"] = [this](const std::optional<Json>&) { return Json(install_firmware()); };
  methods_["identify_onboard_control_card"] = [this](const std::optional<Json>&) {
    return Json(identify_onboard_control_card());
  };
  methods_["discovery"] = [this](const std::optional<Json>&) { return Json(tb3300_discovery()); };
  methods_["discover_dut"] = [this](const std::optional<Json>&) { return Json(discover_dut()); };
  // Passes when the onboard card's presence matches the expected flag, so false expects the card
  // to be absent.
  methods_["discover_onboard_fixture"] = [this](const std::optional<Json>& p) {
    bool expected = flag_param(p, "discover_onboard_fixture");
    tb3300_discovery();
    return Json((onboard_card_ != nullptr) == expected);
  };
  methods_["discover_dut_fixture"] = [this](const std::optional<Json>& p) {
    bool expected = flag_param(p, "discover_dut_fixture");
    return Json(discover_dut() == expected);
  };
}

// Clears both cards, then sorts every discovered device. The device matching onboard_uid_ becomes
// the onboard card, and any other becomes dut_card_, with the last one winning when there are
// several. Until the UID is known, every device is treated as the DUT card. Returns true when
// anything was found.
bool TB3300TestJig::tb3300_discovery() {
  onboard_card_.reset();
  dut_card_.reset();
  auto found = rdm_.discover();
  for (const auto& d : found) {
    if (onboard_uid_ && d->get_uid_str() == *onboard_uid_) {
      onboard_card_ = d;
      logger_->info("Onboard control card identified with UID '{}'", d->get_uid_str());
    } else {
      dut_card_ = d;
      logger_->info("DUT control card identified with UID '{}'", d->get_uid_str());
    }
  }
  if (found.empty()) logger_->error("No fixture connected");
  return !found.empty();
}

bool TB3300TestJig::discover_dut() {
  tb3300_discovery();
  if (!dut_card_) {
    logger_->error("DUT control card not found");
    return false;
  }
  rdm_.selected_device = dut_card_;
  return true;
}

// Writes 1 or 0 as a single byte and reads it back; a mismatch fails.
bool TB3300TestJig::set_relay(Device& device, bool on) {
  device.set_comms_through_data_relay(Bytes{static_cast<uint8_t>(on ? 1 : 0)});
  if (device.get_comms_through_data_relay() != (on ? 1 : 0)) {
    logger_->error("Data relay set failed.");
    return false;
  }
  logger_->info("Setting data through relay to : '{}',", on);
  return true;
}

// If several devices answer, the relay is turned off on all of them and exactly one must then be
// visible. With that device's relay off, exactly one device must remain, and its UID is kept as
// dut_uid. With the relay on, exactly two must appear, and the one with the other UID is stored as
// onboard_uid_. Once a UID is stored, later calls return true at once.
bool TB3300TestJig::identify_onboard_control_card() {
  if (onboard_uid_) {
    logger_->info("Onboard control card already detected as {}", *onboard_uid_);
    return true;
  }
  auto found = rdm_.discover();
  if (found.empty()) {
    logger_->error("No fixture identified in test jig");
    return false;
  }
  if (found.size() != 1) {
    logger_->info("More than one fixture identified. Turning off Data through relay on all fixture");
    for (const auto& d : found) set_relay(*d, false);
    found = rdm_.discover();
    if (found.size() != 1) {
      logger_->error("More than one fixture identified. Software could not identify which is onboard control card.");
      return false;
    }
  }
  rdm_.selected_device = found.front();
  if (!set_relay(*rdm_.selected_device, false)) return false;
  found = rdm_.discover();
  if (found.size() != 1) {
    logger_->error("onboard control card not detected.");
    return false;
  }
  const std::string dut_uid = found.front()->get_uid_str();
  logger_->info("dut_fixture_uid: {}", dut_uid);
  if (!set_relay(*rdm_.selected_device, true)) return false;
  found = rdm_.discover();
  if (found.size() != 2) {
    logger_->error("Onboard control card not detected.");
    return false;
  }
  for (const auto& d : found) {
    if (d->get_uid_str() != dut_uid) onboard_uid_ = d->get_uid_str();
  }
  if (!onboard_uid_) {
    logger_->error("Onboard control card not detected.");
    return false;
  }
  logger_->info("onboard_fixture_uid: {}", *onboard_uid_);
  return true;
}

// Fails when programming is not enabled. Otherwise it programs image_file_ over
// programming_com_port_ using the UART config read at call time, and returns the programmer's
// result.
bool TB3300TestJig::install_firmware() {
  if (!programming_enabled_) {
    logger_->error("Any of these not enabled in config. {}. Enable them and restart OmbrixTool",
                   "['binary_file_selector', 'com_port_selector']");
    return false;
  }
  return instruments_.program_uart(programming_com_port_, instruments_.uart_config(), image_file_.string());
}

}  // namespace ombrix::testjig
