#pragma once
// One RDM fixture found on an interface: every read and write of its
// settings, decoded into numbers, texts, flags and records, and the
// maintenance operations that change what runs on it (factory unlock, boot
// loader, firmware hand-over, WOW-ID preparation and restore). Each operation
// is one or a few RDM transactions with three attempts; failures are logged
// and returned, never raised, except for the few argument checks that raise
// std::invalid_argument before anything is sent.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OmbrixLib/fixture_keys.hpp"
#include "OmbrixLib/device_engine.hpp"
#include "OmbrixLib/device_personalities_lookup.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"

namespace ombrix {

class RdmDmxNetworkBase;

// Names of the cached attributes and their defaults.
struct DeviceAttr {
  static constexpr std::string_view FOOTPRINT = "footprint";
  static constexpr std::string_view CURRENT_PERSONALITY = "current_personality";
  static constexpr std::string_view PERSONALITY_COUNT = "personality_count";
  static constexpr std::string_view START_ADDR = "start_address";
  static constexpr std::string_view SUB_DEV_COUNT = "sub_device_count";
  static constexpr std::string_view RDM_VERSION = "rdm_version";
  static constexpr std::string_view PRODUCT_CATEGORY = "product_category";
  static constexpr std::string_view MODEL_ID = "model_id";
  static constexpr std::string_view SW_VERSION = "software_version";
  static constexpr std::string_view SENSOR_COUNT = "sensor_count";
  static constexpr std::string_view SLOT_DESC = "slots_description";
  static constexpr std::string_view SW_VERS_LABEL = "software_version_label";
  static constexpr std::string_view DEV_MODEL_DESC = "device_model_description";
  static constexpr std::string_view DEV_LABEL = "device_label";
  static constexpr std::string_view MANUFACTURER_LABEL = "manufacturer_label";
  static constexpr std::string_view BOOT_VERS_LABEL = "boot_version_label";
  static constexpr std::string_view PERSONALITY_DESC = "personality_description";
  static constexpr std::string_view SENSOR_INFO = "sensors_info";

  // A fresh copy of the defaults (an absent default is a null value).
  static nlohmann::json get_default_vals();
  // One default; null for a name not in the table.
  static nlohmann::json get_default_val(std::string_view name);
};

class Device {
 public:
  // Shared by every device; the firmware update settings change them.
  static inline int FW_ERASE_RETRY_COUNT = 5;
  static inline int FW_DATA_UPDATE_RETRY_COUNT = 3;
  static inline double FW_LAUNCH_BT_ERASE_DELAY_SEC = 0.5;
  static inline double FW_ERASE_FLASH_DELAY_SEC = 1;

  // XOR-ed over the fixture's CPU ID to make the factory-lock pass phrase;
  // the fixtures' firmware holds the same table. A setting (FixtureKeys), so
  // the key is not compiled in; empty when no settings file provides it.
  static std::optional<PassPhraseTable> _PASS_PHRASE_OBFUSCATE() { return FixtureKeys::pass_phrase_obfuscate(); }

  static constexpr int RETRY_COUNT = 3;
  static constexpr int WOW_ID_ROUNDS = 15;  // rounds 0..14 mark the id, round 15 restores it
  static constexpr std::size_t CUSTOM_MODEL_DESC_MAX = 32;
  static constexpr std::size_t WOW_ID_CLEAR_LEN = 31;

  // A device found on `nwk` (not owned; may be null): its commands go to the
  // interface's protocol object. Sends nothing.
  Device(Bytes uid, RdmDmxNetworkBase* nwk);
  // A device whose commands go to `engine`.
  Device(Bytes uid, RdmDmxNetworkBase* nwk, std::shared_ptr<DeviceEngine> engine);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Identity and routing.
  const Bytes& get_uid() const { return uid_; }
  const std::string& get_uid_str() const { return uid_str_; }
  RdmDmxNetworkBase* network_interface() const { return nwk_; }
  DeviceEngine& engine() const { return *engine_; }
  void set_node_ip(const std::string& ip) { node_ip_ = ip; }
  void set_port_address(int port_addr) { port_address_ = port_addr; }
  const std::string& node_ip() const { return node_ip_; }
  int port_address() const { return port_address_; }
  void set_lock_send_cmd(bool lock) { engine_->set_lock_send_cmd(lock); }
  void set_debug_mode(bool val) { engine_->set_debug_mode(val); }
  // Where firmware update stages are reported (not owned; null for none).
  void set_fw_update_tracker(FwStageSink* tracker) { tracker_ = tracker; }

  // Cached attributes.
  const nlohmann::json& attributes() const { return attrs_; }
  nlohmann::json get_attribute(std::string_view key) const;

  // DEVICE_INFO.
  bool get_basic_info();
  std::optional<std::string> get_rdm_version(bool fresh = true);
  int get_product_category(bool fresh = true);
  int get_footprint(bool fresh = true);
  int get_personality_current(bool fresh = true);
  int get_personality_count(bool fresh = true);
  int get_start_address(bool fresh = true);
  int get_sub_device_count(bool fresh = true);
  int get_sensor_count(bool fresh = true);

