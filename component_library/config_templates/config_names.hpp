#pragma once
// Names of the configuration sections and of their members, which sections
// each edition offers, and the section names of the older file layout.

#include <string>
#include <vector>

namespace ombrix {

struct ConfigReaderKey {
  static constexpr const char* DMX_UTILITY = "dmx_utility";
  static constexpr const char* FIXTURE_SETTING = "device_setting";
  static constexpr const char* LPC_PROGRAMMING = "lpc_programming";
  static constexpr const char* POT_SETTING = "pot_setting";
  static constexpr const char* RDM_PROGRAMMING = "rdm_programming";
  static constexpr const char* SIP_TEST = "sip_test";
  static constexpr const char* UART_PROGRAMMING = "uart_programming";
  static constexpr const char* ARTNET = "artnet";
  static constexpr const char* TB_1100 = "tb1100";
  static constexpr const char* TB_2200 = "tb2200";
  static constexpr const char* TB_3300 = "tb3300";
  static constexpr const char* TB_4400aa = "tb4400aa";

  // Application sections of the running edition, in the order the settings
  // panel offers them.
  static std::vector<std::string> get_app_config();
  // Test-jig sections (settings.json) of the running edition.
  static std::vector<std::string> get_testjig_config();
  static std::vector<std::string> get_all_config();
  // Current name for a name of the older layout; empty when there is none.
  static std::string get_new_config_key(const std::string& old_name);
};

struct OldConfigReaderKey {
  static constexpr const char* DMX_UTILITY = "dmxutility";
  static constexpr const char* FIXTURE_SETTING = "fixturesetting";
  static constexpr const char* LPC_PROGRAMMING = "lpc";
  static constexpr const char* POT_SETTING = "pot";
  static constexpr const char* RDM_PROGRAMMING = "rdm";
  static constexpr const char* SIP_TEST = "siptest";
  static constexpr const char* UART_PROGRAMMING = "uart";
  static constexpr const char* TB_1100 = "tb1100";
  static constexpr const char* TB_2200 = "tb2200";
  static constexpr const char* TB_4400aa = "tb4400aa";
};

struct DMXUtilityAttrName {
  static constexpr const char* DEFAULT_LEVEL = "default_dmx_level";
  static constexpr const char* DEBUG_MODE = "debug_mode";
};

struct FixtureSettingAttrName {
  static constexpr const char* LEN_IN_TENTH = "len_in_tenth";
  static constexpr const char* MAX_LEN = "max_len";
  static constexpr const char* PANEL_TYPE = "panel_type";
  static constexpr const char* FAN_CTRL = "fan_ctrl";
};

struct ProgAttrName {
  static constexpr const char* NUM_DEBUG_FILE = "debug_fw_files";
  static constexpr const char* DEBUG_MODE = "debug_mode";
};

struct LPCProgAttrName : ProgAttrName {
  static constexpr const char* CUSTOM_PATH = "custom_path";
  static constexpr const char* DEFAULT_PATH = "default_path";
  static constexpr const char* LOG_FILE = "log_file";
};

struct UartProgAttrName : ProgAttrName {
  static constexpr const char* BAUDRATE_ERASE = "baudrate_erase";
  static constexpr const char* BAUDRATE_PROG = "baudrate_program";
  static constexpr const char* ERASE_BIN = "erase_bin";
  static constexpr const char* LOG_FILE = "log_file";
  static constexpr const char* SYNC_RETRIES = "sync_retries";
};

struct RDMProgAttrName : ProgAttrName {
  static constexpr const char* FIRMWARE_UPDATE = "firmware_update";
  static constexpr const char* FW_ERASE_FLASH_DELAY = "erase_flash_delay_sec";
  static constexpr const char* FW_ERASE_RETRY_COUNT = "erase_retry_cnt";
  static constexpr const char* DATA_RESEND_COUNT = "data_resend_count";
  static constexpr const char* FW_LAUNCH_ERASE_DELAY = "launch_bt_erase_delay_sec";
  static constexpr const char* FW_SEND_DATA_DELAY = "send_data_delay_sec";
  static constexpr const char* RELAY_OPEN_DELAY = "relay_open_delay_sec";
  static constexpr const char* GUI_ENABLED = "gui_enabled";
};

struct SipTestAttrName {
  static constexpr const char* FRAME_RATE = "frame_rate";
  static constexpr const char* DEFAULT_FR = "default";
  static constexpr const char* MAX_FR = "max";
  static constexpr const char* MIN_FR = "min";
  static constexpr const char* LIGHT_LEVELS = "light_levels";
};

// Where the Art-Net interface binds and polls (empty text takes the
// default) and how long it waits for an RDM answer, in seconds.
struct ArtNetAttrName {
  static constexpr const char* BIND_ADDRESS = "bind_address";
  static constexpr const char* POLL_ADDRESS = "poll_address";
  static constexpr const char* RDM_WAIT = "rdm_wait";
};

struct PotSettingAttrName {
  static constexpr const char* CH_COUNT = "ch_cnt";
  static constexpr const char* CH_MIN = "min";
  static constexpr const char* CH_MAX = "max";
  static constexpr const char* TYPE_VALUE = "type_values";
};

}  // namespace ombrix
