#pragma once
// The columns a device table can show, the column sets of the tables, the
// text a cell shows for a value, and the state a cell's colour stands for.
// No GUI here: the grid, the command line and the spreadsheet exchange share
// these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix {

// How a column's cell texts are read back.
enum class ColDataType { CHECKBOX, TEXT, INTEGER };

struct DeviceTableHeaderName {
  static constexpr std::string_view ID = "ID";
  static constexpr std::string_view UID = "UID";
  static constexpr std::string_view MODEL_ID = "Model ID";
  static constexpr std::string_view LABEL = "Label";
  static constexpr std::string_view DMX_ADDR = "DMX Addr";
  static constexpr std::string_view PERSONALITY = "Personality";
  static constexpr std::string_view RESPONSE_TIME = "Response";
  static constexpr std::string_view FOOTPRINT = "Footprint";
  static constexpr std::string_view FIRMWARE = "Firmware";
  static constexpr std::string_view STATUS = "Status";

  // Every column name, in vocabulary order.
  static const std::vector<std::string>& all();
  // The vocabulary's spelling of `name` (matched without regard to case).
  static std::optional<std::string> canonical(std::string_view name);
  static ColDataType data_type(std::string_view name);
};

// A table's ordered columns, which of them the user edits and which are
// check boxes. The base set is the two columns every set begins with.
class DeviceTableHeaderBase {
 public:
  DeviceTableHeaderBase();
  virtual ~DeviceTableHeaderBase() = default;

  const std::vector<std::string>& get_headers() const { return headers_; }
  const std::vector<std::string>& editable_cols() const { return editable_; }
  bool is_editable_col(std::string_view name) const;
  bool is_checkbox_col(std::string_view name) const;
  // Nothing for a check-box column or a name outside the set.
  std::optional<ColDataType> get_col_data_type(std::string_view name) const;
  bool has_col(std::string_view name) const;

 protected:
  DeviceTableHeaderBase(std::vector<std::string> headers, std::vector<std::string> editable,
                        std::vector<std::string> checkbox);

 private:
  std::vector<std::string> headers_, editable_, checkbox_;
};

// The luminaire table's columns: everything but Status; Label, DMX Addr,
// Personality and Response are edited.
class LuminareTableHeader : public DeviceTableHeaderBase {
 public:
  LuminareTableHeader();
};

// The text a cell shows for a value: "None" for a value the fixture did not
// give (null), the text itself, or the number's digits.
std::string cell_text(const Json& value);

// What a cell's colour says.
enum class CellState { DEFAULT, UNCHANGED, CHANGED, SAVED_FAILED, SAVED_SUCCESS, NON_EDITABLE, WARNING };

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colour of a state; nothing for the grid's own background.
std::optional<Rgb> cell_state_color(CellState state);

}  // namespace ombrix
