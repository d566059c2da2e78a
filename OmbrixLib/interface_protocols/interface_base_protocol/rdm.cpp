#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm.hpp"

#include <algorithm>
#include <cstdlib>

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {
using P = PidLoader;

RETURNVAL rdm_error() { return RETURNVAL(EC_ERROR, Bytes{}); }
RETURNVAL no_response() { return RETURNVAL(EC_NO_RESPONSE, Bytes{}); }
RETURNVAL refused() { return RETURNVAL(EC_NACK, Bytes{}); }

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
}  // namespace

RDM::RDM(RdmDmxNetworkBase* nwk)
    : rdm_nwk_(nwk),
      controller_uid_(nwk ? nwk->get_uid() : RdmDmxNetworkBase::_MASTER_UID()),
      req_gen_(PORT_ID, SUB_DEVICE, controller_uid_),
      rdm_logger_(log::get("RDM")) {}

RETURNVAL RDM::get_command(ByteView uid, uint16_t pid, ByteView data) {
  std::lock_guard lk(command_lock);
  return _send_packet(uid, P::E120_GET_COMMAND, pid, data);
}

RETURNVAL RDM::set_command(ByteView uid, uint16_t pid, ByteView data) {
  std::lock_guard lk(command_lock);
  return _send_packet(uid, P::E120_SET_COMMAND, pid, data);
}

bool RDM::remove_uid_by_index(int idx) {
  auto n = static_cast<long>(discovered_uids_.size());
  // -n counts from the end to the first entry, as the device list does: a
  // bound of |idx| < n would refuse -1 on a single UID and leave the
  // protocol remembering a fixture that was taken out of the device list.
  if (idx >= n || idx < -n) return false;
  discovered_uids_.erase(discovered_uids_.begin() + (idx < 0 ? n + idx : idx));
  return true;
}

RETURNVAL RDM::_send_packet(ByteView uid, uint8_t cmd_class, uint16_t pid, ByteView data) {
  pre_send_packet();
  stop_point();
  std::unique_lock<LineLock> line;
  if (rdm_nwk_) line = rdm_nwk_->lock_line();
  take_controller_uid();
  auto frame = req_gen_.generate(uid, cmd_class, pid, data);
  if (!frame) return rdm_error();
  uint8_t txn = req_gen_.transaction_number();
  if (!_do_send_packet(uid, *frame)) return rdm_error();
  bool discovery_request = std::equal(uid.begin(), uid.end(), BROADCAST.begin(), BROADCAST.end());
  return _wait_for_response(txn, discovery_request);
}

void RDM::take_controller_uid() {
  // An interface reports the master UID until its widget has told its own
  // (a widget plugged in after the engine was made): ask until it has.
  if (!rdm_nwk_ || controller_uid_ != RdmDmxNetworkBase::_MASTER_UID()) return;
  Bytes uid = rdm_nwk_->get_uid();
  if (uid == controller_uid_) return;
  controller_uid_ = uid;
  req_gen_.set_interface_uid(controller_uid_);
}

bool RDM::_do_send_packet(ByteView uid, ByteView frame) {
  if (!rdm_nwk_) return false;
  if (std::equal(uid.begin(), uid.end(), BROADCAST.begin(), BROADCAST.end())) return rdm_nwk_->send_disc_req(frame);
  return rdm_nwk_->send_rdm_req(frame);
}

