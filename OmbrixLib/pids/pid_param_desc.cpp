#include "OmbrixLib/pids/pid_param_desc.hpp"

#include <fmt/format.h>

#include <utility>

namespace ombrix {

using K = ParamDescIndexKey;

PidParamDesc::PidParamDesc(std::uint16_t pid_, std::uint8_t data_type, std::uint8_t cmd_class,
                           std::uint32_t max_value, std::string description)
    : pid(pid_) {
  // Wire order and field lengths of a PARAMETER_DESCRIPTION answer.
  fields_ = {
      {K::PID, 2, std::int64_t{pid_}},
      {K::D_SIZE, 1, std::int64_t{0}},
      {K::D_TYPE, 1, std::int64_t{data_type}},
      {K::CMD_CLASS, 1, std::int64_t{cmd_class}},
      {K::TYPE, 1, std::int64_t{0}},
      {K::UNIT, 1, std::int64_t{StandardPIDs::E120_UNITS_NONE}},
      {K::PREFIX, 1, std::int64_t{StandardPIDs::E120_PREFIX_NONE}},
      {K::MIN_VAL, 4, std::int64_t{Valid_Val::MIN}},
      {K::MAX_VAL, 4, std::int64_t{max_value}},
      {K::DEFAULT_VAL, 4, std::int64_t{Valid_Val::MIN}},
      {K::DESC, 32, std::move(description)},
  };
  for (std::size_t i = 1; i < fields_.size(); ++i) editable_val_keys.emplace_back(fields_[i].key);
}

const PidParamDesc::Field* PidParamDesc::find(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.key == key) return &f;
  return nullptr;
}

int PidParamDesc::get_index(std::string_view key) const {
  const Field* f = find(key);
  return f ? static_cast<int>(f - fields_.data()) : -1;
}

int PidParamDesc::get_length(std::string_view key) const {
  const Field* f = find(key);
  return f ? f->length : -1;
}

std::optional<PidParamValue> PidParamDesc::get_value(std::string_view key) const {
  const Field* f = find(key);
  if (!f) return std::nullopt;
  return f->value;
}

std::vector<PidParamValue> PidParamDesc::get_raw_data() const {
  std::vector<PidParamValue> out;
  out.reserve(fields_.size());
  for (const auto& f : fields_) out.push_back(f.value);
  return out;
}

std::int64_t PidParamDesc::number(std::string_view key) const {
  const Field* f = find(key);
  const auto* v = f ? std::get_if<std::int64_t>(&f->value) : nullptr;
  return v ? *v : 0;
}

std::string PidParamDesc::get_info_str() const {
  return fmt::format(
      "Command Class: {}\nData Type: {}\nMin Value: 0x{:X}\nMax Value: 0x{:X}\nDefault Value: 0x{:X}\n",
      E120CmdType::get_info(static_cast<int>(number(K::CMD_CLASS))),
      E120DataType::get_info(static_cast<int>(number(K::D_TYPE))), number(K::MIN_VAL),
      number(K::MAX_VAL), number(K::DEFAULT_VAL));
}

