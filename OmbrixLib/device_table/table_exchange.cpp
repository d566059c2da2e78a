#include "OmbrixLib/device_table/table_exchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <variant>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/utils.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix {

namespace fs = std::filesystem;
using H = DeviceTableHeaderName;

namespace {

constexpr int DMX_FIRST = 1;
constexpr int DMX_LAST = 512;
constexpr std::size_t LABEL_MAX = 32;  // E1.20 DEVICE_LABEL
constexpr int BYTE_MAX = 255;

std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A cell left empty says nothing about the value.
bool blank(const Json& v) { return v.is_null() || (v.is_string() && trimmed(v.get<std::string>()).empty()); }

bool is_uid_text(const std::string& s) {
  return s.size() == 12 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<int> int_of(const Json& v) {
  if (v.is_number_integer()) return v.get<int>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d)) && d > -1e9 && d < 1e9) return static_cast<int>(d);
    return std::nullopt;
  }
  Json t = typed_cell_value(H::DMX_ADDR, Json(cell_text(v)));
  if (t == -1 && trimmed(cell_text(v)) != "-1") return std::nullopt;
  return t.get<int>();
}

std::optional<int> current_int(const LineFixture& f, std::string_view col) {
  auto it = f.current.find(std::string(col));
  if (it == f.current.end() || !it->second.is_number_integer()) return std::nullopt;
  return it->second.get<int>();
}

// The value the file asks for, or why the fixture cannot take it.
std::variant<Json, std::string> checked_value(const std::string& col, const Json& raw, const LineFixture& f) {
  if (col == H::LABEL) {
    std::string text = trimmed(cell_text(raw));
    if (text.size() > LABEL_MAX) return fmt::format("Label \"{}\" is longer than {} characters", text, LABEL_MAX);
    for (unsigned char c : text)
      if (c < 0x20 || c > 0x7E) return fmt::format("Label \"{}\" holds characters other than printable ASCII", text);
    return Json(text);
  }
  auto n = int_of(raw);
  std::string shown = trimmed(cell_text(raw));
  if (!n) return fmt::format("{} \"{}\" is not a whole number", col, shown);
  int lo = 1, hi = BYTE_MAX;
  if (col == H::DMX_ADDR) hi = DMX_LAST;
  if (col == H::PERSONALITY && f.personality_count > 0) hi = f.personality_count;
  if (*n < lo || *n > hi) return fmt::format("{} {} is outside {}-{}", col, *n, lo, hi);
  return Json(*n);
}

}  // namespace

TableFile read_table_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error(fmt::format("File not found: {}", platform::path_to_utf8(path)));
  xlsx::Workbook wb;
  try {
    wb = xlsx::read_workbook(path, true);
  } catch (const xlsx::XlsxError& e) {
    throw std::runtime_error(fmt::format("Not a readable xlsx workbook: {}", e.what()));
  }
  if (wb.sheets.empty()) throw std::runtime_error(fmt::format("The workbook '{}' has no sheet", platform::path_to_utf8(path)));
  const auto& sheet = wb.active_sheet();
  TableFile out;
  std::map<int, std::string> named;
  try {
    named = xlsx::table_headers(sheet, [](const Json& h) { return trimmed(cell_text(h)); });
  } catch (const xlsx::XlsxError& e) {
    throw std::runtime_error(fmt::format("Not a luminaire table: {}", e.what()));
  }
  // The table ends at its last named column; cells beyond it belong to no column.
  int last_col = named.empty() ? 0 : named.rbegin()->first;
  for (int c = 1; c <= last_col; ++c) {
    auto it = named.find(c);
    out.headers.push_back(it == named.end() ? std::string() : it->second);
  }
  // Only rows that hold a value: a far cell does not make the rows before it.
  for (int r : sheet.used_rows()) {
    if (r < 2) continue;
    TableFile::Row row{r, std::vector<Json>(static_cast<std::size_t>(last_col))};
    bool any = false;
    for (auto& [c, v] : sheet.row_cells(r)) {
      if (c > last_col) continue;
      row.cells[static_cast<std::size_t>(c - 1)] = v;
      any = any || !blank(v);
    }
    if (any) out.rows.push_back(std::move(row));
  }
  return out;
}

void write_table_file(const fs::path& path, const std::vector<std::string>& columns, const std::vector<RowValues>& rows) {
  std::vector<Json> data;
  for (const auto& row : rows) {
    Json j = Json::object();
    for (const auto& col : columns) {
      auto it = row.find(col);
      j[col] = it == row.end() ? std::string() : cell_text(it->second);
    }
    data.push_back(std::move(j));
  }
  // The workbook is built beside the target, so the target is replaced only
  // by a complete file and never gets rows appended to old ones.
  fs::path tmp = path;
  tmp += ".new.xlsx";
  std::error_code ec;
  fs::remove(tmp, ec);
  try {
    IOUtils::export_to_excel_file(tmp, columns, data);
    fs::rename(tmp, path);
  } catch (const std::exception& e) {
    fs::remove(tmp, ec);
    throw std::runtime_error(fmt::format("Cannot write '{}': {}", platform::path_to_utf8(path), e.what()));
  }
}

