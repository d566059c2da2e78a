/*
 * Moves a device table to and from xlsx files and plans an import without sending anything.
 * read_table_file turns the active sheet into headers and non-blank rows. plan_import matches file
 * columns to table columns by name and rows to fixtures by UID. It checks each editable cell with
 * check_cell_value against a LineFixture, a snapshot of one row's current values and limits, and
 * then checks the DMX spans the accepted changes would give. The ImportPlan then lists changes,
 * refusals, warnings and column notes, which report() and to_json() present.
 */
#include "OmbrixLib/device_table/table_exchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/utils.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix {

namespace fs = std::filesystem;
using H = DeviceTableHeaderName;

namespace {

// The highest DMX slot a footprint may reach.
constexpr int kLastSlot = 512;

// Only ASCII letters change case.
std::string lower_case(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A cell left empty (or "None", as an export writes an unread value) says
// nothing about the value.
bool blank(const Json& v) { return is_no_value(v); }

// The UID in the one form the fixtures give it; nothing for text that is
// not one fixture's UID.
std::optional<std::string> uid_key(std::string_view text) {
  // Text that parses to the same fixture UID gives the same key, so differently typed forms of one
  // UID meet in the maps below.
  auto uid = parse_fixture_uid(text);
  if (!uid) return std::nullopt;
  return uid_str(*uid);
}

// Only a JSON number counts. A current value held as text, such as "25", gives nothing here.
std::optional<int> current_int(const LineFixture& f, std::string_view col) {
  auto it = f.current.find(std::string(col));
  if (it == f.current.end() || !it->second.is_number()) return std::nullopt;
  // No DMX quantity is wider than 16 bits; the bound also keeps the slot
  // sums below from overflowing.
  auto n = whole_number(it->second);
  // With both values within ±65535, an address plus a footprint, as in 512 + 512 - 1, stays well
  // inside int.
  if (!n || *n < -0xFFFF || *n > 0xFFFF) return std::nullopt;
  return static_cast<int>(*n);
}

// Whether the cell asks for what the fixture already has: the same text, or
// for a number column the same number written another way (" 25", "25.0").
bool same_as_now(const std::string& col, const Json& cell, const LineFixture& f) {
  auto cur = f.current.find(col);
  Json now = cur == f.current.end() ? Json() : cur->second;
  if (trimmed_text(cell_text(cell)) == cell_text(now)) return true;
  if (H::data_type(col) != ColDataType::INTEGER) return false;
  auto a = whole_number(cell), b = whole_number(now);
  return a && b && *a == *b;
}

}  // namespace

TableFile read_table_file(const fs::path& path) {
  std::error_code ec;
  // Tested first so that a missing path gives a plain message instead of an xlsx error.
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error(fmt::format("File not found: {}", platform::path_to_utf8(path)));
  xlsx::Workbook wb;
  try {
    wb = xlsx::read_workbook(path, true);
  } catch (const xlsx::XlsxError& e) {
    throw std::runtime_error(fmt::format("Not a readable xlsx workbook: {}", e.what()));
  }
  if (wb.sheets.empty()) throw std::runtime_error(fmt::format("The workbook '{}' has no sheet", platform::path_to_utf8(path)));
  // Only the active sheet is read; other sheets are ignored.
  const auto& sheet = wb.active_sheet();
  TableFile out;
  std::map<int, std::string> named;
  try {
    named = xlsx::table_headers(sheet, [](const Json& h) { return trimmed_text(cell_text(h)); });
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
    // Row 1 holds the headers.
    if (r < 2) continue;
    // Sheet columns are 1-based, and cells[c - 1] holds column c. sheet_row keeps the
    // spreadsheet's numbering for reports.
    TableFile::Row row{r, std::vector<Json>(static_cast<std::size_t>(last_col))};
    bool any = false;
    for (auto& [c, v] : sheet.row_cells(r)) {
      if (c > last_col) continue;
      row.cells[static_cast<std::size_t>(c - 1)] = v;
      any = any || !blank(v);
    }
    // A row whose cells are all blank or "None" is dropped and appears in no count.
    if (any) out.rows.push_back(std::move(row));
  }
  return out;
}

// Every cell is written as cell_text, so an unread value becomes "None", which an import of this
// file reads as no value. A column the row lacks becomes "".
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
  // The temporary name is the target's name with ".new.xlsx" added, and any leftover one is
  // removed first.
  tmp += ".new.xlsx";
  std::error_code ec;
  fs::remove(tmp, ec);
  try {
    IOUtils::export_to_excel_file(tmp, columns, data);
    // The rename replaces an existing target. On any failure the temporary file is removed and the
    // error names the target.
    fs::rename(tmp, path);
  } catch (const std::exception& e) {
    fs::remove(tmp, ec);
    throw std::runtime_error(fmt::format("Cannot write '{}': {}", platform::path_to_utf8(path), e.what()));
  }
}