  // Labels.
  std::string get_software_version_label(bool fresh = false);
  std::string get_device_label(bool fresh = false);
  std::string get_manufacturer_label(bool fresh = false);
  std::string get_boot_version_label(bool fresh = false);
  std::string get_model_description();
  bool set_device_label(const std::string& text);
  bool set_custom_model_description(const std::string& text);

  // Descriptions and sensors.
  std::vector<std::string> get_personalities_description();
  std::vector<std::string> get_slots_description();
  std::vector<nlohmann::json> get_sensors_definition();
  std::vector<nlohmann::json> get_sensors_value();
  std::pair<int, nlohmann::json> get_sensors_value_raw(int idx);
  const std::vector<nlohmann::json>& sensors() const { return sensors_; }
  Bytes get_each_monitor_value(int index);
  Bytes get_voltage_value() { return get_each_monitor_value(0); }
  Bytes get_current_value() { return get_each_monitor_value(1); }
  // (current, voltage)
  std::pair<Bytes, Bytes> get_monitor_values();

  // Parameters.
  std::vector<uint16_t> get_supported_pids();
  const std::vector<nlohmann::json>& get_parameters_information();
  void update_parameter_description(uint16_t pid);
  const std::vector<nlohmann::json>& parameter_information() const { return param_info_; }
  std::string get_param_info_str(uint16_t pid) const;
  Bytes get_param(uint16_t pid, std::optional<Bytes> raw_data = std::nullopt, int min_data_len = 0);
  RETURNVAL get_param_raw(uint16_t pid, std::optional<Bytes> raw_data = std::nullopt, int min_data_len = 0);
  bool set_param(uint16_t pid, const Bytes& raw_data = {});
  RETURNVAL set_param_raw(uint16_t pid, const Bytes& raw_data = {});

  // Settings.
  std::optional<int> get_fan();
  bool set_fan(int mode);
  std::optional<int> get_fixture_addressed();
  bool set_fixture_addressed(int mode);
  bool reset_fixture_address();
  bool set_fixture_addressed_not_done();
  bool set_fixture_addressed_done();
  bool set_fixture_addressed_done_last();
  std::optional<bool> get_direction();
  bool set_direction(int mode);
  std::optional<bool> get_identify();
  bool set_identify(int mode);
  bool set_capture_preset_mode(int mode);
  std::optional<bool> get_dmx_startup_mode();
  bool set_dmx_startup_mode(int mode);
  std::optional<Bytes> get_ntc_thresh();
  bool set_ntc_thresh(int driver_throttle, int driver_recovery, int led_throttle, int led_recovery);
  bool is_factory_mode_supported();
  std::optional<bool> get_factory_mode();
  bool set_factory_mode(int mode);
  bool set_factory_default();
  bool set_reset_config(int mode = 5);
  std::optional<int> get_pwm_scale();
  std::optional<Bytes> get_channel_scale();
  bool set_channel_scale(int red, int green, int blue, int white, int amber);
  std::optional<int> get_power_limit();
  bool set_power_limit(int power);  // throws std::invalid_argument outside 0..100
  std::optional<uint64_t> get_powercycle_count();
  std::optional<int> get_output_response_time();
  bool set_output_response_time(int value);
  std::optional<int> get_sip_active();
  bool set_sip_active(int mode);
  std::optional<int> get_pwm_polarity();
  bool set_pwm_polarity(int mode);
  std::optional<int> get_pwm_frequency();
  bool set_pwm_frequency(int frequency);
  bool set_start_address(int addr);
  // How the last write ended: EC_NO_ERROR, EC_NO_RESPONSE (no answer, and
  // the value read back was not the one written), EC_NACK (refused) or EC_ERROR.
  int last_write_error() const { return last_write_error_; }
  std::optional<int> get_personality();
  bool set_personality(int personality);
  std::optional<int> get_luminaire_type();
  bool set_luminaire_type(int type);
  std::optional<int> get_panel_type();
  bool set_panel_type(int panel_type);
  std::optional<int> get_fitting_length();
  bool set_fitting_length(int length);  // throws std::invalid_argument outside 1..50
  std::optional<int> get_pwm_pin_mirrored();
  bool set_pwm_pin_mirrored(int mode);
  std::optional<uint32_t> get_uid_override();
  bool set_uid_override(uint32_t new_uid);
  std::optional<std::string> get_wow_id();
  bool set_wow_id(const std::string& text);
  bool clear_wow_id();
  virtual bool reset(int flag);
  std::optional<int> get_pot_value(int channel);
  std::vector<std::map<int, std::optional<int>>> get_pots_value();
  bool set_pot_value(int channel, int value);
  bool set_comms_through_data_relay(const Bytes& data);
  int get_comms_through_data_relay();
  SipInfo get_sip_info();
  SipInfo get_sip_test_info();
  SipError get_sip_error();

