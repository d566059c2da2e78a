/*
 * Reads a possibly signed hexadecimal number and checks it against bounds, and computes a CRC-16
 * over the low bytes of integers.
 */
#include "Utility/utils.hpp"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"

namespace ombrix::ui {

bool Utils::hex_validator(std::string_view text, long long min, long long max) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Blank or all-space text reads as 0.
  if (text.empty()) text = "0";
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The prefix goes only when digits follow, so "0x" alone stays and fails at the "x"; "-0x1F"
  // reads as -31. A space after the sign also fails the parse.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // Larger than any bound this can be given.
  if (magnitude > static_cast<unsigned long long>(INT64_MAX)) return false;
  long long number = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return min <= number && number <= max;
}

uint16_t Utils::crc_16(std::span<const int> values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size());
  // Only the low byte counts: 0x1FF and -1 both give 0xFF.
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  return calculate_crc16(bytes);
}

}  // namespace ombrix::ui
