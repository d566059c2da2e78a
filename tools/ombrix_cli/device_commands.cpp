#include "tools/ombrix_cli/device_commands.hpp"

#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/utils.hpp"
#include "tools/ombrix_cli/artnet_session.hpp"
#include "tools/ombrix_cli/cli_output.hpp"
#include "tools/ombrix_cli/cli_parse.hpp"
#include "tools/ombrix_cli/cli_session.hpp"

namespace ombrix::cli {

namespace {

using nlohmann::json;

constexpr int DMX_ADDRESS_MIN = 1;
constexpr int DMX_ADDRESS_MAX = 512;
constexpr std::size_t FW_LABEL_AT = 260;
constexpr std::size_t FW_LABEL_LEN = 12;

// The activated interface and one device on it, deactivated at the end.
class FixtureSession {
 public:
  explicit FixtureSession(const Global& g) : g_(g) {}
  ~FixtureSession() {
    device_.reset();
    if (network_) close_artnet(*network_);
  }
  // Opens the interface and makes the device; nothing with the exit code set.
  Device* open(const std::string& uid_text, int& code) {
    auto uid = parse_uid(uid_text);
    if (!uid) {
      code = fail(g_, EXIT_BAD_INPUT, fmt::format("Invalid UID '{}': expected 12 hexadecimal digits", uid_text));
      return nullptr;
    }
    network_ = open_network(g_, factory_, code);
    if (!network_) return nullptr;
    std::string error;
    device_ = std::make_unique<Device>(*uid, &network_->interface());
    if (auto* eth = dynamic_cast<Ethernet*>(&network_->interface())) {
      auto where = route_to(*eth, g_.artnet, *uid, error);
      if (!where) {
        code = fail(g_, EXIT_FAILED, error);
        return nullptr;
      }
      device_->set_node_ip(where->first);
      device_->set_port_address(where->second);
    }
    return device_.get();
  }

 private:
  const Global& g_;
  NetworkFactory factory_;
  std::shared_ptr<Network> network_;
  std::unique_ptr<Device> device_;
};

// Everything the device model reads of one fixture, printed.
int info_of(const Global& g, Device* d, const std::string& uid_text) {
  if (!d->get_basic_info()) return fail(g, EXIT_FAILED, fmt::format("{} does not answer", uid_text));
  json j{{"ok", true}, {"uid", d->get_uid_str()}};
  json& readings = j["readings"] = json::object();
  std::string text = fmt::format("Fixture {}\n", d->get_uid_str());
  // DEVICE_INFO first, then every getter of the catalogue in PID order.
  for (auto& [k, v] : d->attributes().items()) {
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_structured() && v.empty()))
      continue;
    readings[k] = v;
  }
  for (const auto& [pid, name] : PIDInfoGetter::GETTER) {
    auto v = d->call_getter(name);
    if (!v) continue;
    std::string key(name.substr(name.rfind("get_", 0) == 0 ? 4 : 0));
    readings[key] = *v;
  }
  if (readings.contains("wow_id") && readings["wow_id"].is_string() &&
      Device::is_empty_wow_id(readings["wow_id"].get<std::string>()))
    readings["wow_id"] = "Not Set";
  for (auto& [k, v] : readings.items()) {
    std::string shown = v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, json::error_handler_t::replace);
    if (k == "parameters_information") {
      shown.clear();
      for (const auto& rec : v)
        shown += fmt::format("{}0x{:04x} {}", shown.empty() ? "" : ", ", rec.value("pid", 0),
                             rec.value("description", std::string()));
    }
    text += fmt::format("{:<28} {}\n", k + ":", shown);
  }
  print(g, j, text);
  return EXIT_OK;
}

int cmd_info(const Global& g, const std::string& uid_text) {
  FixtureSession s(g);
  int code = EXIT_OK;
  Device* d = s.open(uid_text, code);
  if (!d) return code;
  // The device's reads block on a worker while this thread runs the loop
  // (Art-Net answers come through it).
  return run_blocking([&] { return info_of(g, d, uid_text); });
}

int cmd_set(const Global& g, const std::string& uid_text, const std::string& what,
            const std::function<bool(Device&)>& op, const json& value) {
  FixtureSession s(g);
  int code = EXIT_OK;
  Device* d = s.open(uid_text, code);
  if (!d) return code;
  bool ok = false;
  try {
    ok = run_blocking([&] { return op(*d); });
  } catch (const std::invalid_argument& e) {
    return fail(g, EXIT_BAD_INPUT, e.what());
  }
  if (!ok) return fail(g, EXIT_FAILED, fmt::format("Setting the {} of {} failed", what, d->get_uid_str()));
  print(g, json{{"ok", true}, {"uid", d->get_uid_str()}, {what, value}},
        fmt::format("{} {} set to {}\n", d->get_uid_str(), what, value.is_string() ? value.get<std::string>() : value.dump()));
  return EXIT_OK;
}