std::string export_file_name(std::chrono::system_clock::time_point when) {
  auto t = std::chrono::system_clock::to_time_t(when);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M.%S", &tm);
  return fmt::format("devices detail - {}.{:06d}.xlsx", buf, micros);
}

LineFixture line_fixture_of(const DeviceRowData& row) {
  LineFixture f{row.uid(), row.current_data(), 0};
  auto count = row.device()->get_attribute(DeviceAttr::PERSONALITY_COUNT);
  if (count.is_number_integer()) f.personality_count = count.get<int>();
  return f;
}

ImportPlan plan_import(const fs::path& path, const std::vector<LineFixture>& line, const DeviceTableHeaderBase& columns) {
  try {
    return plan_import(read_table_file(path), line, columns);
  } catch (const std::exception& e) {
    ImportPlan plan;
    plan.file_error = e.what();
    return plan;
  }
}

ImportPlan plan_import(const TableFile& file, const std::vector<LineFixture>& line, const DeviceTableHeaderBase& columns) {
  ImportPlan plan;
  // Which file column feeds which table column.
  std::map<std::string, std::size_t> col_of;
  for (std::size_t i = 0; i < file.headers.size(); ++i) {
    const auto& h = file.headers[i];
    if (h.empty()) continue;
    auto name = H::canonical(h);
    if (!name || !columns.has_col(*name)) {
      plan.ignored_columns.push_back(fmt::format("{}: not a column of the table", h));
    } else if (col_of.count(*name)) {
      plan.ignored_columns.push_back(fmt::format("{}: appears twice, the first one is used", h));
    } else {
      col_of[*name] = i;
    }
  }
  for (const auto& col : columns.get_headers())
    if (!columns.is_checkbox_col(col) && !col_of.count(col)) plan.missing_columns.push_back(col);
  if (!col_of.count(std::string(H::UID))) {
    plan.file_error = "The file has no \"UID\" column, so no row can be matched to a fixture";
    return plan;
  }

  std::map<std::string, const LineFixture*> on_line;
  for (const auto& f : line) on_line[lower(f.uid)] = &f;

  // Rows per UID, to refuse a UID the file gives twice.
  std::map<std::string, std::vector<int>> rows_of_uid;
  auto uid_cell = [&](const TableFile::Row& r) { return lower(trimmed(cell_text(r.cells[col_of[std::string(H::UID)]]))); };
  for (const auto& r : file.rows)
    if (!blank(r.cells[col_of[std::string(H::UID)]])) rows_of_uid[uid_cell(r)].push_back(r.sheet_row);

  for (const auto& r : file.rows) {
    ImportRefusal refusal{r.sheet_row, {}, {}};
    if (blank(r.cells[col_of[std::string(H::UID)]])) {
      refusal.reasons.push_back("no UID");
      plan.refused.push_back(std::move(refusal));
      continue;
    }
    std::string uid = uid_cell(r);
    refusal.uid = uid;
    auto found = on_line.find(uid);
    if (!is_uid_text(uid)) {
      refusal.reasons.push_back(fmt::format("\"{}\" is not a UID (12 hexadecimal digits)", uid));
    } else if (found == on_line.end()) {
      refusal.reasons.push_back("no fixture with this UID is on the line");
    } else if (rows_of_uid[uid].size() > 1) {
      std::string rows;
      for (int n : rows_of_uid[uid]) rows += (rows.empty() ? "" : ", ") + std::to_string(n);
      refusal.reasons.push_back(fmt::format("the UID appears in more than one row ({})", rows));
    }
    if (!refusal.reasons.empty()) {
      plan.refused.push_back(std::move(refusal));
      continue;
    }
    const LineFixture& f = *found->second;
    ImportChange change{r.sheet_row, f.uid, {}, {}};
    for (const auto& col : columns.editable_cols()) {
      auto it = col_of.find(col);
      if (it == col_of.end() || blank(r.cells[it->second])) continue;
      auto checked = checked_value(col, r.cells[it->second], f);
      if (auto* why = std::get_if<std::string>(&checked)) {
        refusal.reasons.push_back(*why);
        continue;
      }
      const Json& value = std::get<Json>(checked);
      auto cur = f.current.find(col);
      Json before = cur == f.current.end() ? Json() : cur->second;
      if (cell_text(value) == cell_text(before)) continue;
      change.values[col] = value;
      change.before[col] = before;
    }
    if (!refusal.reasons.empty()) plan.refused.push_back(std::move(refusal));
    else if (change.values.empty()) ++plan.unchanged_rows;
    else plan.changes.push_back(std::move(change));
  }

  // Footprints: the DMX slots each fixture will use once the changes are
  // written. A changed fixture whose slots run past 512 or overlap another
  // fixture's is refused; refusing one puts its old address back, which may
  // refuse another, so repeat until nothing more is refused.
  for (bool again = true; again;) {
    again = false;
    struct Span {
      std::string uid;
      int first, last;
      bool changed;
    };
    std::vector<Span> spans;
    std::map<std::string, const ImportChange*> change_of;
    for (const auto& c : plan.changes) change_of[lower(c.uid)] = &c;
    for (const auto& f : line) {
      auto c = change_of.find(lower(f.uid));
      auto addr = current_int(f, H::DMX_ADDR);
      bool moved = c != change_of.end() &&
                   (c->second->values.count(std::string(H::DMX_ADDR)) || c->second->values.count(std::string(H::PERSONALITY)));
      if (c != change_of.end() && c->second->values.count(std::string(H::DMX_ADDR)))
        addr = c->second->values.at(std::string(H::DMX_ADDR)).get<int>();
      auto fp = current_int(f, H::FOOTPRINT);
      if (!addr || !fp || *fp <= 0) continue;
      spans.push_back({f.uid, *addr, *addr + *fp - 1, moved});
    }
    std::map<std::string, std::vector<std::string>> why;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto& a = spans[i];
      if (a.changed && a.last > DMX_LAST)
        why[a.uid].push_back(fmt::format("DMX Addr {} with a footprint of {} runs past slot {}", a.first,
                                         a.last - a.first + 1, DMX_LAST));
      for (std::size_t j = 0; j < spans.size(); ++j) {
        const auto& b = spans[j];
        if (i == j || !a.changed || a.last < b.first || b.last < a.first) continue;
        why[a.uid].push_back(fmt::format("DMX slots {}-{} overlap slots {}-{} of {}", a.first, a.last, b.first, b.last, b.uid));
      }
    }
    for (auto it = plan.changes.begin(); it != plan.changes.end();) {
      auto w = why.find(it->uid);
      if (w == why.end()) {
        ++it;
        continue;
      }
      plan.refused.push_back({it->sheet_row, it->uid, w->second});
      it = plan.changes.erase(it);
      again = true;
    }
  }
  std::sort(plan.refused.begin(), plan.refused.end(),
            [](const ImportRefusal& a, const ImportRefusal& b) { return a.sheet_row < b.sheet_row; });
  return plan;
}