  // Calls the argument-free getter of that name (the names of PIDInfoGetter)
  // and gives its result as JSON (null for absent); nothing for an unknown
  // name.
  std::optional<nlohmann::json> call_getter(std::string_view name);

  // Maintenance.
  virtual bool unlock();
  virtual bool support_rdm_fw_update(bool refresh = false);
  virtual bool is_bootloader_stat(double interval_time = 1, int max_retry = 10);
  virtual bool init_bootloader();
  bool launch_bootloader_mode(const std::string& fw_version, bool skip_fw_prep = false);
  void send_fw_content(ByteView fw_content, const FwDataProgressFn& update_function = {});
  bool pre_update_required(const std::string& new_fw_ver);
  static bool is_new_h9_or_s7_fw(const std::string& fw_version);
  static bool is_empty_wow_id(std::string_view wow_id);
  bool firmware_update_prep(int round_count, bool skip_delay = false, bool unlock_required = true);
  bool get_fw_update_stat(const std::string& target_fw_version);
  bool update_firmware(const std::string& fw_version, ByteView fw_content,
                       const FwDataProgressFn& update_function = {}, bool skip_prep = false);
  bool _valid_fw_version(const std::string& fw_version, const std::optional<std::string>& dev_fw_version = {});
  virtual bool _pre_update_fw(const std::string& new_fw_ver, bool check_required = true);
  virtual bool _post_fw_update(const std::string& targeted_fw_version);
  // Writes the WOW ID saved by the preparation back (clears it when it was
  // empty), after unlocking; false when none is saved or it was not written.
  bool _restore_wow_id();

  // Firmware state.
  const std::optional<Bytes>& cpu_id() const { return cpu_id_; }
  const std::optional<std::string>& current_wow_id() const { return curr_wow_id_; }
  const std::optional<std::string>& saved_wow_id() const { return saved_wow_id_; }

 protected:
  using Op = std::function<RETURNVAL()>;

  // Read retry: repeats while the answer is shorter than `min_data_len` (an
  // error without data counts as -1).
  virtual RETURNVAL _get_cmd_retries(const Op& op, int min_data_len = 1, double delay = 0);
  // Write retry: repeats while the result is an error.
  virtual RETURNVAL _set_cmd_retries(const Op& op, double delay = 0);

  // One GET or SET of `pid` with `data` through the engine.
  Op get_op(uint16_t pid, Bytes data = {});
  Op set_op(uint16_t pid, Bytes data = {});
  RETURNVAL read(uint16_t pid, Bytes data = {}, int min_data_len = 1, double delay = 0);
  RETURNVAL write_retry_get(uint16_t pid, Bytes data = {});
  RETURNVAL write(uint16_t pid, Bytes data = {}, double delay = 0);

  // Getters through the write retry: the answer, or nothing (logged) when
  // it failed or is shorter than `need`.
  std::optional<Bytes> get_data(uint16_t pid, std::string_view what, std::size_t need = 1, Bytes request = {});
  bool set_logged(uint16_t pid, Bytes data, std::string_view what);
  std::optional<int> get_u8_param(uint16_t pid, std::string_view what);

  std::string _get_property(std::string_view key, uint16_t pid, bool fresh);
  void decode_device_info(ByteView data);
  int int_attr(std::string_view key) const;

  bool _erase_app();
  enum class BootProbe { BootLoader, Application, Silent };
  BootProbe probe_bootloader(double interval_time, int max_retry);
  bool _erase_app_launch_bootloader();

  const log::Logger& logger() const { return logger_; }
  // The firmware update's stage sink; null when nobody follows the update.
  FwStageSink* fw_tracker() const { return tracker_; }

 private:
  // Personality lookup key parts of step 1, read from the fixture.
  struct PersonalityKey {
    std::string label;
    enum class Family { G5Olvane, T4R8, Other } family = Family::Other;
    std::optional<int> panel_type;
    std::optional<int> fitting_length;
  };
  PersonalityKey personality_key();
  SipInfo read_sip_info(bool test);

  Bytes uid_;
  std::string uid_str_;
  RdmDmxNetworkBase* nwk_;
  std::shared_ptr<DeviceEngine> engine_;
  FwStageSink* tracker_ = nullptr;
  nlohmann::json attrs_;
  std::string node_ip_;
  int port_address_ = 0;
  std::vector<nlohmann::json> param_info_;
  std::vector<nlohmann::json> sensors_;
  PersonalitiesLookupCtrl& personalities_lookup_;

  std::optional<Bytes> cpu_id_;
  bool rdm_fw_update_ = false;
  std::optional<std::string> curr_wow_id_;
  std::optional<std::string> saved_wow_id_;

  log::Logger logger_;
  int last_write_error_ = EC_NO_ERROR;
};

}  // namespace ombrix