std::string version_label_of(const Bytes& image) {
  if (image.size() < FW_LABEL_AT + FW_LABEL_LEN) return {};
  std::string label;
  for (std::size_t i = FW_LABEL_AT; i < FW_LABEL_AT + FW_LABEL_LEN; ++i) {
    auto c = image[i];
    if (c == 0 || c == 0xFF) break;
    label += static_cast<char>(c);
  }
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

int cmd_update(const Global& g, const std::string& uid_text, const std::string& file, const std::string& version,
               bool skip_prep) {
  auto image = IOUtils::read_binary_file(file);
  if (!image || image->empty()) return fail(g, EXIT_BAD_INPUT, fmt::format("Cannot read the firmware file '{}'", file));
  std::string label = version.empty() ? version_label_of(*image) : version;
  if (label.empty()) return fail(g, EXIT_BAD_INPUT, "The firmware file carries no version label; give --version");
  FixtureSession s(g);
  int code = EXIT_OK;
  Device* d = s.open(uid_text, code);
  if (!d) return code;
  if (!run_blocking([&] { return d->_valid_fw_version(label); }))
    return fail(g, EXIT_BAD_INPUT, fmt::format("Firmware {} does not fit {}", label, d->get_uid_str()));
  int last_percent = -1;
  auto progress = [&](const std::string& uid, double share) {
    int percent = static_cast<int>(share * 100);
    if (g.json || percent / 10 == last_percent / 10) return;
    last_percent = percent;
    std::cout << fmt::format("{} sending data: {}%\n", uid, percent) << std::flush;
  };
  bool ok = run_blocking([&] { return d->update_firmware(label, *image, progress, skip_prep); });
  if (!ok) return fail(g, EXIT_FAILED, fmt::format("Firmware update of {} to {} failed", d->get_uid_str(), label));
  std::string running = run_blocking([&] { return d->get_software_version_label(true); });
  print(g, json{{"ok", true}, {"uid", d->get_uid_str()}, {"software_version_label", running}},
        fmt::format("{} now runs {}\n", d->get_uid_str(), running));
  return EXIT_OK;
}

}  // namespace

DeviceCommands::DeviceCommands(CLI::App& app) : app_(app) {
  auto named_info = app.get_subcommands([](CLI::App* c) { return c->get_name() == "info"; });
  info_ = named_info.empty() ? nullptr : named_info.front();
  if (!info_) info_ = app.add_subcommand("info", "Everything the device model reads of one fixture");
  info_->add_option("uid", uid_, "Fixture UID: read everything the device model knows of it");

  set_label_ = app.add_subcommand("set-label", "Write a fixture's device label");
  set_label_->add_option("uid", uid_, "Fixture UID")->required();
  set_label_->add_option("label", label_, "Label text (ASCII)")->required();

  set_address_ = app.add_subcommand("set-address", "Write a fixture's DMX start address");
  set_address_->add_option("uid", uid_, "Fixture UID")->required();
  set_address_->add_option("address", number_, "Start address 1-512")
      ->required()
      ->check(CLI::Range(DMX_ADDRESS_MIN, DMX_ADDRESS_MAX));

  set_personality_ = app.add_subcommand("set-personality", "Choose a fixture's DMX personality");
  set_personality_->add_option("uid", uid_, "Fixture UID")->required();
  set_personality_->add_option("personality", number_, "Personality number 1-255")
      ->required()
      ->check(CLI::Range(1, 255));

  update_ = app.add_subcommand("update-firmware", "Update one fixture's firmware from a .bin or .hex file");
  update_->add_option("uid", uid_, "Fixture UID")->required();
  update_->add_option("file", file_, "Firmware image (.bin or .hex)")->required();
  update_->add_option("--version", version_, "Version label to expect (default: the one in the image)");
  update_->add_flag("--skip-prep", skip_prep_, "Leave out the WOW-ID preparation");
}

std::optional<int> DeviceCommands::run() {
  Global g = globals(app_);
  if (info_ && *info_ && !uid_.empty()) return cmd_info(g, uid_);
  if (*set_label_)
    return cmd_set(g, uid_, "device_label", [&](Device& d) { return d.set_device_label(label_); }, label_);
  if (*set_address_)
    return cmd_set(g, uid_, "start_address", [&](Device& d) { return d.set_start_address(number_); }, number_);
  if (*set_personality_)
    return cmd_set(g, uid_, "personality", [&](Device& d) { return d.set_personality(number_); }, number_);
  if (*update_) return cmd_update(g, uid_, file_, version_, skip_prep_);
  return std::nullopt;
}

}  // namespace ombrix::cli
