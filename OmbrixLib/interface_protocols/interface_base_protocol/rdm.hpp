#pragma once
// The RDM command engine: one GET or SET request/response transaction on an
// interface, and a named operation for every parameter the tool uses. Every
// result is a RETURNVAL; nothing is raised for transport or device failures.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message_req_generator.hpp"

namespace ombrix {

class RdmDmxNetworkBase;

class RDM {
 public:
  // All devices; a request to it goes out as a discovery request.
  static constexpr Uid BROADCAST{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  // The maker's firmware data packet over RDM.
  static constexpr std::size_t FW_SUB_START_CODE_SZ = 1;
  static constexpr std::size_t FW_ADDR_SZ = 4;
  static constexpr std::size_t FW_DATA_PACKET_SZ = 192;
  static constexpr std::size_t FW_PACKET_SZ = FW_SUB_START_CODE_SZ + FW_ADDR_SZ + FW_DATA_PACKET_SZ;

  // Discovery muting.
  static constexpr int MUTE = 0;
  static constexpr int UNMUTE = 1;

  static constexpr uint8_t PORT_ID = 1;
  static constexpr uint16_t SUB_DEVICE = 0;  // the root device only

  // Pause before the second read when the first answer belonged to another
  // transaction.
  static constexpr double MISMATCH_PAUSE_SEC = 0.003;

  // Serialises the GET/SET transactions of every interface in the process.
  static inline std::mutex command_lock;

  // `nwk` is not owned and outlives the engine; its UID is read once here.
  explicit RDM(RdmDmxNetworkBase* nwk);
  virtual ~RDM() = default;
  RDM(const RDM&) = delete;
  RDM& operator=(const RDM&) = delete;

  RETURNVAL get_command(ByteView uid, uint16_t pid, ByteView data = {});
  RETURNVAL set_command(ByteView uid, uint16_t pid, ByteView data = {});

  // Removes entry `idx` (negative counts from the end) when the list is
  // longer than |idx|.
  bool remove_uid_by_index(int idx);

  // Run before each request.
  virtual void pre_send_packet() {}

  const std::vector<Bytes>& discovered_uids() const { return discovered_uids_; }
  const Bytes& controller_uid() const { return controller_uid_; }
  RdmDmxNetworkBase* rdm_interface() const { return rdm_nwk_; }
  // Number of the latest request (0 before the first).
  uint8_t transaction_number() const { return req_gen_.transaction_number(); }

  // GET, no data.
  RETURNVAL get_device_info_by_uid(ByteView uid);
  RETURNVAL get_sw_ver_lbl_by_uid(ByteView uid);
  RETURNVAL get_model_desc_by_uid(ByteView uid);
  RETURNVAL get_device_label_by_uid(ByteView uid);
  RETURNVAL get_wow_id_by_uid(ByteView uid);
  RETURNVAL get_manufacturer_lbl_by_uid(ByteView uid);
  RETURNVAL get_boot_version_lbl_by_uid(ByteView uid);
  RETURNVAL get_supported_params_by_uid(ByteView uid);
  RETURNVAL get_ombrix_factory_key_by_uid(ByteView uid);
  RETURNVAL get_ombrix_cpu_id_by_uid(ByteView uid);
  RETURNVAL get_ombrix_dmx_info(ByteView uid);
  RETURNVAL get_ombrix_sip_info(ByteView uid);
  RETURNVAL get_ombrix_dmx_chksum_error(ByteView uid);
  RETURNVAL get_ombrix_sip_chksum_error(ByteView uid);
  RETURNVAL get_ombrix_sip_length_error(ByteView uid);
  RETURNVAL get_fan_by_uid(ByteView uid);
  RETURNVAL get_fixture_addressed_by_uid(ByteView uid);
  RETURNVAL get_direction_by_uid(ByteView uid);
  RETURNVAL get_identify_by_uid(ByteView uid);
  RETURNVAL get_ntc_thresh_by_uid(ByteView uid);
  RETURNVAL get_factory_mode_by_uid(ByteView uid);
  RETURNVAL get_dmx_startup_mode_by_uid(ByteView uid);
  RETURNVAL get_pwm_scale_by_uid(ByteView uid);
  RETURNVAL get_channel_scale_by_uid(ByteView uid);
  RETURNVAL get_power_limit_by_uid(ByteView uid);
  RETURNVAL get_powercycle_count_by_uid(ByteView uid);
  RETURNVAL get_output_response_time_by_uid(ByteView uid);
  RETURNVAL get_personality_by_uid(ByteView uid);
  RETURNVAL get_sip_active_by_uid(ByteView uid);
  RETURNVAL get_pwm_polarity_by_uid(ByteView uid);
  RETURNVAL get_pwm_frequency_by_uid(ByteView uid);
  RETURNVAL get_luminaire_type_by_uid(ByteView uid);
  RETURNVAL get_panel_type_by_uid(ByteView uid);
  RETURNVAL get_fitting_length_by_uid(ByteView uid);
  RETURNVAL get_pwm_pin_mirrored_by_uid(ByteView uid);
  RETURNVAL get_uid_override_by_uid(ByteView uid);
  RETURNVAL get_comms_through_data_relay(ByteView uid);

  // GET, one byte.
  RETURNVAL get_personality_desc_by_uid(ByteView uid, int index);
  RETURNVAL get_sensor_definition_by_uid(ByteView uid, int index);
  RETURNVAL get_sensor_value_by_uid(ByteView uid, int index);
  RETURNVAL get_monitor_value_by_uid(ByteView uid, int index);
  RETURNVAL get_pot_value_by_uid(ByteView uid, int channel);

  // GET, 16 bits.
  RETURNVAL get_slot_desc_by_uid(ByteView uid, int slot_index);
  RETURNVAL get_manu_param_desc_by_uid(ByteView uid, int pid);

  // GET, fixed data (the single byte 0).
  RETURNVAL get_ombrix_dmx_test_info(ByteView uid);
  RETURNVAL get_ombrix_sip_test_info(ByteView uid);
  RETURNVAL get_factory_mode_by_uid_with_garbage_value(ByteView uid);

  // SET, no data.
  RETURNVAL launch_bootloader(ByteView uid);
  RETURNVAL set_factory_default_by_uid(ByteView uid);

  // SET, one byte.
  RETURNVAL set_fan_by_uid(ByteView uid, int mode);
  RETURNVAL set_fixture_addressed_by_uid(ByteView uid, int mode);
  RETURNVAL set_direction_by_uid(ByteView uid, int mode);
  RETURNVAL set_identify_by_uid(ByteView uid, int mode);
  RETURNVAL set_factory_mode_by_uid(ByteView uid, int mode);
  RETURNVAL set_reset_config_by_uid(ByteView uid, int mode);
  RETURNVAL set_power_limit_by_uid(ByteView uid, int mode);
  RETURNVAL set_output_response_time_by_uid(ByteView uid, int mode);
  RETURNVAL set_sip_active_by_uid(ByteView uid, int mode);
  RETURNVAL set_pwm_polarity_by_uid(ByteView uid, int mode);
  RETURNVAL set_pwm_pin_mirrored_by_uid(ByteView uid, int mode);
  RETURNVAL set_personality_by_uid(ByteView uid, int personality);
  RETURNVAL set_luminaire_type_by_uid(ByteView uid, int type);
  RETURNVAL set_panel_type_by_uid(ByteView uid, int panel_type);
  RETURNVAL set_fitting_length_by_uid(ByteView uid, int length);
  RETURNVAL reset_by_uid(ByteView uid, int flag);
  RETURNVAL erase_app(ByteView uid);

  // SET, 16 bits.
  RETURNVAL set_capture_preset_by_uid(ByteView uid, int scene);
  RETURNVAL set_dmx_startup_mode_by_uid(ByteView uid, int mode);
  RETURNVAL set_start_addr_by_uid(ByteView uid, int address);
  RETURNVAL set_pwm_frequency_by_uid(ByteView uid, int frequency);
  RETURNVAL set_pot_value_by_uid(ByteView uid, int channel, int value);

  // SET, 32 bits.
  RETURNVAL set_ntc_thresh_by_uid(ByteView uid, uint32_t packed_value);
  RETURNVAL set_ombrix_factory_lock_by_uid(ByteView uid, uint32_t answer);
  RETURNVAL set_uid_override_by_uid(ByteView uid, uint32_t value);

  // SET, the caller's bytes.
  RETURNVAL set_device_label_by_uid(ByteView uid, ByteView text);
  RETURNVAL set_wow_id_by_uid(ByteView uid, ByteView text);
  RETURNVAL set_channel_scale_by_uid(ByteView uid, ByteView scales);
  RETURNVAL set_custom_model_desc_by_uid(ByteView uid, ByteView text);
  RETURNVAL set_comms_through_data_relay(ByteView uid, ByteView data);

  // FIRMWARE_UPGRADE: INFO, image size, the 32-byte date text, version
  // (0 0 when not given).
  RETURNVAL set_fw_upgrade_info(ByteView uid, ByteView fw_size, ByteView data,
                                std::optional<Bytes> fw_version = std::nullopt);
  // FIRMWARE_UPGRADE: DATA, flash address, at most FW_DATA_PACKET_SZ bytes.
  RETURNVAL set_fw_upgrade_data(ByteView uid, ByteView addr, ByteView fw_data);

 protected:
  // What one received frame says.
  struct ParsedResponse {
    RETURNVAL result;
    uint8_t transaction_number = 0;
    bool checks_out = true;  // false: the frame failed its checksum (an error result)
  };

  // One transaction, holding the interface's line throughout; the caller
  // holds command_lock (discovery does not).
  virtual RETURNVAL _send_packet(ByteView uid, uint8_t cmd_class, uint16_t pid, ByteView data = {});
  // The controller UID as the interface now reports it, while it is still the master UID.
  void take_controller_uid();
  // Puts a built request on the line.
  virtual bool _do_send_packet(ByteView uid, ByteView frame);
  virtual RETURNVAL _wait_for_response(uint8_t expected_txn, bool discovery_request);
  virtual ParsedResponse _parse_response(ByteView frame, uint8_t expected_txn);

  const log::Logger& rdm_logger() const { return rdm_logger_; }

  std::vector<Bytes> discovered_uids_;

 private:
  RETURNVAL get0(ByteView uid, uint16_t pid) { return get_command(uid, pid); }
  RETURNVAL get8(ByteView uid, uint16_t pid, int v);
  RETURNVAL get16(ByteView uid, uint16_t pid, int v);
  RETURNVAL set0(ByteView uid, uint16_t pid) { return set_command(uid, pid); }
  RETURNVAL set8(ByteView uid, uint16_t pid, int v);
  RETURNVAL set16(ByteView uid, uint16_t pid, int v);
  RETURNVAL set32(ByteView uid, uint16_t pid, uint32_t v);

  RdmDmxNetworkBase* rdm_nwk_;
  Bytes controller_uid_;
  RdmMessageReqGenerator req_gen_;
  log::Logger rdm_logger_;
};

}  // namespace ombrix