RETURNVAL RDM::_wait_for_response(uint8_t expected_txn, bool discovery_request) {
  RETURNVAL result = no_response();
  if (!rdm_nwk_) return rdm_error();
  // A read of nothing ends the wait at once: it is the interface's read
  // time-out, or the widget's own time-out message, which the interface
  // reports the same way. Messages a widget sends after an answer are the
  // interface's to swallow; an answer left over from an earlier request is
  // told apart here by its transaction number.
  for (int read = 0; read < 2; ++read) {
    stop_point();
    auto [count, bytes] = rdm_nwk_->receive();
    if (discovery_request) rdm_logger_->debug("Data received after discovery request: {}", list_hex(bytes));
    if (count <= 0 || bytes.empty()) break;
    ParsedResponse parsed = _parse_response(bytes, expected_txn);
    if (parsed.transaction_number == expected_txn) {
      result = parsed.result;
      // Answers to a discovery request that run into each other fail their
      // checksum: that is how discovery sees a collision.
      if (discovery_request && !parsed.checks_out) result = RETURNVAL(EC_NO_ERROR, Bytes{});
      break;
    }
    rdm_logger_->debug("Transaction number mismatch - Recv {} != Expected {}. sleeping for 3ms",
                       parsed.transaction_number, expected_txn);
    // Another request's answer: its bytes say nothing about this one.
    result = rdm_error();
    if (read == 0) sleep_s(MISMATCH_PAUSE_SEC);
  }
  return result;
}

RDM::ParsedResponse RDM::_parse_response(ByteView frame, uint8_t expected_txn) {
  ParsedResponse parsed;
  parsed.result = RETURNVAL(EC_NO_ERROR, Bytes{});
  parsed.transaction_number = expected_txn;
  if (frame.empty()) return parsed;
  RdmMessage msg{Bytes(frame.begin(), frame.end())};
  if (!msg.parse()) {
    // A corrupted answer may hide a NACK: it is a failure, so that the
    // caller's retries apply.
    parsed.checks_out = false;
    parsed.result = rdm_error();
    return parsed;
  }
  if (msg.txn_id() != 0) parsed.transaction_number = msg.txn_id();
  if (msg.response_type() == P::E120_RESPONSE_TYPE_NACK_REASON) {
    parsed.result = refused();
  } else if (msg.response_type() != P::E120_RESPONSE_TYPE_ACK) {
    parsed.result = rdm_error();
  } else {
    parsed.result = RETURNVAL(EC_NO_ERROR, msg.data());
  }
  return parsed;
}

RETURNVAL RDM::get8(ByteView uid, uint16_t pid, int v) { return get_command(uid, pid, add_u8(v)); }
RETURNVAL RDM::get16(ByteView uid, uint16_t pid, int v) { return get_command(uid, pid, add_u16(v)); }
RETURNVAL RDM::set8(ByteView uid, uint16_t pid, int v) { return set_command(uid, pid, add_u8(v)); }
RETURNVAL RDM::set16(ByteView uid, uint16_t pid, int v) { return set_command(uid, pid, add_u16(v)); }
RETURNVAL RDM::set32(ByteView uid, uint16_t pid, uint32_t v) { return set_command(uid, pid, add_u32(v)); }

