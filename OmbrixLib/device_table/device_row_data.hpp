#pragma once
// One fixture's row of a device table: the values last read from the
// fixture, the values written to it since, and the reads and writes behind
// each column. Calls block on RDM transactions; run them on a worker.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OmbrixLib/device_table/cell_values.hpp"
#include "OmbrixLib/device_table/device_table_columns.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class Device;

// Column name -> value; a null value is one the fixture did not give.
using RowValues = std::map<std::string, Json>;

class DeviceRowData {
 public:
  DeviceRowData(std::shared_ptr<Device> device, std::shared_ptr<const DeviceTableHeaderBase> columns);

  // Forgets earlier reads and writes and reads every column of the table
  // from the fixture. A column that cannot be read gets a null value.
  RowValues fetch_latest_data();

  // Writes the editable columns of `row` (cell texts or values) whose text
  // differs from the current value's, in column order; integer columns are
  // written as their number. Result: column -> written. Every value is
  // checked first (check_cell_value): when one is refused nothing is sent,
  // the result is nothing, `invalid_column` names the first such column and
  // `reason` says why. A cell with no value ("None", blank) is no edit.
  // After a personality write the footprint is read again; a new footprint
  // is reported as FOOTPRINT -> true.
  std::optional<std::map<std::string, bool>> save(const RowValues& row, std::string* invalid_column = nullptr,
                                                  std::string* reason = nullptr);

  // Why a save would refuse `value` typed into `col`: nothing when it would
  // write it, or when it would leave the column alone (not editable, no
  // value, the value the fixture has). Sends nothing.
  std::optional<std::string> value_problem(std::string_view col, const Json& value) const;
  // What the fixture has told about the values it takes, from what this row
  // and its device have read. Sends nothing.
  FixtureLimits limits() const;

  // Whether the text of `value` differs from the current value's (a
  // missing current value reads as the empty text).
  bool differs(std::string_view col, const Json& value) const;
  // Written since the last read and still the current value.
  bool is_updated(std::string_view col) const;
  // The current value; nothing when the column was never read.
  std::optional<Json> get_current_col_data(std::string_view col) const;
  const RowValues& current_data() const { return current_; }
  const RowValues& updated_data() const { return written_; }
  const DeviceTableHeaderBase& columns() const { return *columns_; }

  const std::shared_ptr<Device>& device() const { return device_; }
  const std::string& uid() const { return uid_; }
  // Takes a new Device object for the same fixture; false (and nothing
  // changes) for another UID.
  bool set_device(std::shared_ptr<Device> device);
  bool set_identify(bool on);

 private:
  bool write(const std::string& col, const Json& value);

  std::shared_ptr<Device> device_;
  std::string uid_;
  std::shared_ptr<const DeviceTableHeaderBase> columns_;
  RowValues current_, written_;
  log::Logger logger_;
};

// An editable value as the table shows and sorts it: integer columns as a
// whole number (-1 for anything else, a number beyond int among them), text
// columns trimmed. What is written is check_cell_value's.
Json typed_cell_value(std::string_view col, const Json& value);

}  // namespace ombrix
