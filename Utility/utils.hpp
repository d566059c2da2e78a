#pragma once
// Input helpers of the panels.

#include <cstdint>
#include <span>
#include <string_view>

namespace ombrix::ui {

class Utils {
 public:
  // True when `text` is a hexadecimal number (an optional "0x" prefix
  // allowed; the empty text counts as 0) with min <= number <= max. False
  // when it cannot be read.
  static bool hex_validator(std::string_view text, long long min, long long max);

  // CRC-16/XMODEM over the low 8 bits of each value, in order.
  static uint16_t crc_16(std::span<const int> values);
};

}  // namespace ombrix::ui