std::string export_file_name(std::chrono::system_clock::time_point when) {
  auto t = std::chrono::system_clock::to_time_t(when);
  // The remainder is the microseconds within the second, so two exports in the same second get
  // different names.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  // Dots separate the time parts, because colons are not allowed in Windows file names.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M.%S", &tm);
  return fmt::format("devices detail - {}.{:06d}.xlsx", buf, micros);
}

// Copies the row's current values and limits, so a plan built from it does not follow later reads.
LineFixture line_fixture_of(const DeviceRowData& row) {
  auto limits = row.limits();
  return LineFixture{row.uid(), row.current_data(), limits.personality_count, limits.response_time};
}

// Only the footprint is read from the current values, and only a number within 1..512 is used.
// Personality count and response time come as captured.
FixtureLimits LineFixture::limits() const {
  FixtureLimits l;
  l.personality_count = personality_count;
  l.response_time = response_time;
  if (auto fp = current_int(*this, H::FOOTPRINT); fp && *fp > 0 && *fp <= kLastSlot) l.footprint = *fp;
  return l;
}

// Any exception, an unreadable file included, becomes file_error, so this overload returns a plan
// and does not throw.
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
    // Lookup ignores case, so a file header "uid" feeds the UID column.
    auto name = H::canonical(h);
    if (!name || !columns.has_col(*name)) {
      plan.ignored_columns.push_back(fmt::format("{}: not a column of the table", h));
    } else if (col_of.count(*name)) {
      plan.ignored_columns.push_back(fmt::format("{}: appears twice, the first one is used", h));
    } else {
      col_of[*name] = i;
    }
  }
  // Every non-check-box table column without a file column is reported missing, and those columns
  // stay untouched.
  for (const auto& col : columns.get_headers())
    if (!columns.is_checkbox_col(col) && !col_of.count(col)) plan.missing_columns.push_back(col);
  if (!col_of.count(std::string(H::UID))) {
    plan.file_error = "The file has no \"UID\" column, so no row can be matched to a fixture";
    return plan;
  }

  std::map<std::string, const LineFixture*> on_line;
  // A fixture whose UID does not parse is keyed by its lower-cased text. File rows are keyed only
  // through uid_key, so they never reach such a key.
  for (const auto& f : line) on_line[uid_key(f.uid).value_or(lower_case(f.uid))] = &f;

  // Rows per UID, to refuse a UID the file gives twice (in whatever forms).
  std::map<std::string, std::vector<int>> rows_of_uid;
  auto uid_text = [&](const TableFile::Row& r) { return trimmed_text(cell_text(r.cells[col_of[std::string(H::UID)]])); };
  // Counted over all rows before any refusal, so every row of a repeated UID is refused and each
  // one lists all of them.
  for (const auto& r : file.rows)
    if (!blank(r.cells[col_of[std::string(H::UID)]]))
      if (auto key = uid_key(uid_text(r))) rows_of_uid[*key].push_back(r.sheet_row);

  for (const auto& r : file.rows) {
    ImportRefusal refusal{r.sheet_row, {}, {}};
    if (blank(r.cells[col_of[std::string(H::UID)]])) {
      refusal.reasons.push_back("no UID");
      plan.refused.push_back(std::move(refusal));
      continue;
    }
    std::string text = uid_text(r);
    auto key = uid_key(text);
    refusal.uid = key.value_or(text);
    auto found = key ? on_line.find(*key) : on_line.end();
    // Only the first problem applies, in this order: not a single fixture's UID, not on the line,
    // repeated. parse_uid_text accepting text that uid_key refused gives the broadcast message.
    if (!key) {
      auto any = parse_uid_text(text);
      refusal.reasons.push_back(any ? fmt::format("\"{}\" is a broadcast UID, not one fixture's", text)
                                    : fmt::format("\"{}\" is not a UID (12 hexadecimal digits)", text));
    } else if (found == on_line.end()) {
      refusal.reasons.push_back("no fixture with this UID is on the line");
    } else if (rows_of_uid[*key].size() > 1) {
      std::string rows;
      for (int n : rows_of_uid[*key]) rows += (rows.empty() ? "" : ", ") + std::to_string(n);
      refusal.reasons.push_back(fmt::format("the UID appears in more than one row ({})", rows));
    }
    if (!refusal.reasons.empty()) {
      plan.refused.push_back(std::move(refusal));
      continue;
    }
    const LineFixture& f = *found->second;
    const FixtureLimits limits = f.limits();
    ImportChange change{r.sheet_row, f.uid, {}, {}};
    // A refused cell does not stop the loop, so one row reports every bad cell it has.
    for (const auto& col : columns.editable_cols()) {
      auto it = col_of.find(col);
      if (it == col_of.end() || blank(r.cells[it->second])) continue;
      // A value the fixture has is no change: the tool's own export carries
      // values a fixture took outside today's checks, and those stay.
      if (same_as_now(col, r.cells[it->second], f)) continue;
      auto checked = check_cell_value(col, r.cells[it->second], limits);
      if (checked.kind == CellCheck::Kind::REFUSED) {
        refusal.reasons.push_back(checked.reason);
        continue;
      }
      if (checked.kind == CellCheck::Kind::NO_VALUE) continue;
      const Json& value = checked.value;
      auto cur = f.current.find(col);
      Json before = cur == f.current.end() ? Json() : cur->second;
      // After checking, the value may read like the current one, for example "25.0" becomes 25,
      // and is then no change.
      if (cell_text(value) == cell_text(before)) continue;
      change.values[col] = value;
      change.before[col] = before;
    }
    // One refused cell drops every change of its row.
    if (!refusal.reasons.empty()) plan.refused.push_back(std::move(refusal));
    else if (change.values.empty()) ++plan.unchanged_rows;
    else plan.changes.push_back(std::move(change));
  }

  // Footprints: the DMX slots each fixture will use once the changes are
  // written. A changed fixture whose slots run past 512 is refused; refusing
  // one puts its old address back, so the spans are taken again until
  // nothing more is refused. Overlaps are warnings only: fixtures share
  // slots on purpose (two fixtures doing the same), as the address planner
  // allows too.
  struct Span {
    std::string uid;
    int first, last;
    bool changed;
  };
  // Rebuilt from plan.changes on each call, so a removed change puts that fixture back at its
  // current address. The footprint is always the current one, while a personality change only
  // marks the span as changed.
  auto spans_now = [&] {
    std::vector<Span> spans;
    std::map<std::string, const ImportChange*> change_of;
    for (const auto& c : plan.changes) change_of[lower_case(c.uid)] = &c;
    for (const auto& f : line) {
      auto c = change_of.find(lower_case(f.uid));
      auto addr = current_int(f, H::DMX_ADDR);
      bool moved = c != change_of.end() &&
                   (c->second->values.count(std::string(H::DMX_ADDR)) || c->second->values.count(std::string(H::PERSONALITY)));
      if (c != change_of.end() && c->second->values.count(std::string(H::DMX_ADDR)))
        addr = whole_number(c->second->values.at(std::string(H::DMX_ADDR))).value_or(0);
      auto fp = current_int(f, H::FOOTPRINT);
      // Fixtures with no usable address or no positive footprint take part in neither check.
      if (!addr || !fp || *fp <= 0) continue;
      spans.push_back({f.uid, *addr, *addr + *fp - 1, moved});
    }
    return spans;
  };
  // Example: a fixture moved to 510 with a footprint of 4 spans 510-513 and is refused. The loop
  // ends on a pass that refuses nothing.
  for (bool again = true; again;) {
    again = false;
    std::map<std::string, std::vector<std::string>> why;
    for (const auto& a : spans_now())
      if (a.changed && a.last > kLastSlot)
        why[a.uid].push_back(fmt::format("DMX Addr {} with a footprint of {} runs past slot {}", a.first,
                                         a.last - a.first + 1, kLastSlot));
    for (auto it = plan.changes.begin(); it != plan.changes.end();) {
      auto w = why.find(it->uid);
      if (w == why.end()) {
        ++it;
        continue;
      }
      // The refusal is appended out of row order and carries only the span reasons.
      plan.refused.push_back({it->sheet_row, it->uid, w->second});
      it = plan.changes.erase(it);
      again = true;
    }
  }
  {
    // Only changed spans are tested, against all others. With A at 1-10 and B at 5-12 the message
    // reads "DMX slots 1-10 overlap slots 5-12 of B", and two overlapping changed fixtures get a
    // warning each.
    auto spans = spans_now();
    std::map<std::string, int> row_of;
    for (const auto& c : plan.changes) row_of[c.uid] = c.sheet_row;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto& a = spans[i];
      if (!a.changed) continue;
      for (std::size_t j = 0; j < spans.size(); ++j) {
        const auto& b = spans[j];
        // Spans are inclusive, so 1-10 and 10-12 overlap.
        if (i == j || a.last < b.first || b.last < a.first) continue;
        plan.warnings.push_back({row_of[a.uid], a.uid,
                                 fmt::format("DMX slots {}-{} overlap slots {}-{} of {}", a.first, a.last, b.first,
                                             b.last, b.uid)});
      }
    }
  }
  // Sorting puts the footprint refusals among the others by sheet row.
  std::sort(plan.refused.begin(), plan.refused.end(),
            [](const ImportRefusal& a, const ImportRefusal& b) { return a.sheet_row < b.sheet_row; });
  return plan;
}

