// The operations of Device that change what runs on a fixture: factory
// unlock, boot loader, erase, firmware hand-over, WOW-ID preparation and the
// check and restore after an update.

#include <algorithm>
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/decimal_field.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

using P = PidLoader;

namespace {

constexpr double UNLOCK_ATTEMPT_PAUSE_SEC = 0.005;
// Pause between the unlock tries of init_bootloader, which stops at the first success and writes
// LAUNCH_BOOTLOADER whether or not any succeeded.
constexpr double UNLOCK_RETRY_PAUSE_SEC = 0.01;
constexpr int UNLOCK_TRIES = 3;
constexpr int RESET_TRIES = 3;
constexpr double AFTER_DMX_ERASE_RESET_SEC = 2;
// Model-description reads of the check after an update, one second apart, so a silent fixture is
// judged silent after 14 pauses.
constexpr int VERIFY_READS = 15;
constexpr double WOW_ID_WRITE_PAUSE_SEC = 1;
constexpr int WOW_ID_WRITE_TRIES = 3;
constexpr std::size_t CPU_ID_LEN = 16;
constexpr std::string_view NOT_SET = "Not Set";
// A lowercased version whose first dot field starts with this prefix and whose second field is at
// least H9_S7_NEW_INDEX counts as new firmware, e.g. "rq5012.14.2".
constexpr std::string_view H9_S7_PREFIX = "rq5012";
constexpr int H9_S7_NEW_INDEX = 14;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

// Empty fields are kept: "a..b" gives three fields and an empty string gives one, so the count is
// always the number of dots plus one.
std::vector<std::string> split_dots(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ---------------------------------------------------------------- factory lock

bool Device::unlock() {
  // Without the table no answer can be right; asking the fixture would only
  // count against its lock.
  const auto table = _PASS_PHRASE_OBFUSCATE();
  if (!table) {
    logger_->error("uid:'{}' - unlock failed: no pass-phrase table in the fixture keys settings", uid_str_);
    return false;
  }
  // A failed read, an answer under four bytes or a key of zero ends the attempt before the CPU
  // identifier is asked for; only the first four bytes are used.
  auto key_answer = read(P::FACTORY_KEY, {}, 4, UNLOCK_ATTEMPT_PAUSE_SEC);
  uint32_t key = 0;
  if (key_answer.ok() && key_answer.value && key_answer.value->size() >= 4) key = get_u32(*key_answer.value).first;
  if (key == 0) {
    logger_->debug("uid:'{}' - unlock failed", uid_str_);
    return false;
  }

  // The identifier is cached in cpu_id_ and read only while none is kept, so later unlocks of this
  // device need one read fewer.
  if (!cpu_id_) {
    auto r = read(P::CPU_ID, {}, static_cast<int>(CPU_ID_LEN), UNLOCK_ATTEMPT_PAUSE_SEC);
    // Only a whole identifier is kept: a short one would make every later
    // unlock of this device fail.
    if (r.ok() && r.value && r.value->size() >= CPU_ID_LEN) cpu_id_ = *r.value;
  }
  if (!cpu_id_) {
    logger_->debug("uid:'{}' - unlock failed", uid_str_);
    return false;
  }

  // The phrase is the identifier XORed byte by byte with the repeating table: with a 16-byte
  // identifier and a 4-byte table, byte 5 takes table byte 1. The answer is calculate_crc32 of the
  // key and that phrase.
  Bytes phrase(cpu_id_->size());
  for (std::size_t i = 0; i < phrase.size(); ++i)
    phrase[i] = (*cpu_id_)[i] ^ (*table)[i % table->size()];
  uint32_t answer = calculate_crc32(key, phrase);

  bool ok = write(P::FACTORY_LOCK, add_u32(answer), UNLOCK_ATTEMPT_PAUSE_SEC).ok();
  if (ok)
    logger_->debug("uid:'{}' - unlock successful", uid_str_);
  else
    logger_->debug("uid:'{}' - unlock failed", uid_str_);
  return ok;
}

// ---------------------------------------------------------------- boot loader

bool Device::support_rdm_fw_update(bool refresh) {
  // The boot version label is read only on refresh; otherwise the answer cached by the last
  // refresh is returned. "g2" anywhere in the label, in any case, selects the RDM path.
  if (refresh) {
    rdm_fw_update_ = lower(get_boot_version_label()).find("g2") != std::string::npos;
    if (rdm_fw_update_) logger_->debug("SamC is detected.");
  }
  return rdm_fw_update_;
}

Device::BootProbe Device::probe_bootloader(double interval_time, int max_retry) {
  logger_->debug("Checking if the device is in bootloader mode.");
  // Empty descriptions are retried, while a non-empty one without "bootloader" ends at once as
  // Application. The pause falls only between reads, so max_retry 1 never sleeps and max_retry 0
  // gives Silent without a read.
  for (int i = 0; i < max_retry; ++i) {
    std::string desc = get_model_description();
    if (lower(desc).find("bootloader") != std::string::npos) {
      logger_->debug("Bootloader mode detected.");
      return BootProbe::BootLoader;
    }
    if (!desc.empty()) return BootProbe::Application;
    if (i + 1 < max_retry) sleep_s(interval_time);
  }
  return BootProbe::Silent;
}

bool Device::is_bootloader_stat(double interval_time, int max_retry) {
  return probe_bootloader(interval_time, max_retry) == BootProbe::BootLoader;
}

bool Device::init_bootloader() {
  // One read with no pause decides; a fixture already in its boot loader is neither unlocked nor
  // told to launch.
  bool ok = is_bootloader_stat(0, 1);
  if (!ok) {
    for (int i = 0; i < UNLOCK_TRIES; ++i) {
      if (unlock()) break;
      sleep_s(UNLOCK_RETRY_PAUSE_SEC);
    }
    ok = write(P::LAUNCH_BOOTLOADER).ok();
  }
  logger_->info("Initiating Bootloader for {} : {}", uid_str_, ok ? "Successful" : "Failed");
  return ok;
}

bool Device::_erase_app() {
  logger_->debug("Sending Erase command..");
  if (tracker_) tracker_->update_erase_stage(uid_str_);
  bool ok = false;
  if (support_rdm_fw_update(true)) {
    // RDM path: the program-mode byte goes through FIRMWARE_UPGRADE, and the flash erase delay
    // passes whatever the write returned.
    ok = write(P::FIRMWARE_UPGRADE, Bytes{P::BOOT_SC_MODE::PROG}).ok();
    sleep_s(FW_ERASE_FLASH_DELAY_SEC);
  } else {
    // DMX path: after the first erase the fixture is reset and given two seconds before the boot
    // loader is probed; only a boot loader gets the second erase.
    engine_->erase_app_via_dmx(uid_, FW_ERASE_FLASH_DELAY_SEC);
    for (int i = 0; i < RESET_TRIES; ++i)
      if (reset(1)) break;
    sleep_s(AFTER_DMX_ERASE_RESET_SEC);
    ok = is_bootloader_stat();
    // The application only marked itself invalid; the boot loader now
    // erases the flash for real.
    if (ok) engine_->erase_app_via_dmx(uid_, FW_ERASE_FLASH_DELAY_SEC);
  }
  logger_->info("Erase application command sent: {}", ok ? "successful" : "failed");
  return ok;
}

bool Device::_erase_app_launch_bootloader() {
  // Each round reports the stage again and repeats both steps, so a failed erase also repeats the
  // launch.
  for (int n = 0; n < FW_ERASE_RETRY_COUNT; ++n) {
    logger_->debug("***************Launching bootloader Retry count: {}*******************************", n);
    if (tracker_) tracker_->update_init_bootloader_stage(uid_str_);
    if (init_bootloader() && _erase_app()) return true;
  }
  return false;
}

bool Device::launch_bootloader_mode(const std::string& fw_version, bool skip_fw_prep) {
  if (!skip_fw_prep && !_pre_update_fw(fw_version)) {
    logger_->error("Failed to prepare for firmware update");
    return false;
  }
  bool ok = _erase_app_launch_bootloader();
  logger_->info("Launching bootloader mode for device {} :  {}", uid_str_, ok ? "successful" : "failed");
  return ok;
}

// ---------------------------------------------------------------- transfer

void Device::send_fw_content(ByteView fw_content, const FwDataProgressFn& update_function) {
  // Progress goes to the tracker, and also to the caller when it asked.
  FwDataProgressFn progress = [this, update_function](const std::string& uid, double share) {
    if (tracker_) tracker_->update_send_data_stage(uid, share);
    if (update_function) update_function(uid, share);
  };
  // The image must be accepted before any data is sent. A refused image sends nothing and no
  // result comes back, so only the check after the transfer judges it.
  if (support_rdm_fw_update(true)) {
    if (engine_->send_rdm_fw_image(uid_, fw_content, RETRY_COUNT))
      engine_->send_rdm_fw_data(uid_, fw_content, progress, FW_DATA_UPDATE_RETRY_COUNT);
  } else {
    if (engine_->send_dmx_fw_image(uid_, fw_content)) engine_->send_dmx_fw_data(uid_, fw_content, progress);
  }
}

// ---------------------------------------------------------------- WOW-ID preparation

bool Device::is_new_h9_or_s7_fw(const std::string& fw_version) {
  // Example: " RQ5012.14.3 " gives the fields rq5012, 14 and 3, index 14, so true; "rq5012.9"
  // gives false; one field or another prefix also gives false.
  auto fields = split_dots(trim(lower(fw_version)));
  if (fields.size() < 2) return false;
  if (fields[0].rfind(H9_S7_PREFIX, 0) != 0) return false;
  auto index = decimal_field(fields[1]);
  // An unreadable second field, as in "rq5012.beta", is taken as new firmware.
  if (!index) {
    log::get("Device")->error(
        "Detect Incorrect firmware version format: {}.\nAssuming firmware update as RQ5012.", fw_version);
    return true;
  }
  return *index >= H9_S7_NEW_INDEX;
}

bool Device::pre_update_required(const std::string& new_fw_ver) {
  std::string current = get_software_version_label(true);
  // Only a fixture now on RQ5012 firmware is prepared, and only for a move from an old index to a
  // new one; old to old, new to new and new to old need nothing.
  if (current.rfind("RQ5012", 0) != 0) return false;
  return is_new_h9_or_s7_fw(new_fw_ver) && !is_new_h9_or_s7_fw(current);
}

bool Device::is_empty_wow_id(std::string_view wow_id) {
  if (wow_id == NOT_SET) return true;
  // Every character 0xFF, whether the text holds it as one byte or in UTF-8.
  std::size_t i = 0;
  while (i < wow_id.size()) {
    if (static_cast<unsigned char>(wow_id[i]) == 0xFF) {
      ++i;
    } else if (wow_id.substr(i, 2) == "\xC3\xBF") {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool Device::firmware_update_prep(int round_count, bool skip_delay, bool unlock_required) {
  if (unlock_required && !unlock()) return false;

  // The ID is read only in round 0 or while none is cached; later rounds reuse curr_wow_id_, so
  // the marks they wrote never become part of the base.
  if (round_count == 0 || !curr_wow_id_) {
    std::optional<std::string> id = get_wow_id();
    if (id) {
      if (is_empty_wow_id(*id)) {
        id = std::string(NOT_SET);
      } else {
        // A "**" mark left by an earlier pass is cut off, so "ABC**2" gives "ABC"; text with any
        // non-ASCII byte is dropped as unreadable.
        auto mark = id->find("**");
        if (mark != std::string::npos) id = id->substr(0, mark);
        if (!is_ascii(*id)) id.reset();
      }
    }
    curr_wow_id_ = id;
    // saved_wow_id_ is what _restore_wow_id writes back after an update or a failed preparation.
    saved_wow_id_ = id;
  }
  if (!curr_wow_id_ || curr_wow_id_->empty()) {
    logger_->error("Failed to get current WOW ID. Skipping Setting WOW ID");
    return false;
  }

  // Rounds below WOW_ID_ROUNDS write the base with a round mark, e.g. "ABC**0", "ABC**1". The last
  // round writes the bare base, so a "Not Set" base is cleared only there.
  std::string value = round_count >= WOW_ID_ROUNDS ? *curr_wow_id_ : fmt::format("{}**{}", *curr_wow_id_, round_count);
  // Up to three write tries with no pause between them; the pause follows a success only when
  // skip_delay is false.
  for (int i = 0; i < WOW_ID_WRITE_TRIES; ++i) {
    bool ok = value == NOT_SET ? clear_wow_id() : set_wow_id(value);
    if (ok) {
      if (!skip_delay) sleep_s(WOW_ID_WRITE_PAUSE_SEC);
      return true;
    }
  }
  return false;
}

bool Device::_pre_update_fw(const std::string& new_fw_ver, bool check_required) {
  if (tracker_) tracker_->update_prepare_stage(uid_str_);
  // With check_required, a fixture that needs no preparation passes straight on, after the prepare
  // stage has already been reported.
  if (check_required && !pre_update_required(new_fw_ver)) return true;
  // Both caches are cleared so that round 0 reads the ID afresh rather than reusing a value from
  // an earlier preparation.
  curr_wow_id_.reset();
  saved_wow_id_.reset();
  // Rounds 0 to WOW_ID_ROUNDS inclusive each unlock first, which makes WOW_ID_ROUNDS + 1 writes
  // when all succeed.
  for (int round = 0; round <= WOW_ID_ROUNDS; ++round) {
    if (!firmware_update_prep(round, false, true)) {
      // The fixture would keep the mark of the last pass that got through.
      if (saved_wow_id_ && !_restore_wow_id())
        logger_->error("uid:{} - WOW ID could not be restored to {}", uid_str_, *saved_wow_id_);
      return false;
    }
  }
  return true;
}

bool Device::_restore_wow_id() {
  if (!saved_wow_id_ || !unlock()) return false;
  logger_->debug("Restoring WOW ID to {}", *saved_wow_id_);
  // is_empty_wow_id covers "Not Set" and the all-0xFF forms, and any of these is cleared rather
  // than written.
  return is_empty_wow_id(*saved_wow_id_) ? clear_wow_id() : set_wow_id(*saved_wow_id_);
}

// ---------------------------------------------------------------- after the transfer

bool Device::get_fw_update_stat(const std::string& target_fw_version) {
  logger_->info("Checking firmware update status for device {} ...", uid_str_);
  auto probe = probe_bootloader(1, VERIFY_READS);
  if (probe == BootProbe::BootLoader) return false;
  // A fixture that never answers has not shown that it runs anything.
  if (probe == BootProbe::Silent) {
    logger_->error("uid:{} - no answer after the firmware update", uid_str_);
    return false;
  }
  // An empty target skips the comparison, so an answering application alone counts as success;
  // otherwise the label must match exactly, case included.
  if (!target_fw_version.empty()) {
    std::string current = get_software_version_label(true);
    if (current != target_fw_version) {
      logger_->error("Firmware update failed. Current firmware version: {}, Target firmware version: {}", current,
                     target_fw_version);
      return false;
    }
  }
  return true;
}

bool Device::_post_fw_update(const std::string& targeted_fw_version) {
  if (tracker_) tracker_->update_verify_stage(uid_str_);
  bool ok = get_fw_update_stat(targeted_fw_version);
  if (ok) {
    // The restore result is not checked, so the update counts as successful even when the ID was
    // not written back.
    _restore_wow_id();
    set_fixture_addressed_done();
    if (tracker_) tracker_->update_finish_stage(uid_str_);
  } else if (tracker_) {
    tracker_->update_failed_verfify_stage(uid_str_);
  }
  logger_->info("Firmware update {}", ok ? "successful" : "failed");
  return ok;
}

bool Device::update_firmware(const std::string& fw_version, ByteView fw_content,
                             const FwDataProgressFn& update_function, bool skip_prep) {
  logger_->info("-- Updating firmware for device: {}", uid_str_);
  if (!engine_->supports_fw_transfer()) {
    logger_->error("Not Implemented!!");
    return false;
  }
  logger_->debug("uid:{} - FW_ERASE_RETRY_COUNT {}", uid_str_, FW_ERASE_RETRY_COUNT);
  logger_->debug("uid:{} - FW_SEND_DATA_DELAY_SEC {}", uid_str_, engine_->send_data_delay_sec());
  logger_->debug("uid:{} - FW_LAUNCH_BT_ERASE_DELAY_SEC {}", uid_str_, FW_LAUNCH_BT_ERASE_DELAY_SEC);
  logger_->debug("uid:{} - FW_ERASE_FLASH_DELAY_SEC {}", uid_str_, FW_ERASE_FLASH_DELAY_SEC);
  auto start = process_clock().now();

  // Over DMX frames the size is announced in 16 bits: an image that cannot be
  // announced is refused while the fixture still runs its application.
  if (fw_content.size() > FwImageTransfer::DMX_MAX_IMAGE_SZ && !support_rdm_fw_update(true)) {
    logger_->error("uid:{} - Firmware image of {} bytes is too large for an update over DMX frames (at most {} bytes)",
                   uid_str_, fw_content.size(), FwImageTransfer::DMX_MAX_IMAGE_SZ);
    return false;
  }
  if (!launch_bootloader_mode(fw_version, skip_prep)) return false;
  // No result comes back from the transfer; success is judged only by reading the fixture back in
  // _post_fw_update.
  send_fw_content(fw_content, update_function);
  double elapsed = std::chrono::duration<double>(process_clock().now() - start).count();
  logger_->info("Elapsed time: {} seconds", elapsed);
  return _post_fw_update(fw_version);
}

bool Device::_valid_fw_version(const std::string& fw_version, const std::optional<std::string>& dev_fw_version) {
  if (lower(get_model_description()).find("bootloader") != std::string::npos) return true;
  std::string dev = dev_fw_version ? *dev_fw_version : get_software_version_label(true);
  // Both labels must be longer than six characters and the new one must start with "rq50" in any
  // case. Their first six characters must then match exactly: "RQ5012.15" against "RQ5012.14"
  // passes, while "rq5012.15" against it fails.
  if (fw_version.size() > 6 && lower(fw_version).rfind("rq50", 0) == 0 && dev.size() > 6)
    return fw_version.substr(0, 6) == dev.substr(0, 6);
  logger_->error("Invalid firmware version: {}", fw_version);
  return false;
}

}  // namespace ombrix
