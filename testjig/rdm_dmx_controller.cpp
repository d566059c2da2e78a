/*
 * Provides the RDM and DMX step functions that a test jig runs against fixtures reached through a
 * network interface. discover() refreshes connected_devices from the network. Most steps act on
 * selected_device through selected(), which throws when no fixture is selected, while the
 * DMX-sending steps use the network directly. add_steps registers each step as a lambda capturing
 * `this`, so the controller must outlive the map's use. Each lambda takes the step's optional JSON
 * parameter, throws std::runtime_error when that parameter is missing or wrongly shaped, and
 * returns Json true or false for pass or fail, logging expected and actual values on failure.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network.hpp"
#include "testjig/jig_base.hpp"

namespace ombrix::testjig {

namespace {

int int_param(const std::optional<Json>& p, const char* step) {
  if (!p || !p->is_number()) throw std::runtime_error(fmt::format("'{}' needs a number", step));
  // Reads the value as a double and truncates toward zero, so 2.9 gives 2.
  return static_cast<int>(p->get<double>());
}

std::string text_param(const std::optional<Json>& p, const char* step) {
  if (!p || !p->is_string()) throw std::runtime_error(fmt::format("'{}' needs a text", step));
  return p->get<std::string>();
}

// Returns no bound when the parameter is absent, is not an object, or holds a non-number under
// `member`.
std::optional<double> limit(const std::optional<Json>& p, const char* member) {
  if (!p || !p->is_object() || !p->contains(member) || !(*p)[member].is_number()) return std::nullopt;
  return (*p)[member].get<double>();
}

// Only a boolean or a non-zero number counts as true, so the text "true" gives false.
bool flag_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  return false;
}

// All five colour members are required, in red, green, blue, white, amber order, and the result
// keeps that order.
std::array<int, 5> scaling_of(const std::optional<Json>& p, const char* step) {
  std::array<int, 5> out{};
  const char* names[] = {"red", "green", "blue", "white", "amber"};
  for (int k = 0; k < 5; ++k) {
    if (!p || !p->is_object() || !p->contains(names[k]) || !(*p)[names[k]].is_number())
      throw std::runtime_error(fmt::format("'{}' needs '{}'", step, names[k]));
    out[k] = (*p)[names[k]].get<int>();
  }
  return out;
}

}  // namespace

RdmDmxController::RdmDmxController(std::shared_ptr<Network> network)
    : network_(std::move(network)), logger_(log::get("RdmDmxController")) {}

Device& RdmDmxController::selected() {
  if (!selected_device) throw std::runtime_error("No fixture selected for the RDM step");
  return *selected_device;
}

std::vector<std::shared_ptr<Device>> RdmDmxController::discover() {
  if (!network_) throw std::runtime_error("No interface selected for the test jig");
  // Discovery runs first so that get_devices returns the fixtures just found, and the member list
  // is overwritten on each call.
  network_->perform_discovery();
  connected_devices = network_->get_devices();
  logger_->info("Number of Connected fixtures {}.", connected_devices.size());
  return connected_devices;
}

std::optional<int> RdmDmxController::monitor_reading(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2) return std::nullopt;
  // Uses the second byte only and reads its decimal digits as hex, so a byte of 25 gives 0x25 = 37
  // and a byte of 10 gives 16.
  return std::stoi(std::to_string(data[1]), nullptr, 16);
}

void RdmDmxController::add_steps(std::map<std::string, StepFn>& m) {
  m["discovery"] = [this](const std::optional<Json>&) {
    if (discover().empty()) {
      logger_->error("No fixture connected");
      return Json(false);
    }
    return Json(true);
  };
  m["unlock"] = [this](const std::optional<Json>&) { return Json(selected().unlock()); };
  m["set_fitting_length"] = [this](const std::optional<Json>& p) {
    return Json(selected().set_fitting_length(int_param(p, "set_fitting_length")));
  };
  m["get_fitting_length"] = [this](const std::optional<Json>& p) {
    int want = int_param(p, "get_fitting_length");
    auto got = selected().get_fitting_length();
    // `got` is an optional, so an empty reading compares unequal to any `want` and fails, logged
    // as "None".
    if (got != want) {
      logger_->error("Fixture length expected {} got {}", want, got ? std::to_string(*got) : "None");
      return Json(false);
    }
    return Json(true);
  };
  m["set_panel_type"] = [this](const std::optional<Json>& p) {
    return Json(selected().set_panel_type(get_panel_number(text_param(p, "set_panel_type"))));
  };
  m["get_panel_type"] = [this](const std::optional<Json>& p) {
    int want = get_panel_number(text_param(p, "get_panel_type"));
    auto got = selected().get_panel_type();
    if (got != want) {
      logger_->error("expected_panel_type_number {} got {}", want, got ? std::to_string(*got) : "None");
      return Json(false);
    }
    return Json(true);
  };
  m["set_scaling"] = [this](const std::optional<Json>& p) {
    auto s = scaling_of(p, "set_scaling");
    return Json(selected().set_channel_scale(s[0], s[1], s[2], s[3], s[4]));
  };
  m["get_scaling"] = [this](const std::optional<Json>& p) {
    auto s = scaling_of(p, "get_scaling");
    // Both sides become vectors, so an empty reading gives an empty `have` and always differs from
    // the five expected values.
    std::vector<int> want(s.begin(), s.end());
    auto got = selected().get_channel_scale();
    std::vector<int> have;
    if (got) have.assign(got->begin(), got->end());
    if (have != want) {
      logger_->error("expected_scaling_value {} got {}", want, have);
      return Json(false);
    }
    return Json(true);
  };
  m["set_power_limit"] = [this](const std::optional<Json>& p) {
    return Json(selected().set_power_limit(int_param(p, "set_power_limit")));
  };
  m["get_power_limit"] = [this](const std::optional<Json>& p) {
    int want = int_param(p, "get_power_limit");
    auto got = selected().get_power_limit();
    if (got != want) {
      logger_->error("expected_power_limit {} got {}", want, got ? std::to_string(*got) : "None");
      return Json(false);
    }
    return Json(true);
  };
  m["read_ntc"] = [this](const std::optional<Json>& p) {
    Device& d = selected();
    d.get_sensors_definition();
    auto sensors = d.get_sensors_value();
    if (sensors.empty()) {
      logger_->error("No sensor data found: {}", Json(sensors).dump());
      return Json(false);
    }
    bool ok = true;
    // The loop runs through every sensor so that each bad one is logged. Because
    // validate_return_values sits left of `&& ok`, it still runs for later sensors after an
    // earlier failure.
    for (const auto& s : sensors) {
      if (!s.contains("curr_val") || !s["curr_val"].is_number()) {
        logger_->error("No NTC data found: {}", s.dump());
        ok = false;
        continue;
      }
      ok = validate_return_values(limit(p, "minimum"), s["curr_val"].get<double>(), limit(p, "maximum")) && ok;
    }
    return Json(ok);
  };
  m["rdm_data_relay"] = [this](const std::optional<Json>& p) {
    if (!p) throw std::runtime_error("'rdm_data_relay' needs a flag");
    bool want = flag_of(*p);
    Device& d = selected();
    // The value is written and then read back, and the step passes only if the fixture reports the
    // same 0 or 1.
    d.set_comms_through_data_relay(Bytes{static_cast<uint8_t>(want ? 1 : 0)});
    int got = d.get_comms_through_data_relay();
    if (got != (want ? 1 : 0)) {
      logger_->error("Data relay set failed.");
      return Json(false);
    }
    logger_->info("Setting data through relay to : '{}',", want);
    return Json(true);
  };
  m["check_voltage_via_rdm"] = [this](const std::optional<Json>& p) {
    auto n = monitor_reading(selected().get_voltage_value());
    if (!n) {
      logger_->error("No voltage reading from the fixture");
      return Json(false);
    }
    // Each count is worth about 0.0719 V, so a reading of 37 gives about 2.66 V.
    double volts = *n * 3.3 * (1000000.0 + 47000.0) / (1023.0 * 47000.0);
    return Json(validate_return_values(limit(p, "minimum"), volts, limit(p, "maximum")));
  };
  m["check_current_via_rdm"] = [this](const std::optional<Json>& p) {
    auto n = monitor_reading(selected().get_current_value());
    if (!n) {
      logger_->error("No current reading from the fixture");
      return Json(false);
    }
    // The 3.3 factors cancel, leaving n / (1023 × 1.55), so a reading of 37 gives about 0.0233 A.
    double amps = *n * 3.3 / (1023.0 * 1.55 * 3.3);
    return Json(validate_return_values(limit(p, "minimum"), amps, limit(p, "maximum")));
  };
  m["set_non_volatile_setting"] = [this](const std::optional<Json>& p) {
    return Json(selected().set_custom_model_description(text_param(p, "set_non_volatile_setting")));
  };
  m["get_non_volatile_setting"] = [this](const std::optional<Json>& p) {
    std::string want = text_param(p, "get_non_volatile_setting");
    std::string got = selected().get_model_description();
    if (got != want) {
      logger_->error("Non volatile setting expected_value: {}, actual: {}", want, got);
      return Json(false);
    }
    return Json(true);
  };
  m["read_non_volatile_settings"] = [this](const std::optional<Json>& p) {
    // A missing parameter reads the label with `fresh` set to false, and the step passes whenever
    // the returned label is non-empty.
    bool fresh = p ? flag_of(*p) : false;
    return Json(!selected().get_device_label(fresh).empty());
  };
  m["set_specific_leds"] = [this](const std::optional<Json>& p) {
    if (!p || !p->is_object() || !p->contains("dmx") || !p->contains("leds") || !(*p)["leds"].is_array())
      throw std::runtime_error("'set_specific_leds' needs 'dmx' and 'leds'");
    // The frame starts all zero, so unlisted slots are sent at 0. Slots are 1-based, and values
    // outside 1..512 are dropped.
    Bytes frame(512, 0);
    // The cast keeps the low 8 bits, so a "dmx" of 256 sends 0.
    auto level = static_cast<uint8_t>((*p)["dmx"].get<int>());
    for (const auto& led : (*p)["leds"]) {
      int slot = led.get<int>();
      if (slot >= 1 && slot <= 512) frame[slot - 1] = level;
    }
    if (!network_) throw std::runtime_error("No interface selected for the test jig");
    network_->dmxSend(frame);
    return Json(true);
  };
  m["dmx_pattern"] = [this](const std::optional<Json>& p) {
    if (!p || !p->is_array()) throw std::runtime_error("'dmx_pattern' needs a list of levels");
    Bytes levels;
    // Each level is cast to 8 bits the same way, so 300 becomes 44.
    for (const auto& v : *p) levels.push_back(static_cast<uint8_t>(v.get<int>()));
    if (!network_) throw std::runtime_error("No interface selected for the test jig");
    network_->dmxSendPattern(levels);
    return Json(true);
  };
  m["set_pot"] = [this](const std::optional<Json>& p) {
    if (!p || !p->is_object()) throw std::runtime_error("'set_pot' needs channel -> value");
    Device& d = selected();
    // Keys are channel numbers in text, parsed with std::stoi, so a non-numeric key throws. The
    // step stops at the first write the fixture refuses.
    for (const auto& [ch, value] : p->items()) {
      if (!d.set_pot_value(std::stoi(ch), value.get<int>())) {
        logger_->error("Setting pot channel {} to {} failed", ch, value.dump());
        return Json(false);
      }
    }
    return Json(true);
  };
  m["read_pot"] = [this](const std::optional<Json>& p) {
    if (!p || !p->is_object()) throw std::runtime_error("'read_pot' needs channel -> value");
    Device& d = selected();
    bool ok = true;
    // Unlike set_pot, every channel is read even after a mismatch, so all differences are logged
    // before the step fails.
    for (const auto& [ch, value] : p->items()) {
      auto got = d.get_pot_value(std::stoi(ch));
      if (got != value.get<int>()) {
        logger_->error("Pot channel {} expected {} got {}", ch, value.dump(), got ? std::to_string(*got) : "None");
        ok = false;
      }
    }
    return Json(ok);
  };
}

}  // namespace ombrix::testjig
