#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_engine.hpp"
#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"
#include "OmbrixLib/fw_programming/fw_update_settings.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/manufacture_pids.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {

std::string fw_lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool fw_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

std::vector<std::string> uid_texts(const FixtureFwUpdateCtrl::Devices& devices) {
  std::vector<std::string> out;
  for (auto& d : devices) out.push_back(d->get_uid_str());
  return out;
}

FixtureFwUpdateCtrl::Devices without(const FixtureFwUpdateCtrl::Devices& all, const FixtureFwUpdateCtrl::Devices& gone) {
  FixtureFwUpdateCtrl::Devices out;
  for (auto& d : all)
    if (std::find(gone.begin(), gone.end(), d) == gone.end()) out.push_back(d);
  return out;
}

// The devices report their stages to the controller's tracker while a run
// lasts, and to nobody after: a device may outlive its interface.
class TrackerScope {
 public:
  TrackerScope(const FixtureFwUpdateCtrl::Devices& devices, FwStageSink* sink) : devices_(devices) {
    for (auto& d : devices_) d->set_fw_update_tracker(sink);
  }
  ~TrackerScope() {
    for (auto& d : devices_) d->set_fw_update_tracker(nullptr);
  }
  TrackerScope(const TrackerScope&) = delete;
  TrackerScope& operator=(const TrackerScope&) = delete;

 private:
  FixtureFwUpdateCtrl::Devices devices_;
};

}  // namespace

std::string_view mode_text(FirmwareUpdateMode mode) {
  return mode == FirmwareUpdateMode::BROADCAST ? "broadcast" : "individual";
}

std::optional<FirmwareUpdateMode> parse_mode(std::string_view mode) {
  if (mode == "broadcast") return FirmwareUpdateMode::BROADCAST;
  if (mode == "individual") return FirmwareUpdateMode::INDIVIDUAL;
  return std::nullopt;
}

bool is_valid_mode(std::string_view mode) { return parse_mode(mode).has_value(); }

Bytes FixtureFwUpdateCtrl::broadcast_uid() {
  return {static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF), 0xFF, 0xFF, 0xFF, 0xFF};
}

FixtureFwUpdateCtrl::FixtureFwUpdateCtrl(RdmDmxNetworkBase* interface, std::optional<Dlg> dlg, bool is_dali)
    : interface_(interface), dlg_(std::move(dlg)), is_dali_(is_dali), logger_(log::get("FixtureFwUpdateCtrl")) {}

void FixtureFwUpdateCtrl::set_dlg(std::optional<Dlg> dlg) { dlg_ = std::move(dlg); }

void FixtureFwUpdateCtrl::log_message(const std::string& message, FWMsgType type) {
  if (!dlg_) {
    if (type == FWMsgType::ERROR) logger_->error("{}", message);
    else if (type == FWMsgType::WARNING) logger_->warn("{}", message);
    else logger_->info("{}", message);
    return;
  }
  try {
    if (type == FWMsgType::ERROR) dlg_->error(message);
    else if (type == FWMsgType::WARNING) dlg_->warning(message);
    else dlg_->info(message);
  } catch (const std::exception& e) {
    logger_->error("Error logging message: {}", e.what());
  }
}

std::string FixtureFwUpdateCtrl::fw_version_of(ByteView image, bool is_dali) {
  if (is_dali) {
    std::string text(image.begin(), image.end());
    static const std::regex pattern(R"(Kestrova DALI Gateway v(\d+)\.(\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) {
      log::get("FixtureFwUpdateCtrl")->warn("Version string not found in the file.");
      return "";
    }
    return fmt::format("RQ5036_{:0>2}.{:0>2}", m[1].str(), m[2].str());
  }
  if (image.size() < LABEL_OFFSET + LABEL_LENGTH) throw std::runtime_error("the image is too short for a version label");
  std::string label(image.begin() + LABEL_OFFSET, image.begin() + LABEL_OFFSET + LABEL_LENGTH);
  if (!fw_valid_utf8(label)) throw std::runtime_error("the version label is not UTF-8 text");
  // A shorter label is padded; the fixture reports it without the padding.
  while (!label.empty() && (label.back() == '\0' || label.back() == ' ')) label.pop_back();
  return label;
}