std::vector<std::string> ImportPlan::report() const {
  std::vector<std::string> out;
  if (file_error) {
    out.push_back("Refused the file: " + *file_error);
    return out;
  }
  for (const auto& c : ignored_columns) out.push_back("Ignored column " + c);
  for (const auto& c : missing_columns) out.push_back(fmt::format("Column \"{}\" is not in the file: it stays as it is", c));
  for (const auto& r : refused) {
    std::string reasons;
    for (const auto& w : r.reasons) reasons += (reasons.empty() ? "" : "; ") + w;
    out.push_back(fmt::format("Refused row {}{}: {}", r.sheet_row, r.uid.empty() ? "" : " (" + r.uid + ")", reasons));
  }
  for (const auto& c : changes) {
    std::string what;
    for (const auto& [col, v] : c.values)
      what += fmt::format("{}{} {} -> {}", what.empty() ? "" : ", ", col, cell_text(c.before.at(col)), cell_text(v));
    out.push_back(fmt::format("Row {} ({}): {}", c.sheet_row, c.uid, what));
  }
  out.push_back(fmt::format("{} row{} to change, {} refused, {} unchanged", changes.size(),
                            changes.size() == 1 ? "" : "s", refused.size(), unchanged_rows));
  return out;
}

Json ImportPlan::to_json() const {
  Json j = Json::object();
  if (file_error) j["file_error"] = *file_error;
  j["ignored_columns"] = ignored_columns;
  j["missing_columns"] = missing_columns;
  Json ch = Json::array();
  for (const auto& c : changes) {
    Json values = Json::object();
    for (const auto& [col, v] : c.values) values[col] = {{"from", c.before.at(col)}, {"to", v}};
    ch.push_back({{"row", c.sheet_row}, {"uid", c.uid}, {"changes", values}});
  }
  j["changes"] = ch;
  Json rf = Json::array();
  for (const auto& r : refused) rf.push_back({{"row", r.sheet_row}, {"uid", r.uid}, {"reasons", r.reasons}});
  j["refused"] = rf;
  j["unchanged_rows"] = unchanged_rows;
  return j;
}

}  // namespace ombrix
