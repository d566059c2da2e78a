/*
 * Checks and normalises values typed into device-table cells before they are applied. Null, blank
 * or the text shown for null counts as no value. Labels are held to 32 printable ASCII characters.
 * Numeric columns go through whole_of to a whole number, which column_range checks after narrowing
 * the fixed bounds by the fixture's footprint, personality count and response-time description.
 * Other columns pass through, strings trimmed, and each refusal carries a message quoting the
 * shown text or the number.
 */
#include "OmbrixLib/device_table/cell_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "OmbrixLib/device_table/device_table_columns.hpp"

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;

// Names of their own: the sources of a library are compiled in batches, where
// another file's helpers share this unnamed namespace.
constexpr long long kCellFirstSlot = 1;
constexpr long long kCellLastSlot = 512;
constexpr long long kCellByteMax = 255;
constexpr std::size_t kCellLabelMax = 32;  // DEVICE_LABEL holds 32 characters

// TOO_BIG marks a whole number beyond long long, which callers report as out of range rather than
// as not a number.
enum class Whole { YES, TOO_BIG, NO };

// Beyond 2^63 a real is still a whole number, only too big for any column;
// telling the two apart gives "is outside" rather than "is not a whole
// number" for 1e300.
Whole whole_of(const Json& cell, long long& out) {
  if (cell.is_number_unsigned()) {
    auto u = cell.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return Whole::TOO_BIG;
    out = static_cast<long long>(u);
    return Whole::YES;
  }
  if (cell.is_number_integer()) {
    out = cell.get<std::int64_t>();
    return Whole::YES;
  }
  if (cell.is_number_float()) {
    double d = cell.get<double>();
    if (std::isnan(d)) return Whole::NO;
    if (std::isinf(d)) return Whole::TOO_BIG;
    if (d != std::trunc(d)) return Whole::NO;
    // Checked before the conversion, which is undefined out of range.
    if (std::fabs(d) >= 9.2e18) return Whole::TOO_BIG;
    out = static_cast<long long>(d);
    return Whole::YES;
  }
  if (!cell.is_string()) return Whole::NO;
  std::string text = trimmed_text(cell.get<std::string>());
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // A leading '+' is stripped because from_chars does not take it. "4.0" or "0x10" stop early and
  // give NO.
  if (first != last && *first == '+') ++first;
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '-')) return Whole::NO;
  auto [end, ec] = std::from_chars(first, last, out);
  if (end != last) return Whole::NO;
  // The end test comes first, so a huge digit run followed by a letter counts as not a number
  // rather than too big.
  if (ec == std::errc::result_out_of_range) return Whole::TOO_BIG;
  return ec == std::errc() ? Whole::YES : Whole::NO;
}

}  // namespace

std::string trimmed_text(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::optional<ValueRange> column_range(std::string_view col, const FixtureLimits& limits) {
  if (col == H::DMX_ADDR) {
    ValueRange r{kCellFirstSlot, kCellLastSlot};
    // The highest start keeps the whole footprint inside 512 slots: footprint 16 gives 497, and a
    // footprint above 512 still leaves 1.
    if (limits.footprint > 0) r.hi = std::max(kCellFirstSlot, kCellLastSlot - limits.footprint + 1);
    return r;
  }
  if (col == H::PERSONALITY) {
    ValueRange r{1, kCellByteMax};
    // A count of 0 or less keeps the full byte range; a count of 300 is capped at 255.
    if (limits.personality_count > 0) r.hi = std::min<long long>(kCellByteMax, limits.personality_count);
    return r;
  }
  if (col == H::RESPONSE_TIME) {
    ValueRange r{1, kCellByteMax};
    if (limits.response_time) {
      // Only where it narrows the byte: a description that reads wider (or
      // backwards) says nothing the byte does not.
      auto [lo, hi] = *limits.response_time;
      // Example: a description of 10-300 gives 10-255, while 300-400 lies wholly above the byte
      // and is ignored.
      if (lo <= hi && hi >= r.lo && lo <= r.hi) r = {std::max(r.lo, lo), std::min(r.hi, hi)};
    }
    return r;
  }
  if (col == H::FOOTPRINT) return ValueRange{0, kCellLastSlot};
  return std::nullopt;
}

bool is_no_value(const Json& cell) {
  if (cell.is_null()) return true;
  if (!cell.is_string()) return false;
  std::string t = trimmed_text(cell.get<std::string>());
  // The text cell_text gives for a null Json, when read back, also counts as no value.
  return t.empty() || t == cell_text(Json());
}

std::optional<long long> whole_number(const Json& cell) {
  long long n = 0;
  if (whole_of(cell, n) != Whole::YES) return std::nullopt;
  return n;
}

CellCheck check_cell_value(std::string_view col, const Json& cell, const FixtureLimits& limits) {
  using K = CellCheck::Kind;
  if (is_no_value(cell)) return {K::NO_VALUE, {}, {}};
  std::string shown = trimmed_text(cell_text(cell));
  if (col == H::LABEL) {
    if (shown.size() > kCellLabelMax)
      return {K::REFUSED, {}, fmt::format("Label \"{}\" is longer than {} characters", shown, kCellLabelMax)};
    for (unsigned char c : shown)
      if (c < 0x20 || c > 0x7E)
        return {K::REFUSED, {}, fmt::format("Label \"{}\" holds characters other than printable ASCII", shown)};
    return {K::VALUE, Json(shown), {}};
  }
  auto range = column_range(col, limits);
  if (!range) return {K::VALUE, cell.is_string() ? Json(shown) : cell, {}};
  long long n = 0;
  switch (whole_of(cell, n)) {
    case Whole::NO:
      return {K::REFUSED, {}, fmt::format("{} \"{}\" is not a whole number", col, shown)};
    case Whole::TOO_BIG:
      return {K::REFUSED, {}, fmt::format("{} {} is outside {}-{}", col, shown, range->lo, range->hi)};
    case Whole::YES:
      break;
  }
  if (n < range->lo || n > range->hi)
    return {K::REFUSED, {}, fmt::format("{} {} is outside {}-{}", col, n, range->lo, range->hi)};
  // Every range tops out at 512, so the cast to int keeps the value.
  return {K::VALUE, Json(static_cast<int>(n)), {}};
}

}  // namespace ombrix
