#pragma once
// The device table in a spreadsheet and back: the workbook layout (a bold
// header row, one row per fixture, every value as text), the file name of an
// export, and the check of an imported workbook against the fixtures on the
// line, which says row by row what would change and what is refused and why.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/device_table/device_row_data.hpp"
#include "OmbrixLib/device_table/device_table_columns.hpp"

namespace ombrix {

// The active sheet of a workbook: the header row and the rows below it.
struct TableFile {
  struct Row {
    int sheet_row = 0;  // row number in the sheet, from 1 (the headers are row 1)
    std::vector<Json> cells;  // one per header; null for an empty cell
  };
  std::vector<std::string> headers;
  std::vector<Row> rows;  // rows with at least one value
};

// Throws std::runtime_error with a readable message when the file is missing
// or is not a readable xlsx workbook.
TableFile read_table_file(const std::filesystem::path& path);

// A new workbook at `path` with `columns` as its bold header row and one row
// per entry of `rows` (column -> value; each written as its cell text). An
// existing file is replaced only by a complete one. Throws std::runtime_error.
void write_table_file(const std::filesystem::path& path, const std::vector<std::string>& columns,
                      const std::vector<RowValues>& rows);

// "devices detail - YYYY-MM-DD HH.MM.SS.ffffff.xlsx" in local time.
std::string export_file_name(std::chrono::system_clock::time_point when);

// A fixture on the line as the table read it.
struct LineFixture {
  std::string uid;
  RowValues current;
  int personality_count = 0;  // 0 when unknown
  // The response-time range from the fixture's parameter description.
  std::optional<std::pair<long long, long long>> response_time;

  // What the fixture takes: the above and the footprint it shows.
  FixtureLimits limits() const;
};
LineFixture line_fixture_of(const DeviceRowData& row);

struct ImportChange {
  int sheet_row = 0;
  std::string uid;
  RowValues values;  // editable column -> new value (only those that differ)
  RowValues before;  // the same columns as the fixture has them now
};

struct ImportRefusal {
  int sheet_row = 0;  // 0 for a refusal that concerns no single row
  std::string uid;
  std::vector<std::string> reasons;
};

// Something the user should know about a row that is still imported.
struct ImportWarning {
  int sheet_row = 0;
  std::string uid;
  std::string message;
};

struct ImportPlan {
  // Set when nothing of the file can be used (damaged, no UID column).
  std::optional<std::string> file_error;
  std::vector<std::string> ignored_columns;  // "Name: why"
  std::vector<std::string> missing_columns;  // table columns the file lacks
  std::vector<ImportChange> changes;
  std::vector<ImportRefusal> refused;
  std::vector<ImportWarning> warnings;
  int unchanged_rows = 0;

  bool anything_refused() const { return file_error || !refused.empty(); }
  // One line per finding, for a report to the user.
  std::vector<std::string> report() const;
  Json to_json() const;
};

// Checks every row of `file` against the fixtures of `line` for the
// editable columns of `columns`: the UID (any form parse_uid_text reads)
// must be one fixture's on the line and appear once, and each value that
// differs from the fixture's must be one it can take (check_cell_value);
// a cell with no value ("None", blank) and a value the fixture already has
// are left alone unchecked. A refused row changes nothing; the others are
// kept as changes. A changed fixture whose DMX slots overlap another
// fixture's is kept with a warning: fixtures share slots on purpose.
ImportPlan plan_import(const TableFile& file, const std::vector<LineFixture>& line,
                       const DeviceTableHeaderBase& columns);
// The same from a file; a file that cannot be read gives a plan with only
// its file error.
ImportPlan plan_import(const std::filesystem::path& path, const std::vector<LineFixture>& line,
                       const DeviceTableHeaderBase& columns);

}  // namespace ombrix
