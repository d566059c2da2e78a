/*
 * Defines the column vocabulary, the column sets a table uses, the text a cell shows for a value,
 * and the colour of each cell state. DeviceTableHeaderName gives names, case-free lookup and each
 * name's data type. DeviceTableHeaderBase holds one table's ordered, editable and check-box lists,
 * and LuminareTableHeader fills them in. cell_text is the single text form that row saving, import
 * comparison and file export all compare and write.
 */
#include "OmbrixLib/device_table/device_table_columns.hpp"

#include <algorithm>
#include <cmath>

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;

// ASCII case is ignored byte by byte, so "dmx addr" matches "DMX Addr" and "UID " matches nothing.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The match is exact and case-sensitive, so callers pass canonical spellings.
bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s == name; });
}

}  // namespace

// Built once on the first call. Its order is the order canonical searches in.
const std::vector<std::string>& DeviceTableHeaderName::all() {
  static const std::vector<std::string> names{std::string(ID),          std::string(UID),
                                              std::string(MODEL_ID),    std::string(LABEL),
                                              std::string(DMX_ADDR),    std::string(PERSONALITY),
                                              std::string(RESPONSE_TIME), std::string(FOOTPRINT),
                                              std::string(FIRMWARE),    std::string(STATUS)};
  return names;
}

std::optional<std::string> DeviceTableHeaderName::canonical(std::string_view name) {
  for (const auto& n : all())
    if (same_name(n, name)) return n;
  return std::nullopt;
}

// Depends on the name alone, not on any table. Names outside the four integer columns, unknown
// ones included, read as TEXT.
ColDataType DeviceTableHeaderName::data_type(std::string_view name) {
  if (name == ID) return ColDataType::CHECKBOX;
  if (name == DMX_ADDR || name == PERSONALITY || name == RESPONSE_TIME || name == FOOTPRINT)
    return ColDataType::INTEGER;
  return ColDataType::TEXT;
}

// The default set is ID and UID, with nothing editable and ID as a check box.
DeviceTableHeaderBase::DeviceTableHeaderBase()
    : DeviceTableHeaderBase({std::string(H::ID), std::string(H::UID)}, {}, {std::string(H::ID)}) {}

DeviceTableHeaderBase::DeviceTableHeaderBase(std::vector<std::string> headers, std::vector<std::string> editable,
                                             std::vector<std::string> checkbox)
    : headers_(std::move(headers)), editable_(std::move(editable)), checkbox_(std::move(checkbox)) {}

bool DeviceTableHeaderBase::is_editable_col(std::string_view name) const { return contains(editable_, name); }
bool DeviceTableHeaderBase::is_checkbox_col(std::string_view name) const { return contains(checkbox_, name); }
bool DeviceTableHeaderBase::has_col(std::string_view name) const { return contains(headers_, name); }

// A name outside the set gives nothing, and so does the ID check-box column, even though data_type
// would call ID CHECKBOX.
std::optional<ColDataType> DeviceTableHeaderBase::get_col_data_type(std::string_view name) const {
  if (!has_col(name) || is_checkbox_col(name)) return std::nullopt;
  return DeviceTableHeaderName::data_type(name);
}

// Every vocabulary name except Status, in vocabulary order.
LuminareTableHeader::LuminareTableHeader()
    : DeviceTableHeaderBase(
          {std::string(H::ID), std::string(H::UID), std::string(H::MODEL_ID), std::string(H::LABEL),
           std::string(H::DMX_ADDR), std::string(H::PERSONALITY), std::string(H::RESPONSE_TIME),
           std::string(H::FOOTPRINT), std::string(H::FIRMWARE)},
          {std::string(H::LABEL), std::string(H::DMX_ADDR), std::string(H::PERSONALITY),
           std::string(H::RESPONSE_TIME)},
          {std::string(H::ID)}) {}

// Examples: null shows "None", true shows "True", an integer 25 shows "25", the real 25.0 shows
// "25", 25.5 shows the JSON form, and a string shows as is without quotes.
std::string cell_text(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The 1e15 bound keeps the whole-number real within long long and within exact double
    // precision before the cast.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return value.dump();
}

// CHANGED and SAVED_FAILED share one colour. DEFAULT and UNCHANGED give nothing, so the grid keeps
// its own background.
std::optional<Rgb> cell_state_color(CellState state) {
  switch (state) {
    case CellState::CHANGED:
    case CellState::SAVED_FAILED:
      return Rgb{255, 191, 191};
    case CellState::SAVED_SUCCESS:
      return Rgb{0, 255, 0};
    case CellState::NON_EDITABLE:
      return Rgb{211, 211, 211};
    case CellState::WARNING:
      return Rgb{255, 255, 0};
    case CellState::DEFAULT:
    case CellState::UNCHANGED:
      break;
  }
  return std::nullopt;
}

}  // namespace ombrix
