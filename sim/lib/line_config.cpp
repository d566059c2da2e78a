/*
 * Builds LineConfig values for the simulated line. The built-in defaults cycle through a fixed
 * model table and draw fixture UIDs from a seeded generator. line_config_from_json starts from
 * those defaults and overrides only the keys present. It reads the widget and relay keys first,
 * then the fixtures, each merged onto a generated default with the same index, then the faults and
 * timing sections. Values are checked as they are read. load_line_config reads and parses a file
 * and puts the file name into JSON errors.
 */
#include "sim/lib/line_config.hpp"

#include <algorithm>

#include "OmbrixLib/fixture_keys.hpp"
#include "sim/lib/line_timing.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

#ifndef MFR_OMBRIX_ID
// Used unless the build defines it; it fills the bits above the 32-bit device part of each
// generated UID.
#define MFR_OMBRIX_ID 0x7A70
#endif

namespace ombrix::sim {

using nlohmann::json;

std::uint16_t LineConfig::firmware() const {
  // An explicit widget_firmware wins over the default for the widget kind.
  if (widget_firmware) return *widget_firmware;
  return widget == WidgetKind::Mk2 ? 0x0410 : 0x0204;  // 4.16 and 2.4
}

std::array<std::uint8_t, 16> default_pass_phrase_obfuscate() {
  // The simulated firmware holds the key the tool is set up with; without
  // that setting no unlock can succeed, as on a real line.
  return ombrix::FixtureKeys::pass_phrase_obfuscate().value_or(std::array<std::uint8_t, 16>{});
}

namespace {

// One row per built-in model; default_fixtures picks rows in turn.
struct ModelTemplate {
  const char* model;
  std::uint16_t model_id;
  const char* sw_label;
  std::uint32_t sw_version;
  BootLoaderKind boot;
};

const ModelTemplate kModels[] = {
    {"Linear 1200 RGBW", 0x0120, "RQ5031.05.3", 0x05030503, BootLoaderKind::SamC},
    {"Tile T4 RGB", 0x0141, "RQ5021.03.1", 0x05020301, BootLoaderKind::SamC},
    {"Flood H9 RGBWA", 0x0190, "RQ5012.14.0", 0x05011400, BootLoaderKind::SamC},
    {"Strip R8 White", 0x0108, "RQ5022.02.7", 0x05020207, BootLoaderKind::Dmx},
};

// Model ids other than 0x0108 and 0x0190, including 0x0120 and 0x0141, get the RGBW list.
std::vector<PersonalityDesc> default_personalities(std::uint16_t model_id) {
  std::vector<PersonalityDesc> p;
  if (model_id == 0x0108) {
    p.push_back({"Dimmer 8 bit", {"Intensity"}});
    p.push_back({"Dimmer 16 bit", {"Intensity", "Intensity Fine"}});
    return p;
  }
  if (model_id == 0x0190) {
    p.push_back({"RGBWA 8 bit", {"Red", "Green", "Blue", "White", "Amber"}});
    p.push_back({"RGBWA + Dimmer", {"Dimmer", "Red", "Green", "Blue", "White", "Amber"}});
    p.push_back({"Dimmer", {"Dimmer"}});
    return p;
  }
  p.push_back({"RGBW 8 bit", {"Red", "Green", "Blue", "White"}});
  p.push_back({"RGBW 16 bit", {"Red", "Red Fine", "Green", "Green Fine", "Blue", "Blue Fine", "White", "White Fine"}});
  p.push_back({"Dimmer", {"Dimmer"}});
  return p;
}

std::vector<SensorDesc> default_sensors() {
  // The first sensor keeps every SensorDesc default; the second overrides only description, value
  // and swing.
  SensorDesc led;
  SensorDesc drv;
  drv.description = "Driver Temperature";
  drv.value = 4200;
  drv.swing = 150;
  return {led, drv};
}

}  // namespace

std::vector<FixtureDesc> default_fixtures(int count, bool random_uids, std::uint32_t seed) {
  std::vector<FixtureDesc> out;
  // Without random_uids the seed argument is ignored, so every run yields the same UIDs.
  std::mt19937 rng(random_uids ? seed : 0x5EEDu);
  std::vector<std::uint32_t> used;
  for (int i = 0; i < count; ++i) {
    // Models repeat every four fixtures: fixture 5 is a "Tile T4 RGB".
    const auto& m = kModels[i % 4];
    FixtureDesc f;
    std::uint32_t dev;
    // Draws again until the device part is unused; an all-ones draw is turned into 0.
    do {
      dev = rng();
      if (dev == 0xFFFFFFFFu) dev = 0;
    } while (std::find(used.begin(), used.end(), dev) != used.end());
    used.push_back(dev);
    // The manufacturer id sits above bit 32 and the drawn device number fills the low 32 bits.
    f.uid = uid_from_u64((std::uint64_t{MFR_OMBRIX_ID} << 32) | dev);
    f.model = m.model;
    f.model_id = m.model_id;
    f.software_version_label = m.sw_label;
    f.software_version = m.sw_version;
    f.boot_loader = m.boot;
    f.personalities = default_personalities(m.model_id);
    // The multiplication and modulo bind before the +: fixture 0 gets 1, fixture 1 gets 9, fixture
    // 63 gets 505, and fixture 64 gets 1 + 512 % 505 = 8.
    f.start_address = static_cast<std::uint16_t>(1 + 8 * i % 505);
    f.sensors = default_sensors();
    f.device_label = "";
    out.push_back(std::move(f));
  }
  return out;
}

// Uses the configured key and a fixed UID seed, with count fixtures.
LineConfig default_line_config(int count) {
  LineConfig c;
  c.pass_phrase_obfuscate = default_pass_phrase_obfuscate();
  c.fixtures = default_fixtures(count, false, 0);
  return c;
}

namespace {

std::uint64_t num(const json& v) {
  // Base 0 lets strings be written as "0x120" (hexadecimal) as well as in decimal.
  if (v.is_string()) return std::stoull(v.get<std::string>(), nullptr, 0);
  return v.get<std::uint64_t>();
}

Uid uid_of(const json& v) {
  // Throws with the offending text when uid_from_text gives nothing.
  auto u = uid_from_text(v.get<std::string>());
  if (!u) throw std::runtime_error("bad UID '" + v.get<std::string>() + "' (twelve hexadecimal digits expected)");
  return *u;
}

Bytes hex_of(const std::string& s) {
  Bytes b;
  std::string digits;
  // Characters that are not hex digits are skipped: "0A-1b" becomes the bytes 0x0A and 0x1B.
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) throw std::runtime_error("odd number of hexadecimal digits in '" + s + "'");
  for (std::size_t i = 0; i < digits.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return b;
}

std::uint16_t version_of(const json& v) {
  if (v.is_number()) return static_cast<std::uint16_t>(v.get<int>());
  auto s = v.get<std::string>();
  auto dot = s.find('.');
  if (dot == std::string::npos) throw std::runtime_error("widget firmware '" + s + "' is not MAJOR.MINOR");
  // "4.16" gives (4 << 8) | 16 = 0x0410; a JSON number is taken as the raw 16-bit value.
  return static_cast<std::uint16_t>((std::stoi(s.substr(0, dot)) << 8) | std::stoi(s.substr(dot + 1)));
}

FixtureDesc fixture_from_json(const json& j, const FixtureDesc& base) {
  // Only keys present override the base; "personalities" and "sensors" replace those lists whole.
  FixtureDesc f = base;
  if (j.contains("uid")) f.uid = uid_of(j["uid"]);
  if (j.contains("model")) f.model = j["model"].get<std::string>();
  if (j.contains("model_id")) f.model_id = static_cast<std::uint16_t>(num(j["model_id"]));
  if (j.contains("product_category")) f.product_category = static_cast<std::uint16_t>(num(j["product_category"]));
  if (j.contains("manufacturer")) f.manufacturer = j["manufacturer"].get<std::string>();
  if (j.contains("device_label")) f.device_label = j["device_label"].get<std::string>();
  if (j.contains("software_version")) f.software_version = static_cast<std::uint32_t>(num(j["software_version"]));
  if (j.contains("software_version_label")) f.software_version_label = j["software_version_label"].get<std::string>();
  if (j.contains("boot_version_id")) f.boot_version_id = static_cast<std::uint32_t>(num(j["boot_version_id"]));
  if (j.contains("boot_version_label")) f.boot_version_label = j["boot_version_label"].get<std::string>();
  if (j.contains("boot_loader")) {
    auto k = j["boot_loader"].get<std::string>();
    // "rdm" is taken as another name for SamC.
    if (k == "samc" || k == "rdm") f.boot_loader = BootLoaderKind::SamC;
    else if (k == "dmx") f.boot_loader = BootLoaderKind::Dmx;
    else throw std::runtime_error("boot_loader '" + k + "' is neither \"samc\" nor \"dmx\"");
  }
  if (j.contains("personalities")) {
    f.personalities.clear();
    for (const auto& p : j["personalities"]) {
      PersonalityDesc ps;
      ps.description = p.value("description", "");
      if (p.contains("slots")) ps.slots = p["slots"].get<std::vector<std::string>>();
      else ps.slots.assign(p.value("footprint", 1), "Slot");
      f.personalities.push_back(ps);
    }
  }
  if (j.contains("personality")) f.personality = static_cast<std::uint8_t>(num(j["personality"]));
  if (j.contains("start_address")) f.start_address = static_cast<std::uint16_t>(num(j["start_address"]));
  if (j.contains("sensors")) {
    f.sensors.clear();
    for (const auto& s : j["sensors"]) {
      SensorDesc ss;
      // Each missing key keeps the SensorDesc default.
      ss.type = s.value("type", ss.type);
      ss.unit = s.value("unit", ss.unit);
      ss.prefix = s.value("prefix", ss.prefix);
      ss.range_min = s.value("range_min", ss.range_min);
      ss.range_max = s.value("range_max", ss.range_max);
      ss.normal_min = s.value("normal_min", ss.normal_min);
      ss.normal_max = s.value("normal_max", ss.normal_max);
      ss.recorded_support = s.value("recorded_support", ss.recorded_support);
      ss.description = s.value("description", ss.description);
      ss.value = s.value("value", ss.value);
      ss.swing = s.value("swing", ss.swing);
      f.sensors.push_back(ss);
    }
  }
  if (j.contains("factory_key")) f.factory_key = static_cast<std::uint32_t>(num(j["factory_key"]));
  if (j.contains("cpu_id")) f.cpu_id = hex_of(j["cpu_id"].get<std::string>());
  if (j.contains("panel_type")) f.panel_type = static_cast<std::uint8_t>(num(j["panel_type"]));
  if (j.contains("fitting_length")) f.fitting_length = static_cast<std::uint8_t>(num(j["fitting_length"]));
  if (j.contains("wow_id")) f.wow_id = j["wow_id"].get<std::string>();
  if (j.contains("fan")) f.fan = static_cast<std::uint8_t>(num(j["fan"]));
  if (j.contains("in_boot_loader")) f.in_boot_loader = j["in_boot_loader"].get<bool>();
  if (j.contains("power_loss_at")) {
    f.power_loss_at = j["power_loss_at"].get<double>();
    if (!(f.power_loss_at >= 0 && f.power_loss_at < 1))
      throw std::runtime_error("power_loss_at must be a share of the image from 0 to below 1");
  }
  // Negative counts become 0.
  if (j.contains("verify_failures")) f.verify_failures = std::max(0, j["verify_failures"].get<int>());
  if (j.contains("channel_scale_channels")) {
    auto n = num(j["channel_scale_channels"]);
    if (n < 1 || n > 5) throw std::runtime_error("fixture " + uid_text(f.uid) + ": channel_scale_channels lies between 1 and 5");
    f.channel_scale_channels = static_cast<std::uint8_t>(n);
  }
  if (j.contains("turnaround_us")) {
    // The microseconds become seconds, and the 1e-9 slack keeps a value such as 176 from failing
    // on rounding.
    f.turnaround_s = j["turnaround_us"].get<double>() * 1e-6;
    if (*f.turnaround_s < line::TURNAROUND_MIN_S - 1e-9 || *f.turnaround_s > line::TURNAROUND_MAX_S + 1e-9)
      throw std::runtime_error("fixture " + uid_text(f.uid) + ": turnaround_us lies between 176 and 2000");
  }
  // Checked last, against the final list, and also when neither key was given, so a base
  // personality that doesn't fit the new list throws too.
  if (f.personality < 1 || f.personality > f.personalities.size())
    throw std::runtime_error("fixture " + uid_text(f.uid) + ": personality out of range");
  return f;
}

}  // namespace

// Only keys present change a field; the checks run afterwards on the final values.
void apply_faults(FaultSettings& f, const json& j) {
  f.drop_rate = j.value("drop_rate", f.drop_rate);
  f.garble_rate = j.value("garble_rate", f.garble_rate);
  f.slow_rate = j.value("slow_rate", f.slow_rate);
  f.slow_delay_s = j.value("slow_delay_s", f.slow_delay_s);
  f.duplicate_uids = j.value("duplicate_uids", f.duplicate_uids);
  if (j.contains("no_mute_uid")) f.no_mute_uid = uid_of(j["no_mute_uid"]);
  f.quit_fixture = j.value("quit_fixture", f.quit_fixture);
  f.quit_after_sets = j.value("quit_after_sets", f.quit_after_sets);
  f.quit_after_gets = j.value("quit_after_gets", f.quit_after_gets);
  if (f.quit_after_gets < 0) throw std::runtime_error("quit_after_gets is not negative");
  if (f.quit_fixture < 0 || f.quit_after_sets < 0) throw std::runtime_error("quit_fixture and quit_after_sets are not negative");
  f.broken_relay = j.value("broken_relay", f.broken_relay);
  if (f.broken_relay < 0) throw std::runtime_error("broken_relay is a place in the chain, 1 for the nearest fixture");
  f.unplug_after_s = j.value("unplug_after_s", f.unplug_after_s);
  f.unplug_for_s = j.value("unplug_for_s", f.unplug_for_s);
  f.unplug_every_s = j.value("unplug_every_s", f.unplug_every_s);
  f.seed = j.value("seed", f.seed);
  // Each of the three rates must lie from 0 to 1.
  for (double r : {f.drop_rate, f.garble_rate, f.slow_rate})
    if (r < 0 || r > 1) throw std::runtime_error("fault rates lie between 0 and 1");
}

void check_timing(const TimingSettings& t) {
  // The limits are in seconds: 0.255 is 255 ms.
  if (t.usb_latency_s < 0 || t.usb_latency_s > 0.255)
    throw std::runtime_error("the USB latency lies between 0 and 255 ms");
  // The 1e-9 slack absorbs rounding from the conversion of microseconds; the least value must not
  // exceed the most.
  if (t.turnaround_min_s < line::TURNAROUND_MIN_S - 1e-9 || t.turnaround_max_s > line::TURNAROUND_MAX_S + 1e-9 ||
      t.turnaround_min_s > t.turnaround_max_s)
    throw std::runtime_error("fixtures turn around within 176 to 2000 us, the least first");
}

void apply_timing(TimingSettings& t, const json& j) {
  if (j.contains("mode")) {
    auto m = j["mode"].get<std::string>();
    if (m == "real") t.mode = TimingMode::Real;
    else if (m == "instant") t.mode = TimingMode::Instant;
    else throw std::runtime_error("timing mode '" + m + "' is neither \"real\" nor \"instant\"");
  }
  // Milliseconds become seconds: 16 gives 0.016.
  if (j.contains("usb_latency_ms")) t.usb_latency_s = j["usb_latency_ms"].get<double>() * 1e-3;
  if (j.contains("turnaround_us")) {
    const auto& v = j["turnaround_us"];
    if (v.is_array() && v.size() == 2) {
      t.turnaround_min_s = v[0].get<double>() * 1e-6;
      t.turnaround_max_s = v[1].get<double>() * 1e-6;
    } else if (v.is_number()) {
      // A single number fixes both bounds: 500 gives 0.0005 s for each.
      t.turnaround_min_s = t.turnaround_max_s = v.get<double>() * 1e-6;
    } else {
      throw std::runtime_error("turnaround_us is one number or [least, most]");
    }
  }
  // Runs even when no key is present, so the whole resulting timing is validated.
  check_timing(t);
}

LineConfig line_config_from_json(const json& j) {
  // Starts with the default key and no fixtures, so the fixtures come only from the branches
  // below.
  LineConfig c = default_line_config(0);
  if (j.contains("widget")) {
    auto w = j["widget"].get<std::string>();
    if (w == "pro") c.widget = WidgetKind::Pro;
    else if (w == "mk2") c.widget = WidgetKind::Mk2;
    else throw std::runtime_error("widget '" + w + "' is neither \"pro\" nor \"mk2\"");
  }
  if (j.contains("widget_firmware")) c.widget_firmware = version_of(j["widget_firmware"]);
  if (j.contains("flashed_firmware")) c.flashed_firmware = version_of(j["flashed_firmware"]);
  if (j.contains("widget_serial")) c.widget_serial = static_cast<std::uint32_t>(num(j["widget_serial"]));
  c.relays_closed = j.value("relays_closed", c.relays_closed);
  c.auto_address_relays = j.value("auto_address_relays", c.auto_address_relays);
  c.comms_relay_gates = j.value("comms_relay_gates", c.comms_relay_gates);
  c.reboot_s = j.value("reboot_s", c.reboot_s);
  c.boot_loader_start_s = j.value("boot_loader_start_s", c.boot_loader_start_s);
  if (j.contains("pass_phrase_obfuscate")) {
    auto b = hex_of(j["pass_phrase_obfuscate"].get<std::string>());
    // Exactly 16 bytes are required after separators are dropped.
    if (b.size() != 16) throw std::runtime_error("pass_phrase_obfuscate needs 16 bytes");
    std::copy(b.begin(), b.end(), c.pass_phrase_obfuscate.begin());
  }
  if (j.contains("erase_flag")) c.erase_flag = static_cast<std::uint8_t>(num(j["erase_flag"]));
  // count applies only when no "fixtures" list is given.
  int count = j.value("count", 8);
  bool random_uids = j.value("random_uids", false);
  if (j.contains("fixtures")) {
    // The defaults are sized to the list; the seed, 1 if absent, matters only with random_uids.
    auto defaults = default_fixtures(static_cast<int>(j["fixtures"].size()), random_uids, j.value("seed", 1u));
    std::size_t i = 0;
    // The i-th entry is merged onto the i-th generated default.
    for (const auto& fj : j["fixtures"]) c.fixtures.push_back(fixture_from_json(fj, defaults[i++]));
  } else {
    c.fixtures = default_fixtures(count, random_uids, j.value("seed", 1u));
  }
  if (j.contains("faults")) apply_faults(c.faults, j["faults"]);
  if (j.contains("timing")) apply_timing(c.timing, j["timing"]);
  return c;
}

LineConfig load_line_config(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read line file '" + file.string() + "'");
  json j;
  try {
    in >> j;
  } catch (const json::exception& e) {
    throw std::runtime_error("line file '" + file.string() + "' is not valid JSON: " + e.what());
  }
  try {
    // Type errors in the JSON get the file name added; runtime_error from the checks passes
    // through unchanged.
    return line_config_from_json(j);
  } catch (const json::exception& e) {
    throw std::runtime_error("line file '" + file.string() + "': " + e.what());
  }
}

}  // namespace ombrix::sim
