#pragma once
// Parameter descriptions laid out as E1.20's PARAMETER_DESCRIPTION answer,
// and the defaults the tool shows for standard PIDs.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OmbrixLib/pids/pid_loader.hpp"

namespace ombrix {

// Maximum values used by the default descriptions.
struct Valid_Val {
  static constexpr std::uint32_t MIN = 0;
  static constexpr std::uint32_t MAX1 = 1;
  static constexpr std::uint32_t MAX8 = 255;
  static constexpr std::uint32_t MAX16 = 65535;
  static constexpr std::uint32_t MAX32 = 4294967295u;
};

// Keys of a description record; `Device` keys its per-PID records the same way.
struct ParamDescIndexKey {
  static constexpr std::string_view PID = "pid";
  static constexpr std::string_view D_SIZE = "data_sz";
  static constexpr std::string_view D_TYPE = "data_type";
  static constexpr std::string_view CMD_CLASS = "cmd_class";
  static constexpr std::string_view TYPE = "type";
  static constexpr std::string_view UNIT = "unit";
  static constexpr std::string_view PREFIX = "prefix";
  static constexpr std::string_view MIN_VAL = "min_value";
  static constexpr std::string_view MAX_VAL = "max_value";
  static constexpr std::string_view DEFAULT_VAL = "default_value";
  static constexpr std::string_view DESC = "description";
};

// A field value: a number, or the description text.
using PidParamValue = std::variant<std::int64_t, std::string>;

class PidParamDesc {
 public:
  static constexpr std::size_t FIELD_COUNT = 11;

  PidParamDesc(std::uint16_t pid, std::uint8_t data_type, std::uint8_t cmd_class,
               std::uint32_t max_value, std::string description);

  // Position of the key in the PARAMETER_DESCRIPTION answer; -1 for an unknown key.
  int get_index(std::string_view key) const;
  // Field length in bytes on the wire; -1 for an unknown key.
  int get_length(std::string_view key) const;
  // The field's value; nothing for an unknown key.
  std::optional<PidParamValue> get_value(std::string_view key) const;

  // The eleven values in wire order, PID first and description last.
  std::vector<PidParamValue> get_raw_data() const;

  // Five lines, each ended by a line feed: command class, data type, minimum,
  // maximum and default value (numbers as "0x" and upper-case hex digits).
  std::string get_info_str() const;

  std::uint16_t pid;
  // Every key but "pid", in wire order.
  std::vector<std::string> editable_val_keys;

 private:
  struct Field {
    std::string_view key;
    int length;
    PidParamValue value;
  };
  const Field* find(std::string_view key) const;
  std::int64_t number(std::string_view key) const;

  std::vector<Field> fields_;
};

// Default descriptions of the standard PIDs that the tool lists.
struct PidParamDescCtrl {
  static const std::map<std::uint16_t, PidParamDesc> PARAM_DESC_DEFAULT;
  static const PidParamDesc UNKNOWN_PID_DESC;

  // The PID's default description, or `UNKNOWN_PID_DESC`.
  static const PidParamDesc& get(std::uint16_t pid);
};

}  // namespace ombrix
