#pragma once
// Small records shared by the PID tables: value ranges of the slider-type
// settings and the codes that PARAMETER_DESCRIPTION reports.

#include <cstdint>
#include <map>
#include <string>

namespace ombrix {

// A settable quantity's range: slider bounds and increment in the setting
// panels, and the check a `Device` applies before a SET.
struct PidParam {
  int min;
  int max;
  int step;

  constexpr PidParam(int min_, int max_, int step_) : min(min_), max(max_), step(step_) {}

  constexpr bool contains(int value) const { return value >= min && value <= max; }
  friend constexpr bool operator==(const PidParam&, const PidParam&) = default;
};

// Command class of a parameter as PARAMETER_DESCRIPTION reports it.
struct E120CmdType {
  static constexpr std::uint8_t GET = 1;
  static constexpr std::uint8_t SET = 2;
  static constexpr std::uint8_t GET_SET = 3;

  static const std::map<int, std::string> CMD_CLS_STR_MAP;

  // Text of the command class; empty for any other value.
  static std::string get_info(int cmd_type);
};

// Data type of a parameter as PARAMETER_DESCRIPTION reports it.
struct E120DataType {
  static constexpr std::uint8_t NOT_DEFINED = 0;
  static constexpr std::uint8_t BIT_FIELD = 1;
  static constexpr std::uint8_t ASCII = 2;
  static constexpr std::uint8_t UNSIGNED_BYTE = 3;
  static constexpr std::uint8_t SIGNED_BYTE = 4;
  static constexpr std::uint8_t UNSIGNED_WORD = 5;
  static constexpr std::uint8_t SIGNED_WORD = 6;
  static constexpr std::uint8_t UNSIGNED_DWORD = 7;
  static constexpr std::uint8_t SIGNED_DWORD = 8;

  static const std::map<int, std::string> DATA_TYPE_STR_MAP;

  // Text of the data type; empty for any other value.
  static std::string get_info(int data_type);
};

}  // namespace ombrix
