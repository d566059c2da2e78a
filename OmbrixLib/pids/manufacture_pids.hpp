#pragma once
// The maker's own parameter IDs (0x8000 and up), the sub start codes of its
// boot-loader and test frames, and its ESTA manufacturer ID.

#include <cstdint>

#include "OmbrixLib/pids/pid_utils.hpp"

// The manufacturer ID comes from the build as a macro. A macro of that name
// would rewrite every use of the constant below (`PidLoader::MFR_OMBRIX_ID`
// would become `PidLoader::0x7A70`), so its value is captured once and the
// macro redefined to its own name: it stays defined for `#ifdef` tests, and
// the name now means the typed constant `ombrix::MFR_OMBRIX_ID`.
#ifdef MFR_OMBRIX_ID
namespace ombrix::detail {
inline constexpr std::uint16_t mfr_ombrix_id_from_build = MFR_OMBRIX_ID;
}
#undef MFR_OMBRIX_ID
#else
namespace ombrix::detail {
inline constexpr std::uint16_t mfr_ombrix_id_from_build = 0x7A70;
}
#endif
#define MFR_OMBRIX_ID MFR_OMBRIX_ID

namespace ombrix {

// The maker's ESTA manufacturer ID: the first two bytes of every fixture UID,
// of the maker's broadcast UID (ID then FF FF FF FF) and of the search range.
inline constexpr std::uint16_t MFR_OMBRIX_ID = detail::mfr_ombrix_id_from_build;

// Values of the FIXTURE_ADDRESSED parameter.
struct MFR_PID_FIXTURE_ADDRESSED_MODE {
  static constexpr std::uint8_t NOT_DONE = 0;
  static constexpr std::uint8_t DONE = 1;       // address assigned
  static constexpr std::uint8_t DONE_LAST = 2;  // last fixture of an addressing run
  static constexpr std::uint8_t RESET = 3;      // clears the addressed state
};

// Sub start code after the destination of a manufacturer DMX frame, and the
// first byte of FIRMWARE_UPGRADE's parameter data.
struct MFR_SUB_SC_BOOT_MODE {
  static constexpr std::uint8_t TEST_FIXED = 0xF0;  // test frame with fixed levels
  static constexpr std::uint8_t INFO = 0xF1;        // firmware size and date
  static constexpr std::uint8_t DATA = 0xF2;        // firmware data at an address
  static constexpr std::uint8_t PROG = 0xF3;        // erase the application
  static constexpr std::uint8_t HOLD = 0xF4;        // hold in the boot loader
  static constexpr std::uint8_t TEST_EXIT = 0xF7;   // leave the test mode
};

struct ManufacturePIDs {
  static constexpr std::uint16_t POWER_LIMIT_PERCENT = 0x8000;
  static constexpr std::uint16_t PWM_FREQUENCY = 0x8003;
  static constexpr std::uint16_t PWM_SCALES = 0x8005;
  static constexpr std::uint16_t RESET_CONFIG = 0x8006;
  static constexpr std::uint16_t SIP_ACTIVE = 0x8019;
  static constexpr std::uint16_t COMMS_THOUGH_DATA = 0x801C;
  static constexpr std::uint16_t PWM_POLARITY = 0x801F;
  static constexpr std::uint16_t LAUNCH_BOOTLOADER = 0x8020;
  static constexpr std::uint16_t FIRMWARE_UPGRADE = 0x8033;
  static constexpr std::uint16_t LED_PANEL_TYPE = 0x8040;
  static constexpr std::uint16_t FITTING_LENGTH = 0x8041;
  static constexpr std::uint16_t FACTORY_KEY = 0x8042;
  static constexpr std::uint16_t FACTORY_LOCK = 0x8043;
  static constexpr std::uint16_t LED_LUMINAIRE_TYPE = 0x8049;
  static constexpr std::uint16_t REVERSE_FITTING_DIRECTION = 0x8060;
  static constexpr std::uint16_t UID_OVERRIDE = 0x8100;
  static constexpr std::uint16_t CPU_ID = 0x8101;
  static constexpr std::uint16_t FIXTURE_ADDRESSED = 0x8102;
  static constexpr std::uint16_t WOW_ID = 0x8104;
  static constexpr std::uint16_t NTC_THRESHOLD = 0x8113;
  static constexpr std::uint16_t CHANNEL_SCALE = 0x8114;
  static constexpr std::uint16_t DMX_INFO = 0x8200;
  static constexpr std::uint16_t SIP_INFO = 0x8201;
  static constexpr std::uint16_t DMX_TEST_INFO = 0x8202;
  static constexpr std::uint16_t SIP_TEST_INFO = 0x8203;
  static constexpr std::uint16_t DMX_CHECKSUM_ERROR_DATA = 0x8204;
  static constexpr std::uint16_t SIP_CHECKSUM_ERROR_DATA = 0x8205;
  static constexpr std::uint16_t SIP_LENGTH_ERROR_DATA = 0x8206;
  static constexpr std::uint16_t ADD_FAN = 0x8207;
  static constexpr std::uint16_t PWM_PIN_MIRRORED = 0x8208;
  static constexpr std::uint16_t POT_WIPER_VALUE = 0x820B;
  static constexpr std::uint16_t CUSTOM_MODEL_DESC = 0x820C;
  static constexpr std::uint16_t FACTORY_MODE = 0x820D;
  static constexpr std::uint16_t MONITOR_VALUES = 0x820E;

  static constexpr std::uint16_t MFR_OMBRIX_ID = ::ombrix::MFR_OMBRIX_ID;

  using BOOT_SC_MODE = MFR_SUB_SC_BOOT_MODE;
  using FIXTURE_ADDRESSED_MODE = MFR_PID_FIXTURE_ADDRESSED_MODE;

  static constexpr PidParam POWER_LIMIT_PARAM{1, 100, 1};
  static constexpr PidParam NTC_THRESHOLD_PARAM{40, 120, 5};
  static constexpr PidParam CHANNEL_SCALE_PARAM{0, 100, 1};
};

}  // namespace ombrix