// GET, no data.
RETURNVAL RDM::get_device_info_by_uid(ByteView uid) { return get0(uid, P::E120_DEVICE_INFO); }
RETURNVAL RDM::get_sw_ver_lbl_by_uid(ByteView uid) { return get0(uid, P::E120_SOFTWARE_VERSION_LABEL); }
RETURNVAL RDM::get_model_desc_by_uid(ByteView uid) { return get0(uid, P::E120_DEVICE_MODEL_DESCRIPTION); }
RETURNVAL RDM::get_device_label_by_uid(ByteView uid) { return get0(uid, P::E120_DEVICE_LABEL); }
RETURNVAL RDM::get_wow_id_by_uid(ByteView uid) { return get0(uid, P::WOW_ID); }
RETURNVAL RDM::get_manufacturer_lbl_by_uid(ByteView uid) { return get0(uid, P::E120_MANUFACTURER_LABEL); }
RETURNVAL RDM::get_boot_version_lbl_by_uid(ByteView uid) { return get0(uid, P::E120_BOOT_SOFTWARE_VERSION_LABEL); }
RETURNVAL RDM::get_supported_params_by_uid(ByteView uid) { return get0(uid, P::E120_SUPPORTED_PARAMETERS); }
RETURNVAL RDM::get_ombrix_factory_key_by_uid(ByteView uid) { return get0(uid, P::FACTORY_KEY); }
RETURNVAL RDM::get_ombrix_cpu_id_by_uid(ByteView uid) { return get0(uid, P::CPU_ID); }
RETURNVAL RDM::get_ombrix_dmx_info(ByteView uid) { return get0(uid, P::DMX_INFO); }
RETURNVAL RDM::get_ombrix_sip_info(ByteView uid) { return get0(uid, P::SIP_INFO); }
RETURNVAL RDM::get_ombrix_dmx_chksum_error(ByteView uid) { return get0(uid, P::DMX_CHECKSUM_ERROR_DATA); }
RETURNVAL RDM::get_ombrix_sip_chksum_error(ByteView uid) { return get0(uid, P::SIP_CHECKSUM_ERROR_DATA); }
RETURNVAL RDM::get_ombrix_sip_length_error(ByteView uid) { return get0(uid, P::SIP_LENGTH_ERROR_DATA); }
RETURNVAL RDM::get_fan_by_uid(ByteView uid) { return get0(uid, P::ADD_FAN); }
RETURNVAL RDM::get_fixture_addressed_by_uid(ByteView uid) { return get0(uid, P::FIXTURE_ADDRESSED); }
RETURNVAL RDM::get_direction_by_uid(ByteView uid) { return get0(uid, P::REVERSE_FITTING_DIRECTION); }
RETURNVAL RDM::get_identify_by_uid(ByteView uid) { return get0(uid, P::E120_IDENTIFY_DEVICE); }
RETURNVAL RDM::get_ntc_thresh_by_uid(ByteView uid) { return get0(uid, P::NTC_THRESHOLD); }
RETURNVAL RDM::get_factory_mode_by_uid(ByteView uid) { return get0(uid, P::FACTORY_MODE); }
RETURNVAL RDM::get_dmx_startup_mode_by_uid(ByteView uid) { return get0(uid, P::E137_1_DMX_STARTUP_MODE); }
RETURNVAL RDM::get_pwm_scale_by_uid(ByteView uid) { return get0(uid, P::PWM_SCALES); }
RETURNVAL RDM::get_channel_scale_by_uid(ByteView uid) { return get0(uid, P::CHANNEL_SCALE); }
RETURNVAL RDM::get_power_limit_by_uid(ByteView uid) { return get0(uid, P::POWER_LIMIT_PERCENT); }
RETURNVAL RDM::get_powercycle_count_by_uid(ByteView uid) { return get0(uid, P::E120_DEVICE_POWER_CYCLES); }
RETURNVAL RDM::get_output_response_time_by_uid(ByteView uid) { return get0(uid, P::E137_1_OUTPUT_RESPONSE_TIME); }
RETURNVAL RDM::get_personality_by_uid(ByteView uid) { return get0(uid, P::E120_DMX_PERSONALITY); }
RETURNVAL RDM::get_sip_active_by_uid(ByteView uid) { return get0(uid, P::SIP_ACTIVE); }
RETURNVAL RDM::get_pwm_polarity_by_uid(ByteView uid) { return get0(uid, P::PWM_POLARITY); }
RETURNVAL RDM::get_pwm_frequency_by_uid(ByteView uid) { return get0(uid, P::PWM_FREQUENCY); }
RETURNVAL RDM::get_luminaire_type_by_uid(ByteView uid) { return get0(uid, P::LED_LUMINAIRE_TYPE); }
RETURNVAL RDM::get_panel_type_by_uid(ByteView uid) { return get0(uid, P::LED_PANEL_TYPE); }
RETURNVAL RDM::get_fitting_length_by_uid(ByteView uid) { return get0(uid, P::FITTING_LENGTH); }
RETURNVAL RDM::get_pwm_pin_mirrored_by_uid(ByteView uid) { return get0(uid, P::PWM_PIN_MIRRORED); }
RETURNVAL RDM::get_uid_override_by_uid(ByteView uid) { return get0(uid, P::UID_OVERRIDE); }
RETURNVAL RDM::get_comms_through_data_relay(ByteView uid) { return get0(uid, P::COMMS_THOUGH_DATA); }

