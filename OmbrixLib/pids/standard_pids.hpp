#pragma once
// ANSI E1.20 and E1.37-1 numbers under the standards' own names.

#include <cstdint>

#include "OmbrixLib/pids/pid_utils.hpp"

namespace ombrix {

struct StandardPIDs {
  // Start codes.
  static constexpr std::uint8_t E120_SC_RDM = 0xCC;
  static constexpr std::uint8_t E120_SC_SUB_MESSAGE = 0x01;
  static constexpr std::uint8_t E120_SC_DMX = 0x00;  // null start code
  static constexpr std::uint8_t E120_SC_MFR = 0x91;  // the maker's alternate start code

  // Command classes.
  static constexpr std::uint8_t E120_DISCOVERY_COMMAND = 0x10;
  static constexpr std::uint8_t E120_DISCOVERY_COMMAND_RESPONSE = 0x11;
  static constexpr std::uint8_t E120_GET_COMMAND = 0x20;
  static constexpr std::uint8_t E120_GET_COMMAND_RESPONSE = 0x21;
  static constexpr std::uint8_t E120_SET_COMMAND = 0x30;
  static constexpr std::uint8_t E120_SET_COMMAND_RESPONSE = 0x31;

  // Response types.
  static constexpr std::uint8_t E120_RESPONSE_TYPE_ACK = 0x00;
  static constexpr std::uint8_t E120_RESPONSE_TYPE_ACK_TIMER = 0x01;
  static constexpr std::uint8_t E120_RESPONSE_TYPE_NACK_REASON = 0x02;
  static constexpr std::uint8_t E120_RESPONSE_TYPE_ACK_OVERFLOW = 0x03;

  // NACK reason codes (the 16-bit parameter data of a NACK answer).
  static constexpr std::uint16_t E120_NR_UNKNOWN_PID = 0x0000;
  static constexpr std::uint16_t E120_NR_FORMAT_ERROR = 0x0001;
  static constexpr std::uint16_t E120_NR_HARDWARE_FAULT = 0x0002;
  static constexpr std::uint16_t E120_NR_PROXY_REJECT = 0x0003;
  static constexpr std::uint16_t E120_NR_WRITE_PROTECT = 0x0004;
  static constexpr std::uint16_t E120_NR_UNSUPPORTED_COMMAND_CLASS = 0x0005;
  static constexpr std::uint16_t E120_NR_DATA_OUT_OF_RANGE = 0x0006;
  static constexpr std::uint16_t E120_NR_BUFFER_FULL = 0x0007;
  static constexpr std::uint16_t E120_NR_PACKET_SIZE_UNSUPPORTED = 0x0008;
  static constexpr std::uint16_t E120_NR_SUB_DEVICE_OUT_OF_RANGE = 0x0009;
  static constexpr std::uint16_t E120_NR_PROXY_BUFFER_FULL = 0x000A;

  // Status types (STATUS_MESSAGES, QUEUED_MESSAGE).
  static constexpr std::uint8_t E120_STATUS_NONE = 0x00;
  static constexpr std::uint8_t E120_STATUS_GET_LAST_MESSAGE = 0x01;
  static constexpr std::uint8_t E120_STATUS_ADVISORY = 0x02;
  static constexpr std::uint8_t E120_STATUS_WARNING = 0x03;
  static constexpr std::uint8_t E120_STATUS_ERROR = 0x04;

  // Discovery.
  static constexpr std::uint16_t E120_DISC_UNIQUE_BRANCH = 0x0001;
  static constexpr std::uint16_t E120_DISC_MUTE = 0x0002;
  static constexpr std::uint16_t E120_DISC_UN_MUTE = 0x0003;

  // Status and information.
  static constexpr std::uint16_t E120_QUEUED_MESSAGE = 0x0020;
  static constexpr std::uint16_t E120_STATUS_MESSAGES = 0x0030;
  static constexpr std::uint16_t E120_SUPPORTED_PARAMETERS = 0x0050;
  static constexpr std::uint16_t E120_PARAMETER_DESCRIPTION = 0x0051;
  static constexpr std::uint16_t E120_DEVICE_INFO = 0x0060;

  // Labels and versions.
  static constexpr std::uint16_t E120_DEVICE_MODEL_DESCRIPTION = 0x0080;
  static constexpr std::uint16_t E120_MANUFACTURER_LABEL = 0x0081;
  static constexpr std::uint16_t E120_DEVICE_LABEL = 0x0082;
  static constexpr std::uint16_t E120_FACTORY_DEFAULTS = 0x0090;
  static constexpr std::uint16_t E120_SOFTWARE_VERSION_LABEL = 0x00C0;
  static constexpr std::uint16_t E120_BOOT_SOFTWARE_VERSION_ID = 0x00C1;
  static constexpr std::uint16_t E120_BOOT_SOFTWARE_VERSION_LABEL = 0x00C2;

  // DMX set-up.
  static constexpr std::uint16_t E120_DMX_PERSONALITY = 0x00E0;
  static constexpr std::uint16_t E120_DMX_PERSONALITY_DESCRIPTION = 0x00E1;
  static constexpr std::uint16_t E120_DMX_START_ADDRESS = 0x00F0;
  static constexpr std::uint16_t E120_SLOT_INFO = 0x0120;
  static constexpr std::uint16_t E120_SLOT_DESCRIPTION = 0x0121;
  static constexpr std::uint16_t E137_1_DMX_STARTUP_MODE = 0x0142;

  // Sensors and counters.
  static constexpr std::uint16_t E120_SENSOR_DEFINITION = 0x0200;
  static constexpr std::uint16_t E120_SENSOR_VALUE = 0x0201;
  static constexpr std::uint16_t E120_DEVICE_HOURS = 0x0400;
  static constexpr std::uint16_t E120_DEVICE_POWER_CYCLES = 0x0405;

  // E1.37-1 output.
  static constexpr std::uint16_t E137_1_OUTPUT_RESPONSE_TIME = 0x0345;
  static constexpr std::uint16_t E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION = 0x0346;
  static constexpr std::uint16_t E137_1_MODULATION_FREQUENCY = 0x0347;
  static constexpr std::uint16_t E137_1_MODULATION_FREQUENCY_DESCRIPTION = 0x0348;

  // Control.
  static constexpr std::uint16_t E120_IDENTIFY_DEVICE = 0x1000;
  static constexpr std::uint16_t E120_RESET_DEVICE = 0x1001;
  static constexpr std::uint16_t E120_CAPTURE_PRESET = 0x1030;
  static constexpr std::uint16_t E120_PRESET_PLAYBACK = 0x1031;
  static constexpr std::uint16_t E137_1_PRESET_INFO = 0x1041;

  // Description fields.
  static constexpr std::uint8_t E120_UNITS_NONE = 0;
  static constexpr std::uint8_t E120_PREFIX_NONE = 0;

  // PID of the fallback entry of the description table.
  static constexpr std::uint16_t PID_UNKNOWN = 0;

  static constexpr PidParam E137_1_OUTPUT_RESPONSE_TIME_PARAM{1, 10, 1};
};

}  // namespace ombrix
