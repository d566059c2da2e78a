#include "tools/ombrix_cli/device_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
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

// The progress of a whole update on the terminal: one line rewritten in
// place on a terminal, a line per fixture and stage otherwise, one JSON
// object per fixture and stage with --json.
class UpdateProgress {
 public:
  UpdateProgress(const Global& g, std::size_t total) : g_(g), total_(total), tty_(::isatty(STDOUT_FILENO) != 0) {}
  ~UpdateProgress() {
    if (tty_ && drawn_) std::cout << '\n' << std::flush;
  }
  void operator()(const FWUpdateEntry& e) {
    std::lock_guard lk(m_);
    if (e.stage == FWUpdateProgressStage::FINISH || e.stage == FWUpdateProgressStage::VERIFY_FAILED) finished_.insert(e.uid);
    const bool new_stage = e.uid != last_uid_ || e.stage != last_stage_;
    last_uid_ = e.uid;
    last_stage_ = e.stage;
    if (g_.json) {
      if (new_stage)
        std::cout << json{{"uid", e.uid}, {"status", status_text(e.status)}, {"stage", stage_text(e.stage)},
                          {"progress", std::round(e.progress * 1000) / 1000}}
                         .dump()
                  << std::endl;
      return;
    }
    if (!tty_) {
      if (new_stage) std::cout << fmt::format("{} {}\n", e.uid, stage_text(e.stage)) << std::flush;
      return;
    }
    const double p = std::clamp(e.progress, 0.0, 1.0);
    const int filled = static_cast<int>(p * 30);
    std::cout << fmt::format("\r{}/{} [{}{}] {:3}% {} {:<28}", std::min(finished_.size(), total_), total_,
                             std::string(static_cast<std::size_t>(filled), '#'),
                             std::string(static_cast<std::size_t>(30 - filled), '.'), static_cast<int>(p * 100), e.uid,
                             stage_text(e.stage))
              << std::flush;
    drawn_ = true;
  }

 private:
  const Global& g_;
  std::size_t total_;
  bool tty_;
  bool drawn_ = false;
  std::mutex m_;
  std::string last_uid_;
  FWUpdateProgressStage last_stage_ = FWUpdateProgressStage::PREPARE;
  std::set<std::string> finished_;
};

// Every fixture on the line (or the one named) through the update
// controller; the exit status says whether every fixture that was to be
// updated passed.
int cmd_update_line(const Global& g, const std::optional<std::string>& uid_text, const std::string& file,
                    FirmwareUpdateMode mode) {
  std::optional<Bytes> only;
  if (uid_text) {
    only = parse_uid(*uid_text);
    if (!only) return fail(g, EXIT_BAD_INPUT, fmt::format("Invalid UID '{}': expected 12 hexadecimal digits", *uid_text));
  }
  NetworkFactory factory;
  int code = EXIT_OK;
  auto network = open_network(g, factory, code);
  if (!network) return code;
  auto& ctrl = network->fw_update_ctrl();
  // The file is checked before the line is even discovered.
  if (!ctrl.validate_firmware_file(file))
    return fail(g, EXIT_BAD_INPUT, fmt::format("The firmware file '{}' cannot be used (see above)", file));
  const std::string target = FixtureFwUpdateCtrl::get_fw_vers_and_content(file, ctrl.is_dali()).first;

  struct Plan {
    std::vector<std::shared_ptr<Device>> update, on_target, incompatible;
  };
  Plan plan = run_blocking([&] {
    Plan p;
    network->perform_discovery();
    for (auto& d : network->get_devices()) {
      if (only && d->get_uid() != *only) continue;
      const std::string running = d->get_software_version_label(true);
      if (running == target)
        p.on_target.push_back(d);
      else if (!d->_valid_fw_version(target, running))
        p.incompatible.push_back(d);
      else
        p.update.push_back(d);
    }
    return p;
  });
  if (plan.update.empty() && plan.on_target.empty() && plan.incompatible.empty()) {
    if (network) close_artnet(*network);
    return fail(g, EXIT_FAILED, only ? fmt::format("{} did not answer discovery", *uid_text) : "No fixtures found");
  }
  if (only && !plan.incompatible.empty()) {
    if (network) close_artnet(*network);
    return fail(g, EXIT_BAD_INPUT, fmt::format("Firmware {} does not fit {}", target, *uid_text));
  }

  FwUpdateResult result;
  result.ran = true;
  if (!plan.update.empty()) {
    UpdateProgress progress(g, plan.update.size());
    ctrl.fw_update_tracker().set_listener([&progress](const FWUpdateEntry& e) { progress(e); });
    result = run_blocking([&] { return network->update_devices_firmware(plan.update, file, mode, false); });
    ctrl.fw_update_tracker().set_listener({});
  }
  // Passed means read back on the new version, whatever the controller said.
  std::vector<std::string> passed, failed, skipped;
  run_blocking([&] {
    for (auto& d : plan.update) {
      const bool listed = std::find(result.passed.begin(), result.passed.end(), d->get_uid()) != result.passed.end();
      (listed && d->get_software_version_label(true) == target ? passed : failed).push_back(d->get_uid_str());
    }
    return 0;
  });
  for (auto& d : plan.on_target) skipped.push_back(d->get_uid_str() + " (already " + target + ")");
  for (auto& d : plan.incompatible) skipped.push_back(d->get_uid_str() + " (incompatible)");
  close_artnet(*network);

  const bool all_passed = result.ran && failed.empty();
  auto list = [](const std::vector<std::string>& v) { return v.empty() ? std::string("none") : fmt::format("{}", fmt::join(v, ", ")); };
  print(g,
        json{{"ok", all_passed}, {"firmware", target}, {"mode", mode_text(mode)}, {"passed", passed}, {"failed", failed},
             {"skipped", skipped}},
        fmt::format("Firmware {} ({} mode)\nPassed ({}): {}\nFailed ({}): {}\nSkipped ({}): {}\n", target,
                    mode_text(mode), passed.size(), list(passed), failed.size(), list(failed), skipped.size(),
                    list(skipped)));
  return all_passed ? EXIT_OK : EXIT_FAILED;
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

  update_ = app.add_subcommand("update-firmware",
                                "Update the firmware of one fixture (UID FILE) or of every fixture on the line "
                                "(--all FILE) from a .bin or .hex file");
  update_->add_option("args", update_args_, "UID and firmware file, or the file alone with --all")
      ->required()
      ->expected(1, 2);
  update_->add_flag("--all", all_, "Every fixture on the line (fixtures already on the file's version are skipped)");
  update_->add_option("--mode", mode_, "individual (one fixture after another) or broadcast (RDM boot loaders one "
                                        "by one, the others together over DMX)")
      ->check(CLI::IsMember({"individual", "broadcast"}));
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
  if (*update_) {
    const std::size_t want = all_ ? 1 : 2;
    if (update_args_.size() != want)
      return fail(g, EXIT_BAD_INPUT,
                  all_ ? "update-firmware --all takes the firmware file alone" : "update-firmware takes a UID and a file (or --all FILE)");
    if (all_) return cmd_update_line(g, std::nullopt, update_args_[0], parse_mode(mode_).value_or(FirmwareUpdateMode::INDIVIDUAL));
    if (!mode_.empty()) return cmd_update_line(g, update_args_[0], update_args_[1], *parse_mode(mode_));
    return cmd_update(g, update_args_[0], update_args_[1], version_, skip_prep_);
  }
  return std::nullopt;
}

}  // namespace ombrix::cli
