#include "tools/ombrix_cli/cli_parse.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix::cli {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view strip_prefix(std::string_view name) {
  for (std::string_view p : {"E137_1_", "E120_"})
    if (name.starts_with(p)) return name.substr(p.size());
  return name;
}

}  // namespace

const std::vector<PidName>& pid_catalogue() {
  static const std::vector<PidName> table{
    {"E120_QUEUED_MESSAGE", PidLoader::E120_QUEUED_MESSAGE},
    {"E120_STATUS_MESSAGES", PidLoader::E120_STATUS_MESSAGES},
    {"E120_SUPPORTED_PARAMETERS", PidLoader::E120_SUPPORTED_PARAMETERS},
    {"E120_PARAMETER_DESCRIPTION", PidLoader::E120_PARAMETER_DESCRIPTION},
    {"E120_DEVICE_INFO", PidLoader::E120_DEVICE_INFO},
    {"E120_DEVICE_MODEL_DESCRIPTION", PidLoader::E120_DEVICE_MODEL_DESCRIPTION},
    {"E120_MANUFACTURER_LABEL", PidLoader::E120_MANUFACTURER_LABEL},
    {"E120_DEVICE_LABEL", PidLoader::E120_DEVICE_LABEL},
    {"E120_FACTORY_DEFAULTS", PidLoader::E120_FACTORY_DEFAULTS},
    {"E120_SOFTWARE_VERSION_LABEL", PidLoader::E120_SOFTWARE_VERSION_LABEL},
    {"E120_BOOT_SOFTWARE_VERSION_ID", PidLoader::E120_BOOT_SOFTWARE_VERSION_ID},
    {"E120_BOOT_SOFTWARE_VERSION_LABEL", PidLoader::E120_BOOT_SOFTWARE_VERSION_LABEL},
    {"E120_DMX_PERSONALITY", PidLoader::E120_DMX_PERSONALITY},
    {"E120_DMX_PERSONALITY_DESCRIPTION", PidLoader::E120_DMX_PERSONALITY_DESCRIPTION},
    {"E120_DMX_START_ADDRESS", PidLoader::E120_DMX_START_ADDRESS},
    {"E120_SLOT_INFO", PidLoader::E120_SLOT_INFO},
    {"E120_SLOT_DESCRIPTION", PidLoader::E120_SLOT_DESCRIPTION},
    {"E137_1_DMX_STARTUP_MODE", PidLoader::E137_1_DMX_STARTUP_MODE},
    {"E120_SENSOR_DEFINITION", PidLoader::E120_SENSOR_DEFINITION},
    {"E120_SENSOR_VALUE", PidLoader::E120_SENSOR_VALUE},
    {"E120_DEVICE_HOURS", PidLoader::E120_DEVICE_HOURS},
    {"E120_DEVICE_POWER_CYCLES", PidLoader::E120_DEVICE_POWER_CYCLES},
    {"E137_1_OUTPUT_RESPONSE_TIME", PidLoader::E137_1_OUTPUT_RESPONSE_TIME},
    {"E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION", PidLoader::E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION},
    {"E137_1_MODULATION_FREQUENCY", PidLoader::E137_1_MODULATION_FREQUENCY},
    {"E137_1_MODULATION_FREQUENCY_DESCRIPTION", PidLoader::E137_1_MODULATION_FREQUENCY_DESCRIPTION},
    {"E120_IDENTIFY_DEVICE", PidLoader::E120_IDENTIFY_DEVICE},
    {"E120_RESET_DEVICE", PidLoader::E120_RESET_DEVICE},
    {"E120_CAPTURE_PRESET", PidLoader::E120_CAPTURE_PRESET},
    {"E120_PRESET_PLAYBACK", PidLoader::E120_PRESET_PLAYBACK},
    {"E137_1_PRESET_INFO", PidLoader::E137_1_PRESET_INFO},
    {"POWER_LIMIT_PERCENT", PidLoader::POWER_LIMIT_PERCENT},
    {"PWM_FREQUENCY", PidLoader::PWM_FREQUENCY},
    {"PWM_SCALES", PidLoader::PWM_SCALES},
    {"RESET_CONFIG", PidLoader::RESET_CONFIG},
    {"SIP_ACTIVE", PidLoader::SIP_ACTIVE},
    {"COMMS_THOUGH_DATA", PidLoader::COMMS_THOUGH_DATA},
    {"PWM_POLARITY", PidLoader::PWM_POLARITY},
    {"LAUNCH_BOOTLOADER", PidLoader::LAUNCH_BOOTLOADER},
    {"FIRMWARE_UPGRADE", PidLoader::FIRMWARE_UPGRADE},
    {"LED_PANEL_TYPE", PidLoader::LED_PANEL_TYPE},
    {"FITTING_LENGTH", PidLoader::FITTING_LENGTH},
    {"FACTORY_KEY", PidLoader::FACTORY_KEY},
    {"FACTORY_LOCK", PidLoader::FACTORY_LOCK},
    {"LED_LUMINAIRE_TYPE", PidLoader::LED_LUMINAIRE_TYPE},
    {"REVERSE_FITTING_DIRECTION", PidLoader::REVERSE_FITTING_DIRECTION},
    {"UID_OVERRIDE", PidLoader::UID_OVERRIDE},
    {"CPU_ID", PidLoader::CPU_ID},
    {"FIXTURE_ADDRESSED", PidLoader::FIXTURE_ADDRESSED},
    {"WOW_ID", PidLoader::WOW_ID},
    {"NTC_THRESHOLD", PidLoader::NTC_THRESHOLD},
    {"CHANNEL_SCALE", PidLoader::CHANNEL_SCALE},
    {"DMX_INFO", PidLoader::DMX_INFO},
    {"SIP_INFO", PidLoader::SIP_INFO},
    {"DMX_TEST_INFO", PidLoader::DMX_TEST_INFO},
    {"SIP_TEST_INFO", PidLoader::SIP_TEST_INFO},
    {"DMX_CHECKSUM_ERROR_DATA", PidLoader::DMX_CHECKSUM_ERROR_DATA},
    {"SIP_CHECKSUM_ERROR_DATA", PidLoader::SIP_CHECKSUM_ERROR_DATA},
    {"SIP_LENGTH_ERROR_DATA", PidLoader::SIP_LENGTH_ERROR_DATA},
    {"ADD_FAN", PidLoader::ADD_FAN},
    {"PWM_PIN_MIRRORED", PidLoader::PWM_PIN_MIRRORED},
    {"POT_WIPER_VALUE", PidLoader::POT_WIPER_VALUE},
    {"CUSTOM_MODEL_DESC", PidLoader::CUSTOM_MODEL_DESC},
    {"FACTORY_MODE", PidLoader::FACTORY_MODE},
    {"MONITOR_VALUES", PidLoader::MONITOR_VALUES},
  };
  return table;
}

