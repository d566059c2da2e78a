#pragma once
// xlsx workbooks: values of every sheet, with the bold flag of each cell.
// Reading handles shared strings, inline strings, formula results, numbers
// and booleans, with or without namespace prefixes. Writing goes through
// libxlsxwriter, which can only create files, so changing a workbook means
// reading it and writing it anew: values and bold survive, other formatting,
// formulas (their last results are kept) and charts do not.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix::xlsx {

class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Cell {
  Json value;  // string, integer, real or boolean
  bool bold = false;
};

struct Sheet {
  std::string name = "Sheet1";
  std::map<std::pair<int, int>, Cell> cells;  // (row, column), both from 1

  // Last row / column holding a value; 0 for an empty sheet.
  int max_row() const;
  int max_column() const;
  // Value of a cell, null when empty.
  Json value(int row, int column) const;
  // The rows holding at least one value, ascending, and the cells of one row
  // (column, value) left to right: readers walk what is there, not the
  // rectangle up to the farthest cell (XFD1048576 would be 17 billion cells).
  std::vector<int> used_rows() const;
  std::vector<std::pair<int, Json>> row_cells(int row) const;
  void set(int row, int column, Json value, bool bold = false);
};

struct Workbook {
  std::vector<Sheet> sheets;
  std::size_t active = 0;  // index of the active sheet

  Sheet& active_sheet() { return sheets.at(active); }
  const Sheet& active_sheet() const { return sheets.at(active); }
};

// The most uncompressed bytes read from one workbook, and again the most
// its kept cells may take (their texts and about 64 bytes each): a table of
// thousands of fixtures takes a few MiB, and a small file must not unpack
// into gigabytes. And the most named columns and rows a table read from a sheet
// may have.
inline constexpr std::size_t MAX_WORKBOOK_BYTES = 128u * 1024u * 1024u;
inline constexpr int MAX_TABLE_COLUMNS = 256;
inline constexpr int MAX_TABLE_ROWS = 100000;

// Throws XlsxError when the file is not a readable workbook. With
// `active_sheet_only`, the other sheets keep their names but are not parsed
// (importers read one sheet; the appending export needs them all).
Workbook read_workbook(const std::filesystem::path& path, bool active_sheet_only = false);
// The same from the bytes of a workbook file.
Workbook read_workbook_bytes(std::string_view bytes, bool active_sheet_only = false);

// The header row (row 1) of a sheet read as a table: column -> text of each
// named column. Throws XlsxError beyond MAX_TABLE_COLUMNS.
std::map<int, std::string> table_headers(const Sheet& sheet, const std::function<std::string(const Json&)>& text);

// Writes the workbook to `path` through a temporary file in the same folder,
// so an existing file is replaced only by a complete one. Throws XlsxError.
void write_workbook(const std::filesystem::path& path, const Workbook& wb);

// "A" -> 1, "AB" -> 28; (row, column) of a reference such as "C7".
int column_number(std::string_view letters);
std::pair<int, int> parse_cell_ref(std::string_view ref);

}  // namespace ombrix::xlsx