std::pair<std::string, Bytes> FixtureFwUpdateCtrl::get_fw_vers_and_content(const std::string& path, bool is_dali) {
  try {
    std::filesystem::path p(path);
    Bytes image;
    if (fw_lower(p.extension().string()) == ".hex") {
      image = intel_hex::read_file(p).data;
    } else {
      std::ifstream in(p, std::ios::binary);
      if (!in) throw std::runtime_error("cannot open " + p.string());
      image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) throw std::runtime_error("cannot read " + p.string());
    }
    if (image.empty()) throw std::runtime_error("the file holds no image");
    std::string label = fw_version_of(image, is_dali);
    return {label, std::move(image)};
  } catch (const std::exception& e) {
    log::get("FixtureFwUpdateCtrl")->debug("Error reading file content: {}", e.what());
    return {"", {}};
  }
}

std::pair<std::string, Bytes> FixtureFwUpdateCtrl::get_dali_fw_vers_and_content(const std::string& path) {
  return get_fw_vers_and_content(path, true);
}

bool FixtureFwUpdateCtrl::validate_firmware_file(const std::string& path) {
  try {
    if (path.empty()) {
      log_message("No firmware file provided.", FWMsgType::ERROR);
      return false;
    }
    std::filesystem::path p(path);
    const std::string name = p.filename().string();
    if (!std::filesystem::exists(p)) {
      log_message(name + " does not exist.", FWMsgType::ERROR);
      return false;
    }
    const std::string ext = fw_lower(p.extension().string());
    if (ext != SUPPORTED_FILE_EXTENSIONS[0] && ext != SUPPORTED_FILE_EXTENSIONS[1]) {
      log_message("Invalid file extension. Supported extensions are .bin and .hex.", FWMsgType::ERROR);
      return false;
    }
    auto [label, image] = get_fw_vers_and_content(path, is_dali_);
    if (label.find("Kestrova") != std::string::npos) {
      log_message(name + " has bootloader content. Make sure you select firmware file without bootloader content.",
                  FWMsgType::WARNING);
      return false;
    }
    if (label.rfind("RQ50", 0) != 0) {
      log_message(name + " has invalid file content. Please select a valid firmware file.", FWMsgType::WARNING);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    logger_->debug("Error validating file content: {}", e.what());
    log_message("Error Validating file content", FWMsgType::ERROR);
    return false;
  }
}

FixtureFwUpdateCtrl::Devices FixtureFwUpdateCtrl::filter_out_same_fw_devices(const Devices& devices,
                                                                             const std::string& fw_version) {
  Devices out;
  for (auto& d : devices) {
    stop_point();
    if (d->get_software_version_label(true) != fw_version) out.push_back(d);
  }
  return out;
}

void FixtureFwUpdateCtrl::set_fw_update_settings(int erase_retry_count, int data_resend_count, double send_data_delay,
                                                 double launch_bt_erase_delay, double erase_flash_delay) {
  try {
    if (interface_) {
      interface_->update_fixture_fw_settings(erase_retry_count, data_resend_count, send_data_delay,
                                             launch_bt_erase_delay, erase_flash_delay);
      return;
    }
    // Without an interface only the device model's share applies.
    auto s = FwUpdateSettings::from(erase_retry_count, data_resend_count, send_data_delay, launch_bt_erase_delay,
                                    erase_flash_delay);
    Device::FW_ERASE_RETRY_COUNT = s.erase_retry_count;
    Device::FW_DATA_UPDATE_RETRY_COUNT = s.data_resend_count;
    Device::FW_LAUNCH_BT_ERASE_DELAY_SEC = s.launch_bt_erase_delay;
    Device::FW_ERASE_FLASH_DELAY_SEC = s.erase_flash_delay;
  } catch (const std::exception& e) {
    logger_->debug("Error setting firmware update settings: {}", e.what());
  }
}

void FixtureFwUpdateCtrl::set_fw_update_settings_text(const std::string& erase_retry_count,
                                                      const std::string& data_resend_count,
                                                      const std::string& send_data_delay,
                                                      const std::string& launch_bt_erase_delay,
                                                      const std::string& erase_flash_delay) {
  auto whole = [](const std::string& s) -> std::optional<int> {
    try {
      std::size_t used = 0;
      double v = std::stod(s, &used);
      if (used != s.size() || !std::isfinite(v) || v > 1e6 || v < -1e6) return std::nullopt;
      return static_cast<int>(v);
    } catch (...) {
      return std::nullopt;
    }
  };
  auto real = [](const std::string& s) -> std::optional<double> {
    try {
      std::size_t used = 0;
      double v = std::stod(s, &used);
      if (used != s.size() || !std::isfinite(v)) return std::nullopt;
      return v;
    } catch (...) {
      return std::nullopt;
    }
  };
  auto a = whole(erase_retry_count), b = whole(data_resend_count);
  auto c = real(send_data_delay), d = real(launch_bt_erase_delay), e = real(erase_flash_delay);
  if (!a || !b || !c || !d || !e) {
    logger_->error("Invalid firmware update settings. Skip settings..");
    set_fw_update_settings(0, 0, 0, 0, 0);
    return;
  }
  set_fw_update_settings(*a, *b, *c, *d, *e);
}

bool FixtureFwUpdateCtrl::run(const Devices& devices, const std::string& firmware_file, std::string_view mode,
                              bool validate_file) {
  auto m = parse_mode(mode);
  if (!m) {
    log_message(fmt::format("Invalid firmware update mode: {}", mode), FWMsgType::ERROR);
    return false;
  }
  return run(devices, firmware_file, *m, validate_file);
}

bool FixtureFwUpdateCtrl::run(const Devices& devices, const std::string& firmware_file, FirmwareUpdateMode mode,
                              bool validate_file) {
  if (validate_file && !validate_firmware_file(firmware_file)) return false;
  passed_.clear();
  failed_.clear();
  skipped_.clear();
  auto [version, image] = get_fw_vers_and_content(firmware_file, is_dali_);
  if (image.empty() || version.empty()) {
    // Unchecked files still must name the version the fixtures are checked against.
    log_message("Invalid file content. Please select a valid firmware file.", FWMsgType::ERROR);
    return false;
  }
  TrackerScope scope(devices, tracker_.get());
  Devices todo = filter_out_same_fw_devices(devices, version);
  if (mode == FirmwareUpdateMode::BROADCAST)
    update_devices_fw_via_broadcast(todo, version, image);
  else
    update_devices_fw_individually(todo, version, image);
  return true;
}

FixtureFwUpdateCtrl::Devices FixtureFwUpdateCtrl::filter_rdm_supported_devices(const Devices& devices) {
  Devices out;
  for (auto& d : devices) {
    stop_point();
    if (d->support_rdm_fw_update(true)) out.push_back(d);
  }
  return out;
}

void FixtureFwUpdateCtrl::pass_(const DevicePtr& device) {
  const Bytes& uid = device->get_uid();
  if (std::find(passed_.begin(), passed_.end(), uid) == passed_.end()) passed_.push_back(uid);
  failed_.erase(std::remove(failed_.begin(), failed_.end(), device), failed_.end());
}

void FixtureFwUpdateCtrl::fail_(const DevicePtr& device) {
  if (std::find(failed_.begin(), failed_.end(), device) == failed_.end()) failed_.push_back(device);
}

void FixtureFwUpdateCtrl::update_devices_fw_individually(const Devices& devices, const std::string& fw_version,
                                                         ByteView fw_content) {
  firmware_update_prep(devices, fw_version);
  for (auto& d : devices) {
    stop_point();
    bool ok = d->update_firmware(fw_version, fw_content, {}, true);
    // A fixture that lost power or a frame in the middle is left in its boot
    // loader with half an image: the same update again (the boot loader
    // takes it from there) recovers it rather than leaving it without an
    // application.
    for (int again = 1; !ok && again < UPDATE_ATTEMPTS; ++again) {
      stop_point();
      if (!d->is_bootloader_stat(0.5, 3)) break;
      logger_->warn("uid:{} - firmware update failed; the fixture waits in its boot loader: trying again ({} of {})",
                    d->get_uid_str(), again + 1, UPDATE_ATTEMPTS);
      ok = d->update_firmware(fw_version, fw_content, {}, true);
    }
    if (ok)
      pass_(d);
    else
      fail_(d);
  }
}

void FixtureFwUpdateCtrl::update_devices_fw_via_broadcast(const Devices& devices, const std::string& fw_version,
                                                          ByteView fw_content) {
  Devices rdm = filter_rdm_supported_devices(devices);
  if (!rdm.empty()) {
    log_message("== Detecting RDM supported devices. Performing individual firmware update for these devices...");
    update_devices_fw_individually(rdm, fw_version, fw_content);
  }
  Devices dmx = without(devices, rdm);
  if (dmx.empty()) return;
  if (fw_content.size() > FwImageTransfer::DMX_MAX_IMAGE_SZ) {
    log_message(fmt::format("The firmware image of {} bytes is too large to broadcast in DMX frames (at most {} "
                            "bytes); {} devices not updated.",
                            fw_content.size(), FwImageTransfer::DMX_MAX_IMAGE_SZ, dmx.size()),
                FWMsgType::ERROR);
    for (auto& d : dmx) fail_(d);
    return;
  }
  log_message("=== Broadcasting firmware update ...");
  auto [failed, passed] = update_firmware_for_devices(dmx, fw_version, fw_content);
  for (auto& d : failed) fail_(d);
  for (auto& d : passed) pass_(d);
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices> FixtureFwUpdateCtrl::firmware_update_prep(
    const Devices& devices, const std::string& targeted_fw_ver) {
  Devices needing;
  for (auto& d : devices) {
    stop_point();
    if (d->pre_update_required(targeted_fw_ver)) needing.push_back(d);
  }
  if (needing.empty()) return {{}, devices};
  log_message(fmt::format("== Preparing {} devices for firmware update...", needing.size()));
  Devices unlocked = unlock_devices(needing);
  tracker_->update_bulk_prepare_stage(uid_texts(unlocked));
  Devices failed;
  for (int pass = 0; pass < PREP_PASSES; ++pass) {
    bool any = false;
    for (auto& d : unlocked) {
      if (std::find(failed.begin(), failed.end(), d) != failed.end()) continue;
      stop_point();
      if (d->firmware_update_prep(pass, true, false))
        any = true;
      else
        failed.push_back(d);
    }
    if (any && pass + 1 < PREP_PASSES) sleep_s(PREP_PASS_PAUSE_S);
  }
  Devices to_update = without(devices, failed);
  tracker_->update_bulk_prepare_done_stage(uid_texts(to_update));
  tracker_->update_bulk_prepare_failed_stage(uid_texts(failed));
  return {failed, to_update};
}

FixtureFwUpdateCtrl::Devices FixtureFwUpdateCtrl::unlock_devices(const Devices& devices) {
  return interface_ ? interface_->unlock_devices(devices) : Devices{};
}

FixtureFwUpdateCtrl::Devices FixtureFwUpdateCtrl::reset_devices(const Devices& devices, int flag, double wait_time) {
  return interface_ ? interface_->reset_devices(devices, flag, wait_time) : devices;
}

void FixtureFwUpdateCtrl::erase_app_via_dmx_broadcast() {
  if (interface_) interface_->erase_app_via_dmx(broadcast_uid(), 1);
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices> FixtureFwUpdateCtrl::verify_bootloader_mode(
    const Devices& devices, bool reset_required) {
  Devices failed;
  if (reset_required) failed = reset_devices(devices, 1, 2);
  Devices in_boot;
  int budget = BOOTLOADER_CHECK_BUDGET;
  for (auto& d : without(devices, failed)) {
    stop_point();
    bool ok = d->is_bootloader_stat(0, 1);
    while (!ok && budget > 0) {
      --budget;
      stop_point();
      ok = d->is_bootloader_stat(0, 1);
    }
    logger_->info("Launching bootloader mode for device {}: {}", d->get_uid_str(), ok ? "Success" : "Failed");
    if (ok) {
      tracker_->update_bootloader_stage(d->get_uid_str());
      in_boot.push_back(d);
    } else {
      tracker_->update_bootloader_stage_failed(d->get_uid_str());
      failed.push_back(d);
    }
  }
  return {in_boot, failed};
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices>
FixtureFwUpdateCtrl::launch_bootloader_for_devices_(const Devices& devices) {
  log_message(fmt::format("== Launching bootloader mode for {} devices", devices.size()));
  Devices launched, failed;
  for (auto& d : devices) {
    stop_point();
    tracker_->update_init_bootloader_stage(d->get_uid_str());
    if (d->init_bootloader()) {
      launched.push_back(d);
    } else {
      tracker_->update_bootloader_stage_failed(d->get_uid_str());
      failed.push_back(d);
    }
  }
  if (launched.empty()) return {{}, failed};
  tracker_->update_broadcast_erased_stage(uid_texts(launched));
  erase_app_via_dmx_broadcast();
  auto [in_boot, not_in_boot] = verify_bootloader_mode(launched, true);
  failed.insert(failed.end(), not_in_boot.begin(), not_in_boot.end());
  // The applications only marked themselves invalid; the boot loaders now
  // erase the flash for real.
  if (!in_boot.empty()) erase_app_via_dmx_broadcast();
  return {in_boot, failed};
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices> FixtureFwUpdateCtrl::post_fw_update(
    const Devices& devices, const std::string& fw_ver) {
  Devices passed, failed;
  for (auto& d : devices) {
    stop_point();
    (d->_post_fw_update(fw_ver) ? passed : failed).push_back(d);
  }
  return {passed, failed};
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices>
FixtureFwUpdateCtrl::send_firmware_data_for_devices_(const Devices& devices, const std::string& fw_ver,
                                                     ByteView fw_data) {
  log_message(fmt::format("== Broadcasting firmware data to {} devices", devices.size()));
  tracker_->update_broadcast_initial_send_data_stage(uid_texts(devices));
  auto engine = make_interface_device_engine(interface_);
  const Bytes all = broadcast_uid();
  auto tracker = tracker_;
  FwDataProgressFn progress = [tracker](const std::string& uid, double share) {
    tracker->update_send_data_stage(uid, share);
  };
  if (engine->send_dmx_fw_image(all, fw_data)) engine->send_dmx_fw_data(all, fw_data, progress);
  return post_fw_update(devices, fw_ver);
}

std::pair<FixtureFwUpdateCtrl::Devices, FixtureFwUpdateCtrl::Devices> FixtureFwUpdateCtrl::update_firmware_for_devices(
    const Devices& devices, const std::string& fw_ver, ByteView fw_data) {
  auto [not_prepared, prepared] = firmware_update_prep(devices, fw_ver);
  Devices pending = prepared, passed;
  const std::size_t rounds = prepared.size();
  for (std::size_t round = 0; round < rounds && !pending.empty(); ++round) {
    stop_point();
    auto [ready, not_launched] = launch_bootloader_for_devices_(pending);
    pending = not_launched;
    const std::size_t sends = ready.size();
    for (std::size_t send = 0; send < sends && !ready.empty(); ++send) {
      stop_point();
      auto [ok, bad] = send_firmware_data_for_devices_(ready, fw_ver, fw_data);
      passed.insert(passed.end(), ok.begin(), ok.end());
      ready = bad;
    }
    pending.insert(pending.end(), ready.begin(), ready.end());
  }
  Devices failed = pending;
  failed.insert(failed.end(), not_prepared.begin(), not_prepared.end());
  return {failed, passed};
}

}  // namespace ombrix
