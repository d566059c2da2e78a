#pragma once
// The values the editable columns of a device table take, checked before
// anything reaches a fixture. A typed cell becomes the number or text the
// fixture's parameter takes, or the reason it cannot: a number is never cut
// down to the one or two bytes a parameter has, since the fixture would then
// get another value than the one typed. The row's save, the spreadsheet
// import and the grid (a refused cell's tooltip) ask this same check.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix {

// What a fixture has told about the values it takes; unknown parts narrow
// nothing.
struct FixtureLimits {
  int personality_count = 0;  // 0: unknown
  int footprint = 0;          // 0: unknown
  // The response-time setting's min and max from the fixture's parameter
  // description, when it gave one.
  std::optional<std::pair<long long, long long>> response_time;
};

struct ValueRange {
  long long lo = 0, hi = 0;
  bool operator==(const ValueRange&) const = default;
};

// The whole numbers an integer column takes: the parameter's width (the DMX
// slots for the start address), narrowed where the fixture tells: its
// personalities, a start address that leaves room for its footprint, its
// response-time range. Nothing for a column that is no integer column.
std::optional<ValueRange> column_range(std::string_view col, const FixtureLimits& limits);

// The text without blanks, tabs and line ends around it.
std::string trimmed_text(std::string_view s);

// Null, blank, or the "None" a cell shows for a value never read: the cell
// gives no value, which writes and imports nothing.
bool is_no_value(const Json& cell);

// The whole number of a cell: an integer, a real without fraction, or
// digits (an optional sign) as text. Nothing for anything else, and for a
// number beyond 64 bits; nothing is ever wrapped.
std::optional<long long> whole_number(const Json& cell);

struct CellCheck {
  enum class Kind { VALUE, NO_VALUE, REFUSED };
  Kind kind = Kind::NO_VALUE;
  Json value;          // VALUE: what the fixture's parameter is written with
  std::string reason;  // REFUSED: e.g. "Personality 257 is outside 1-3"
};

// One typed cell of one editable column, for a fixture with `limits`.
CellCheck check_cell_value(std::string_view col, const Json& cell, const FixtureLimits& limits);

}  // namespace ombrix