// GET, one byte.
RETURNVAL RDM::get_personality_desc_by_uid(ByteView uid, int index) {
  return get8(uid, P::E120_DMX_PERSONALITY_DESCRIPTION, index);
}
RETURNVAL RDM::get_sensor_definition_by_uid(ByteView uid, int index) {
  return get8(uid, P::E120_SENSOR_DEFINITION, index);
}
RETURNVAL RDM::get_sensor_value_by_uid(ByteView uid, int index) { return get8(uid, P::E120_SENSOR_VALUE, index); }
RETURNVAL RDM::get_monitor_value_by_uid(ByteView uid, int index) { return get8(uid, P::MONITOR_VALUES, index); }
RETURNVAL RDM::get_pot_value_by_uid(ByteView uid, int channel) { return get8(uid, P::POT_WIPER_VALUE, channel); }

// GET, 16 bits.
RETURNVAL RDM::get_slot_desc_by_uid(ByteView uid, int slot_index) {
  return get16(uid, P::E120_SLOT_DESCRIPTION, slot_index);
}
RETURNVAL RDM::get_manu_param_desc_by_uid(ByteView uid, int pid) {
  return get16(uid, P::E120_PARAMETER_DESCRIPTION, pid);
}

// GET, fixed data.
RETURNVAL RDM::get_ombrix_dmx_test_info(ByteView uid) { return get8(uid, P::DMX_TEST_INFO, 0); }
RETURNVAL RDM::get_ombrix_sip_test_info(ByteView uid) { return get8(uid, P::SIP_TEST_INFO, 0); }
RETURNVAL RDM::get_factory_mode_by_uid_with_garbage_value(ByteView uid) { return get8(uid, P::FACTORY_MODE, 0); }

// SET, no data.
RETURNVAL RDM::launch_bootloader(ByteView uid) { return set0(uid, P::LAUNCH_BOOTLOADER); }
RETURNVAL RDM::set_factory_default_by_uid(ByteView uid) { return set0(uid, P::E120_FACTORY_DEFAULTS); }

// SET, one byte.
RETURNVAL RDM::set_fan_by_uid(ByteView uid, int mode) { return set8(uid, P::ADD_FAN, mode); }
RETURNVAL RDM::set_fixture_addressed_by_uid(ByteView uid, int mode) { return set8(uid, P::FIXTURE_ADDRESSED, mode); }
RETURNVAL RDM::set_direction_by_uid(ByteView uid, int mode) {
  return set8(uid, P::REVERSE_FITTING_DIRECTION, mode);
}
RETURNVAL RDM::set_identify_by_uid(ByteView uid, int mode) { return set8(uid, P::E120_IDENTIFY_DEVICE, mode); }
RETURNVAL RDM::set_factory_mode_by_uid(ByteView uid, int mode) { return set8(uid, P::FACTORY_MODE, mode); }
RETURNVAL RDM::set_reset_config_by_uid(ByteView uid, int mode) { return set8(uid, P::RESET_CONFIG, mode); }
RETURNVAL RDM::set_power_limit_by_uid(ByteView uid, int mode) { return set8(uid, P::POWER_LIMIT_PERCENT, mode); }
RETURNVAL RDM::set_output_response_time_by_uid(ByteView uid, int mode) {
  return set8(uid, P::E137_1_OUTPUT_RESPONSE_TIME, mode);
}
RETURNVAL RDM::set_sip_active_by_uid(ByteView uid, int mode) { return set8(uid, P::SIP_ACTIVE, mode); }
RETURNVAL RDM::set_pwm_polarity_by_uid(ByteView uid, int mode) { return set8(uid, P::PWM_POLARITY, mode); }
RETURNVAL RDM::set_pwm_pin_mirrored_by_uid(ByteView uid, int mode) { return set8(uid, P::PWM_PIN_MIRRORED, mode); }
RETURNVAL RDM::set_personality_by_uid(ByteView uid, int personality) {
  return set8(uid, P::E120_DMX_PERSONALITY, personality);
}
RETURNVAL RDM::set_luminaire_type_by_uid(ByteView uid, int type) { return set8(uid, P::LED_LUMINAIRE_TYPE, type); }
RETURNVAL RDM::set_panel_type_by_uid(ByteView uid, int panel_type) {
  return set8(uid, P::LED_PANEL_TYPE, panel_type);
}
RETURNVAL RDM::set_fitting_length_by_uid(ByteView uid, int length) { return set8(uid, P::FITTING_LENGTH, length); }
RETURNVAL RDM::reset_by_uid(ByteView uid, int flag) { return set8(uid, P::E120_RESET_DEVICE, flag); }
RETURNVAL RDM::erase_app(ByteView uid) { return set8(uid, P::FIRMWARE_UPGRADE, P::BOOT_SC_MODE::PROG); }