// A file error appears alone. Otherwise the order is ignored columns, missing columns, refusals,
// warnings, changes and a summary such as "2 rows to change, 1 refused, 0 unchanged".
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
    out.push_back(fmt::format("Refused sheet row {}{}: {}", r.sheet_row, r.uid.empty() ? "" : " (" + r.uid + ")", reasons));
  }
  for (const auto& w : warnings) out.push_back(fmt::format("Warning for sheet row {} ({}): {}", w.sheet_row, w.uid, w.message));
  for (const auto& c : changes) {
    std::string what;
    for (const auto& [col, v] : c.values)
      what += fmt::format("{}{} {} -> {}", what.empty() ? "" : ", ", col, cell_text(c.before.at(col)), cell_text(v));
    out.push_back(fmt::format("Sheet row {} ({}): {}", c.sheet_row, c.uid, what));
  }
  out.push_back(fmt::format("{} row{} to change, {} refused, {} unchanged", changes.size(),
                            changes.size() == 1 ? "" : "s", refused.size(), unchanged_rows));
  return out;
}

// file_error appears only when set. Every other key is always present, even when empty.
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
  Json wn = Json::array();
  for (const auto& w : warnings) wn.push_back({{"row", w.sheet_row}, {"uid", w.uid}, {"message", w.message}});
  j["warnings"] = wn;
  j["unchanged_rows"] = unchanged_rows;
  return j;
}

}  // namespace ombrix
