// Arbitrary bytes as a workbook file, read as an import reads it (the
// active sheet only) and as the appending export does (every sheet): the
// reader gives a workbook or refuses the file with XlsxError, within its
// budget whatever the file unpacks to, and the table walk stays inside the
// sheet's own cells.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "OmbrixLib/file_formats/xlsx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool active_only : {true, false}) {
    xlsx::Workbook wb;
    try {
      wb = xlsx::read_workbook_bytes(bytes, active_only);
    } catch (const xlsx::XlsxError&) {
      continue;
    }
    if (wb.sheets.empty() || wb.active >= wb.sheets.size()) std::abort();
    const auto& sheet = wb.active_sheet();
    try {
      auto headers = xlsx::table_headers(sheet, [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); });
      if (headers.size() > static_cast<std::size_t>(xlsx::MAX_TABLE_COLUMNS)) std::abort();
    } catch (const xlsx::XlsxError&) {
    }
    std::size_t seen = 0;
    for (int r : sheet.used_rows()) {
      if (r < 1 || r > 1048576) std::abort();
      for (const auto& [c, v] : sheet.row_cells(r)) {
        if (c < 1 || c > 16384 || v.is_null()) std::abort();
        ++seen;
      }
    }
    if (seen > sheet.cells.size()) std::abort();
    if (seen && (sheet.max_row() < 1 || sheet.max_column() < 1)) std::abort();
  }
  return 0;
}