// SET, 16 bits.
RETURNVAL RDM::set_capture_preset_by_uid(ByteView uid, int scene) { return set16(uid, P::E120_CAPTURE_PRESET, scene); }
RETURNVAL RDM::set_dmx_startup_mode_by_uid(ByteView uid, int mode) {
  return set16(uid, P::E137_1_DMX_STARTUP_MODE, mode);
}
RETURNVAL RDM::set_start_addr_by_uid(ByteView uid, int address) {
  return set16(uid, P::E120_DMX_START_ADDRESS, address);
}
RETURNVAL RDM::set_pwm_frequency_by_uid(ByteView uid, int frequency) {
  return set16(uid, P::PWM_FREQUENCY, frequency);
}
RETURNVAL RDM::set_pot_value_by_uid(ByteView uid, int channel, int value) {
  return set16(uid, P::POT_WIPER_VALUE, channel * 256 + value);
}

// SET, 32 bits.
RETURNVAL RDM::set_ntc_thresh_by_uid(ByteView uid, uint32_t packed_value) {
  return set32(uid, P::NTC_THRESHOLD, packed_value);
}
RETURNVAL RDM::set_ombrix_factory_lock_by_uid(ByteView uid, uint32_t answer) {
  return set32(uid, P::FACTORY_LOCK, answer);
}
RETURNVAL RDM::set_uid_override_by_uid(ByteView uid, uint32_t value) { return set32(uid, P::UID_OVERRIDE, value); }

// SET, bytes.
RETURNVAL RDM::set_device_label_by_uid(ByteView uid, ByteView text) {
  return set_command(uid, P::E120_DEVICE_LABEL, text);
}
RETURNVAL RDM::set_wow_id_by_uid(ByteView uid, ByteView text) { return set_command(uid, P::WOW_ID, text); }
RETURNVAL RDM::set_channel_scale_by_uid(ByteView uid, ByteView scales) {
  return set_command(uid, P::CHANNEL_SCALE, scales);
}
RETURNVAL RDM::set_custom_model_desc_by_uid(ByteView uid, ByteView text) {
  return set_command(uid, P::CUSTOM_MODEL_DESC, text);
}
RETURNVAL RDM::set_comms_through_data_relay(ByteView uid, ByteView data) {
  return set_command(uid, P::COMMS_THOUGH_DATA, data);
}

RETURNVAL RDM::set_fw_upgrade_info(ByteView uid, ByteView fw_size, ByteView data, std::optional<Bytes> fw_version) {
  const uint8_t info = P::BOOT_SC_MODE::INFO;
  Bytes version = fw_version.value_or(Bytes{0, 0});
  return set_command(uid, P::FIRMWARE_UPGRADE, concat({ByteView(&info, 1), fw_size, data, version}));
}

RETURNVAL RDM::set_fw_upgrade_data(ByteView uid, ByteView addr, ByteView fw_data) {
  const uint8_t sub = P::BOOT_SC_MODE::DATA;
  Bytes param = concat({ByteView(&sub, 1), addr, fw_data});
  if (param.size() > FW_PACKET_SZ) {
    rdm_logger_->error("Firmware data sent is larger than the limited size.");
    return rdm_error();
  }
  return set_command(uid, P::FIRMWARE_UPGRADE, param);
}

}  // namespace ombrix
