#pragma once
// Numbers read out of text a fixture sends (version labels): the text is the
// fixture's, so any length and any character may come.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace ombrix {

// A field of decimal digits as a number. A value beyond 64 bits saturates, so
// an over-long field still compares as large. Nothing for an empty field or
// one holding anything but digits (no sign, no blanks).
inline std::optional<std::uint64_t> decimal_field(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace ombrix