namespace {

std::map<std::uint16_t, PidParamDesc> make_defaults() {
  using P = PidLoader;
  using T = E120DataType;
  using C = E120CmdType;
  using V = Valid_Val;
  struct Row {
    std::uint16_t pid;
    std::uint8_t type;
    std::uint8_t cls;
    std::uint32_t max;
    const char* desc;
  };
  static const Row rows[] = {
      {P::E120_DEVICE_MODEL_DESCRIPTION, T::NOT_DEFINED, C::GET, V::MIN, "DEVICE_MODEL_DESCRIPTION"},
      {P::E120_MANUFACTURER_LABEL, T::NOT_DEFINED, C::GET, V::MIN, "MANUFACTURER_LABEL"},
      {P::E120_DEVICE_LABEL, T::NOT_DEFINED, C::GET_SET, V::MIN, "DEVICE_LABEL"},
      {P::E120_BOOT_SOFTWARE_VERSION_ID, T::NOT_DEFINED, C::GET, V::MIN, "BOOT_SOFTWARE_VERSION_ID"},
      {P::E120_BOOT_SOFTWARE_VERSION_LABEL, T::NOT_DEFINED, C::GET, V::MIN, "BOOT_SOFTWARE_VERSION_LABEL"},
      {P::E120_FACTORY_DEFAULTS, T::NOT_DEFINED, C::GET_SET, V::MIN, "FACTORY_DEFAULTS"},
      {P::E120_SOFTWARE_VERSION_LABEL, T::NOT_DEFINED, C::GET, V::MIN, "SOFTWARE_VERSION_LABEL"},
      {P::E120_DMX_PERSONALITY, T::UNSIGNED_BYTE, C::GET_SET, V::MAX8, "DMX_PERSONALITY"},
      {P::E120_DMX_PERSONALITY_DESCRIPTION, T::UNSIGNED_BYTE, C::GET, V::MAX8, "DMX_PERSONALITY_DESCRIPTION"},
      {P::E120_DMX_START_ADDRESS, T::UNSIGNED_WORD, C::GET_SET, V::MAX16, "DMX_START_ADDRESS"},
      {P::E120_SLOT_INFO, T::NOT_DEFINED, C::GET, V::MIN, "SLOT_INFO"},
      {P::E120_SLOT_DESCRIPTION, T::UNSIGNED_WORD, C::GET, V::MAX16, "SLOT_DESCRIPTION"},
      {P::E137_1_OUTPUT_RESPONSE_TIME, T::UNSIGNED_BYTE, C::GET_SET, V::MAX8, "OUTPUT_RESPONSE_TIME"},
      {P::E137_1_OUTPUT_RESPONSE_TIME_DESCRIPTION, T::UNSIGNED_BYTE, C::GET, V::MAX8,
       "OUTPUT_RESPONSE_TIME_DESCRIPTION"},
      {P::E120_SENSOR_VALUE, T::UNSIGNED_BYTE, C::GET_SET, V::MAX8, "SENSOR_VALUE"},
      {P::E120_SENSOR_DEFINITION, T::UNSIGNED_BYTE, C::GET, V::MAX8, "SENSOR_DEFINITION"},
      {P::E120_STATUS_MESSAGES, T::UNSIGNED_BYTE, C::GET, V::MAX8, "STATUS_MESSAGES"},
      {P::E120_DEVICE_POWER_CYCLES, T::UNSIGNED_DWORD, C::GET_SET, V::MAX32, "DEVICE_POWER_CYCLES"},
      {P::E120_IDENTIFY_DEVICE, T::UNSIGNED_BYTE, C::GET_SET, V::MAX1, "IDENTIFY_DEVICE"},
      {P::E120_SUPPORTED_PARAMETERS, T::NOT_DEFINED, C::GET, V::MIN, "SUPPORTED_PARAMETERS"},
      {P::E120_PARAMETER_DESCRIPTION, T::UNSIGNED_WORD, C::GET, V::MAX16, "PARAMETER_DESCRIPTION"},
      {P::E120_RESET_DEVICE, T::UNSIGNED_BYTE, C::SET, V::MAX8, "RESET_DEVICE"},
      {P::E120_DEVICE_HOURS, T::UNSIGNED_DWORD, C::GET_SET, V::MAX32, "DEVICE_HOURS"},
      {P::E120_CAPTURE_PRESET, T::UNSIGNED_WORD, C::SET, V::MAX16, "CAPTURE_PRESET"},
      {P::E120_PRESET_PLAYBACK, T::UNSIGNED_WORD, C::GET_SET, V::MAX16, "PRESET_PLAYBACK"},
      {P::E137_1_PRESET_INFO, T::NOT_DEFINED, C::GET, V::MIN, "PRESET_INFO"},
      // The maker's fixtures use this PID as a 16-bit start-up flag (1 on, 0
      // off) in its first two bytes, not as E1.37-1's scene, delay, hold and
      // level: SET carries the flag alone. The tool and the simulated
      // fixtures follow the fixtures, so responder tests written for
      // E1.37-1's layout fail on this PID on purpose.
      {P::E137_1_DMX_STARTUP_MODE, T::NOT_DEFINED, C::GET_SET, V::MIN, "DMX_STARTUP_MODE"},
      {P::E137_1_MODULATION_FREQUENCY, T::NOT_DEFINED, C::GET_SET, V::MIN, "MODULATION_FREQUENCY"},
      {P::E137_1_MODULATION_FREQUENCY_DESCRIPTION, T::NOT_DEFINED, C::GET, V::MAX8,
       "MODULATION_FREQUENCY_DESCRIPTION"},
  };
  std::map<std::uint16_t, PidParamDesc> out;
  for (const auto& r : rows) out.emplace(r.pid, PidParamDesc(r.pid, r.type, r.cls, r.max, r.desc));
  return out;
}

}  // namespace

// Both tables live in this one unit, so they are built in the order written.
const std::map<std::uint16_t, PidParamDesc> PidParamDescCtrl::PARAM_DESC_DEFAULT = make_defaults();

const PidParamDesc PidParamDescCtrl::UNKNOWN_PID_DESC(StandardPIDs::PID_UNKNOWN, E120DataType::NOT_DEFINED,
                                                      E120CmdType::GET_SET, Valid_Val::MIN, "UNKNOWN");

const PidParamDesc& PidParamDescCtrl::get(std::uint16_t pid) {
  auto it = PARAM_DESC_DEFAULT.find(pid);
  return it == PARAM_DESC_DEFAULT.end() ? UNKNOWN_PID_DESC : it->second;
}

}  // namespace ombrix