std::string pid_name(uint16_t pid) {
  for (auto& p : pid_catalogue())
    if (p.pid == pid) return std::string(strip_prefix(p.name));
  return fmt::format("0x{:04X}", pid);
}

std::optional<uint16_t> parse_pid(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long v = 0;
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
  }
  std::string want = upper(text);
  for (auto& p : pid_catalogue())
    if (p.name == want || strip_prefix(p.name) == want) return p.pid;
  return std::nullopt;
}

std::optional<Bytes> parse_uid(std::string_view text) {
  auto uid = parse_uid_text(text);
  if (!uid) return std::nullopt;
  return Bytes(uid->begin(), uid->end());
}

std::optional<Bytes> parse_hex_data(std::string_view text) {
  std::string hex;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == ':' || c == ',') continue;
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex += c;
  }
  if (hex.size() % 2) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::optional<std::vector<uint8_t>> parse_levels(const std::vector<std::string>& items) {
  std::vector<uint8_t> out;
  for (auto& item : items) {
    std::string_view rest = item;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto part = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (part.empty()) continue;
      unsigned v = 0;
      auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
      if (ec != std::errc() || ptr != part.data() + part.size() || v > 255) return std::nullopt;
      out.push_back(static_cast<uint8_t>(v));
    }
  }
  return out;
}

std::optional<std::string> type_key_of(std::string_view type) {
  std::string t = upper(type);
  if (t == "PRO") return "ENTTEC PRO";
  if (t == "MK2") return "ENTTEC MK2";
  if (t == "VANTREL") return "VANTREL";
  if (t == "DALI") return "DALI GATEWAY";
  if (t == "ARTNET") return "ARTNET";
  return std::nullopt;
}

}  // namespace ombrix::cli
