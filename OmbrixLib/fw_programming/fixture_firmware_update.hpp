#pragma once
// Firmware update of a set of fixtures on one interface from one file: the
// file is checked, its version label read from the image, fixtures already
// on that version left out, the rest updated one after another (individual
// mode) or all at once over DMX with the maker's broadcast UID (broadcast
// mode), with retries at every stage. Who passed and who failed is in the
// result lists when run() returns; the tracker follows every stage while it
// runs. A fixture is on the passed list only once its new version label was
// read back from it.
//
// Every interface owns one controller. A run blocks its (worker) thread for
// the whole update and stops at the devices' stop points.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/fw_programming/fw_update_tracker.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

// <windows.h> (wingdi.h) defines ERROR as a macro; the message kind below
// keeps the name the messages are known by.
#if defined(_WIN32) && defined(ERROR)
#undef ERROR
#endif

namespace ombrix {

class Device;
class RdmDmxNetworkBase;

enum class FirmwareUpdateMode { BROADCAST, INDIVIDUAL };
// "broadcast", "individual".
std::string_view mode_text(FirmwareUpdateMode mode);
bool is_valid_mode(std::string_view mode);
std::optional<FirmwareUpdateMode> parse_mode(std::string_view mode);

class FixtureFwUpdateCtrl {
 public:
  using DevicePtr = std::shared_ptr<Device>;
  using Devices = std::vector<DevicePtr>;

  static constexpr const char* SUPPORTED_FILE_EXTENSIONS[] = {".bin", ".hex"};
  static constexpr int DEFAULT_FW_ERASE_CNT = 5;
  static constexpr int DEFAULT_FW_DATA_RESEND_CNT = 3;
  static constexpr double DEFAULT_FW_SEND_DATA_DELAY_SEC = 0.5;
  static constexpr double DEFAULT_FW_LAUNCH_BT_ERASE_DELAY_SEC = 0.5;
  static constexpr double DEFAULT_FW_ERASE_FLASH_DELAY_SEC = 1;
  // Where the version label of a fixture image lies.
  static constexpr std::size_t LABEL_OFFSET = 260;
  static constexpr std::size_t LABEL_LENGTH = 12;
  // Preparation passes, and the pause after a pass in which a fixture succeeded.
  static constexpr int PREP_PASSES = 16;
  static constexpr double PREP_PASS_PAUSE_S = 1;
  // Further single reads shared by all fixtures when checking their boot loaders.
  static constexpr int BOOTLOADER_CHECK_BUDGET = 15;
  // Updates of one fixture in individual mode: a fixture left in its boot
  // loader by a failed attempt is given the image again.
  static constexpr int UPDATE_ATTEMPTS = 3;

  enum class FWMsgType { INFO, WARNING, ERROR };

  // The maker's ID followed by FF FF FF FF.
  static Bytes broadcast_uid();

  // `interface` is not owned: the interface owns its controller.
  explicit FixtureFwUpdateCtrl(RdmDmxNetworkBase* interface, std::optional<Dlg> dlg = std::nullopt,
                               bool is_dali = false);

  // Where messages go besides the log (boxes); nullopt for the log only.
  // A panel that sets itself must clear it when it goes.
  void set_dlg(std::optional<Dlg> dlg);
  bool is_dali() const { return is_dali_; }

  FWUpdateProgressTracker& fw_update_tracker() { return *tracker_; }
  std::shared_ptr<FWUpdateProgressTracker> tracker_ptr() const { return tracker_; }
  const std::vector<Bytes>& passed_devices_uid() const { return passed_; }
  const Devices& failed_devices() const { return failed_; }
  const Devices& skip_devices() const { return skipped_; }

  void log_message(const std::string& message, FWMsgType type = FWMsgType::INFO);

  // True when the file may be used; otherwise the reason went through log_message.
  bool validate_firmware_file(const std::string& path);
  // (version label, image); both empty when the file cannot be read or decoded.
  static std::pair<std::string, Bytes> get_fw_vers_and_content(const std::string& path, bool is_dali = false);
  static std::pair<std::string, Bytes> get_dali_fw_vers_and_content(const std::string& path);
  // The label of an image in memory (fixture or gateway).
  static std::string fw_version_of(ByteView image, bool is_dali = false);

  // The devices whose software version label, read afresh, differs from `fw_version`.
  static Devices filter_out_same_fw_devices(const Devices& devices, const std::string& fw_version);

  // Non-positive values take their defaults.
  void set_fw_update_settings(int erase_retry_count, int data_resend_count, double send_data_delay,
                              double launch_bt_erase_delay, double erase_flash_delay);
  // The same from texts (a settings file); any text that is not a number
  // gives all five defaults.
  void set_fw_update_settings_text(const std::string& erase_retry_count, const std::string& data_resend_count,
                                   const std::string& send_data_delay, const std::string& launch_bt_erase_delay,
                                   const std::string& erase_flash_delay);

  // False for an invalid mode or file (nothing sent); else true, the outcome
  // per fixture in the result lists.
  bool run(const Devices& devices, const std::string& firmware_file,
           FirmwareUpdateMode mode = FirmwareUpdateMode::INDIVIDUAL, bool validate_file = true);
  bool run(const Devices& devices, const std::string& firmware_file, std::string_view mode, bool validate_file = true);

  Devices filter_rdm_supported_devices(const Devices& devices);
  void update_devices_fw_individually(const Devices& devices, const std::string& fw_version, ByteView fw_content);
  void update_devices_fw_via_broadcast(const Devices& devices, const std::string& fw_version, ByteView fw_content);
  // (failed, passed)
  std::pair<Devices, Devices> update_firmware_for_devices(const Devices& devices, const std::string& fw_ver,
                                                          ByteView fw_data);
  // (failed, to update)
  std::pair<Devices, Devices> firmware_update_prep(const Devices& devices, const std::string& targeted_fw_ver);
  Devices unlock_devices(const Devices& devices);
  Devices reset_devices(const Devices& devices, int flag = 1, double wait_time = 2);
  // (in boot loader, failed)
  std::pair<Devices, Devices> verify_bootloader_mode(const Devices& devices, bool reset_required = true);
  void erase_app_via_dmx_broadcast();
  // (passed, failed)
  std::pair<Devices, Devices> post_fw_update(const Devices& devices, const std::string& fw_ver);

 private:
  // (in boot loader, failed to launch)
  std::pair<Devices, Devices> launch_bootloader_for_devices_(const Devices& devices);
  // (passed, failed)
  std::pair<Devices, Devices> send_firmware_data_for_devices_(const Devices& devices, const std::string& fw_ver,
                                                              ByteView fw_data);
  void pass_(const DevicePtr& device);
  void fail_(const DevicePtr& device);

  RdmDmxNetworkBase* interface_;
  std::optional<Dlg> dlg_;
  bool is_dali_;
  std::shared_ptr<FWUpdateProgressTracker> tracker_ = std::make_shared<FWUpdateProgressTracker>();
  std::vector<Bytes> passed_;
  Devices failed_;
  Devices skipped_;
  log::Logger logger_;
};

}  // namespace ombrix
