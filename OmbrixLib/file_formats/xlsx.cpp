#include "OmbrixLib/file_formats/xlsx.hpp"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>

#include "OmbrixLib/utils.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix::xlsx {

int Sheet::max_row() const {
  int m = 0;
  for (const auto& [rc, cell] : cells)
    if (!cell.value.is_null()) m = std::max(m, rc.first);
  return m;
}

int Sheet::max_column() const {
  int m = 0;
  for (const auto& [rc, cell] : cells)
    if (!cell.value.is_null()) m = std::max(m, rc.second);
  return m;
}

Json Sheet::value(int row, int column) const {
  auto it = cells.find({row, column});
  return it == cells.end() ? Json() : it->second.value;
}

void Sheet::set(int row, int column, Json value, bool bold) { cells[{row, column}] = Cell{std::move(value), bold}; }

std::vector<int> Sheet::used_rows() const {
  std::vector<int> out;
  for (const auto& [rc, cell] : cells)
    if (!cell.value.is_null() && (out.empty() || out.back() != rc.first)) out.push_back(rc.first);
  return out;
}

std::vector<std::pair<int, Json>> Sheet::row_cells(int row) const {
  std::vector<std::pair<int, Json>> out;
  for (auto it = cells.lower_bound({row, 0}); it != cells.end() && it->first.first == row; ++it)
    if (!it->second.value.is_null()) out.emplace_back(it->first.second, it->second.value);
  return out;
}

std::map<int, std::string> table_headers(const Sheet& sheet, const std::function<std::string(const Json&)>& text) {
  std::map<int, std::string> out;
  for (auto& [col, v] : sheet.row_cells(1)) {
    std::string h = text(v);
    if (h.empty()) continue;
    if (static_cast<int>(out.size()) >= MAX_TABLE_COLUMNS)
      throw XlsxError(fmt::format("sheet '{}' has more than {} named columns", sheet.name, MAX_TABLE_COLUMNS));
    out[col] = std::move(h);
  }
  return out;
}

int column_number(std::string_view letters) {
  int n = 0;
  for (char c : letters) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return 0;
    n = n * 26 + (c - 'A' + 1);
    if (n > 16384) return 0;
  }
  return n;
}

std::pair<int, int> parse_cell_ref(std::string_view ref) {
  std::size_t i = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
  int col = column_number(ref.substr(0, i));
  int row = 0;
  auto digits = ref.substr(i);
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (col == 0 || ec != std::errc() || p != digits.data() + digits.size() || row < 1 || row > 1048576) return {0, 0};
  return {row, col};
}

namespace {

// ---- reading -------------------------------------------------------------

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class ZipReader {
 public:
  explicit ZipReader(const std::filesystem::path& path) : name_(platform::path_to_utf8(path)) {
#if defined(_WIN32)
    // zip_open takes the ANSI code page on Windows; the wide name reaches
    // every file.
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_win32w_create(path.c_str(), 0, -1, &ze);
    open_source(src, ze);
#else
    int err = 0;
    zip_.reset(zip_open(path.c_str(), ZIP_RDONLY, &err));
    if (!zip_) fail(err);
#endif
  }

  // A workbook held in memory (`bytes` must outlive the reader).
  ZipReader(std::string_view bytes, std::string name) : name_(std::move(name)) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    open_source(src, ze);
  }

  const std::string& name() const { return name_; }

  bool has(const std::string& name) const { return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0; }

  std::string read(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_.get(), name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      throw XlsxError(fmt::format("workbook part '{}' missing", name));
    }
    // Parts of a workbook are small; refuse absurd sizes rather than allocate
    // them, and count every part against one budget for the whole file.
    if (st.size > MAX_WORKBOOK_BYTES - std::min<std::size_t>(read_total_, MAX_WORKBOOK_BYTES))
      throw XlsxError(fmt::format("workbook part '{}' unpacks to more than the {} MiB a workbook may hold", name,
                                  MAX_WORKBOOK_BYTES / (1024 * 1024)));
    read_total_ += static_cast<std::size_t>(st.size);
    zip_file_t* f = zip_fopen(zip_.get(), name.c_str(), 0);
    if (!f) throw XlsxError(fmt::format("cannot open workbook part '{}'", name));
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (got < 0 || static_cast<std::size_t>(got) != out.size()) {
      throw XlsxError(fmt::format("cannot read workbook part '{}'", name));
    }
    return out;
  }

  // Cells kept from the workbook, counted against a budget as large as the
  // one of the unpacked parts: a short shared string referenced by every
  // cell would otherwise multiply a small part into gigabytes of values.
  void count_cell(std::size_t text_bytes) const {
    std::size_t cost = CELL_COST + text_bytes;
    if (cost > MAX_WORKBOOK_BYTES - std::min<std::size_t>(kept_total_, MAX_WORKBOOK_BYTES))
      throw XlsxError(fmt::format("the cells of '{}' take more than the {} MiB a workbook may hold", name_,
                                  MAX_WORKBOOK_BYTES / (1024 * 1024)));
    kept_total_ += cost;
  }

 private:
  // About what one kept cell costs in memory besides its text.
  static constexpr std::size_t CELL_COST = 64;

  void open_source(zip_source_t* src, zip_error_t& ze) {
    if (src) {
      zip_.reset(zip_open_from_source(src, ZIP_RDONLY, &ze));
      if (!zip_) zip_source_free(src);
    }
    if (!zip_) {
      std::string msg = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      throw XlsxError(fmt::format("'{}' is not a workbook: {}", name_, msg));
    }
    zip_error_fini(&ze);
  }

  [[noreturn]] void fail(int err) const {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw XlsxError(fmt::format("'{}' is not a workbook: {}", name_, msg));
  }

  std::string name_;
  std::unique_ptr<zip_t, ZipCloser> zip_;
  mutable std::size_t read_total_ = 0;
  mutable std::size_t kept_total_ = 0;
};

// Element names without their namespace prefix ("x:row" -> "row").
std::string_view local_name(const pugi::xml_node& n) {
  std::string_view s = n.name();
  auto p = s.find(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

template <typename F>
void for_children(const pugi::xml_node& n, std::string_view name, F&& f) {
  for (auto c : n.children())
    if (c.type() == pugi::node_element && local_name(c) == name) f(c);
}

// Attribute by local name ("r:id" and "id" both answer to "id" when asked
// with the prefix stripped).
pugi::xml_attribute attr(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes()) {
    std::string_view s = a.name();
    auto p = s.find(':');
    if ((p == std::string_view::npos ? s : s.substr(p + 1)) == name) return a;
  }
  return {};
}

pugi::xml_document parse_xml(const std::string& text, const std::string& part) {
  pugi::xml_document doc;
  auto res = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!res) throw XlsxError(fmt::format("workbook part '{}' is not XML: {}", part, res.description()));
  return doc;
}

// Decodes the _xHHHH_ escapes that OOXML uses for control characters.
std::string unescape_ooxml(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      unsigned v = 0;
      auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
      if (ec == std::errc() && p == s.data() + i + 6) {
        if (v < 0x80) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Text of a shared-string item or an inline string: a plain <t>, or the <t>
// of each rich-text run <r>; phonetic runs <rPh> are not part of the text.
std::string string_item_text(const pugi::xml_node& si) {
  std::string text;
  for (auto c : si.children()) {
    if (c.type() != pugi::node_element) continue;
    if (local_name(c) == "t") {
      text += c.text().get();
    } else if (local_name(c) == "r") {
      if (auto t = child(c, "t")) text += t.text().get();
    }
  }
  return unescape_ooxml(std::move(text));
}

Json number_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ')) v.remove_suffix(1);
  if (v.empty()) return Json();
  bool integral = v.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && p == v.data() + v.size()) return n;
  }
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec == std::errc() && p == v.data() + v.size()) {
    // Whole numbers stored with a fraction part ("5.0") read as integers.
    // The range first: converting a larger real to an integer is undefined.
    if (std::abs(d) < 9.0e15 && d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
    return d;
  }
  return std::string(v);
}

// "xl/worksheets/sheet1.xml" from a relationship target seen from "xl/".
std::string resolve_target(const std::string& base_dir, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string path = base_dir + target;
  // Fold "a/../b".
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::map<std::string, std::pair<std::string, std::string>> read_rels(const ZipReader& z, const std::string& part,
                                                                      const std::string& base_dir) {
  std::map<std::string, std::pair<std::string, std::string>> rels;  // id -> (type, part)
  if (!z.has(part)) return rels;
  auto doc = parse_xml(z.read(part), part);
  for_children(child(doc, "Relationships"), "Relationship", [&](const pugi::xml_node& r) {
    rels[attr(r, "Id").value()] = {attr(r, "Type").value(), resolve_target(base_dir, attr(r, "Target").value())};
  });
  return rels;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<bool> read_bold_styles(const ZipReader& z, const std::string& part) {
  std::vector<bool> bold_xf;
  if (part.empty() || !z.has(part)) return bold_xf;
  auto doc = parse_xml(z.read(part), part);
  auto ss = child(doc, "styleSheet");
  std::vector<bool> bold_font;
  for_children(child(ss, "fonts"), "font", [&](const pugi::xml_node& f) {
    auto b = child(f, "b");
    bool on = b && std::string_view(attr(b, "val").as_string("1")) != "0" &&
              std::string_view(attr(b, "val").as_string("1")) != "false";
    bold_font.push_back(on);
  });
  for_children(child(ss, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
    auto id = attr(xf, "fontId").as_uint(0);
    bold_xf.push_back(id < bold_font.size() && bold_font[id]);
  });
  return bold_xf;
}

Sheet read_sheet(const ZipReader& z, const std::string& part, const std::vector<std::string>& shared,
                 const std::vector<bool>& bold_xf) {
  Sheet sheet;
  auto doc = parse_xml(z.read(part), part);
  auto data = child(child(doc, "worksheet"), "sheetData");
  int row_no = 0;
  for_children(data, "row", [&](const pugi::xml_node& row) {
    long long r_attr = attr(row, "r") ? attr(row, "r").as_llong(row_no + 1LL) : row_no + 1LL;
    // Excel's own limit; beyond it a number is no row (and would overflow).
    if (r_attr < 1 || r_attr > 1048576)
      throw XlsxError(fmt::format("row number {} in '{}' is outside 1-1048576", r_attr, part));
    row_no = static_cast<int>(r_attr);
    int col_no = 0;
    for_children(row, "c", [&](const pugi::xml_node& c) {
      int r = row_no;
      ++col_no;
      if (auto ref = attr(c, "r")) {
        auto [pr, pc] = parse_cell_ref(ref.value());
        if (pr == 0) throw XlsxError(fmt::format("bad cell reference '{}' in '{}'", ref.value(), part));
        r = pr;
        col_no = pc;
      }
      std::string_view type = attr(c, "t").as_string("n");
      Json value;
      auto v = child(c, "v");
      if (type == "s") {
        if (v) {
          unsigned idx = v.text().as_uint(~0u);
          if (idx >= shared.size()) throw XlsxError(fmt::format("shared string {} missing in '{}'", idx, part));
          value = shared[idx];
        }
      } else if (type == "inlineStr") {
        if (auto is = child(c, "is")) value = string_item_text(is);
      } else if (type == "str" || type == "e" || type == "d") {
        if (v) value = unescape_ooxml(v.text().get());
      } else if (type == "b") {
        if (v) value = std::string_view(v.text().get()) == "1" || std::string_view(v.text().get()) == "true";
      } else if (v) {
        value = number_value(v.text().get());
      }
      unsigned style = attr(c, "s").as_uint(0);
      bool bold = style < bold_xf.size() && bold_xf[style];
      if (!value.is_null() || bold) {
        z.count_cell(value.is_string() ? value.get_ref<const std::string&>().size() : 0);
        sheet.set(r, col_no, std::move(value), bold);
      }
    });
  });
  return sheet;
}

// ---- writing -------------------------------------------------------------

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

void check(lxw_error err, const char* what) {
  if (err != LXW_NO_ERROR) throw XlsxError(fmt::format("{}: {}", what, lxw_strerror(err)));
}

}  // namespace

namespace {

Workbook read_workbook(const ZipReader& z, bool active_sheet_only) {
  std::string wb_part = "xl/workbook.xml";
  for (auto& [id, rel] : read_rels(z, "_rels/.rels", "")) {
    if (ends_with(rel.first, "/officeDocument")) wb_part = rel.second;
  }
  auto slash = wb_part.rfind('/');
  std::string wb_dir = slash == std::string::npos ? "" : wb_part.substr(0, slash + 1);
  std::string wb_rels_part = wb_dir + "_rels/" + wb_part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
  auto rels = read_rels(z, wb_rels_part, wb_dir);

  std::vector<std::string> shared;
  std::string styles_part;
  for (auto& [id, rel] : rels) {
    if (ends_with(rel.first, "/sharedStrings") && z.has(rel.second)) {
      auto doc = parse_xml(z.read(rel.second), rel.second);
      for_children(child(doc, "sst"), "si", [&](const pugi::xml_node& si) {
        shared.push_back(string_item_text(si));
        z.count_cell(shared.back().size());
      });
    } else if (ends_with(rel.first, "/styles")) {
      styles_part = rel.second;
    }
  }
  auto bold_xf = read_bold_styles(z, styles_part);

  Workbook wb;
  auto doc = parse_xml(z.read(wb_part), wb_part);
  auto root = child(doc, "workbook");
  auto view = child(child(root, "bookViews"), "workbookView");
  std::size_t active = view ? attr(view, "activeTab").as_uint(0) : 0;
  std::size_t count = 0;
  for_children(child(root, "sheets"), "sheet", [&](const pugi::xml_node&) { ++count; });
  if (active >= count) active = 0;
  for_children(child(root, "sheets"), "sheet", [&](const pugi::xml_node& s) {
    std::string rid = attr(s, "id").value();
    auto it = rels.find(rid);
    if (it == rels.end()) throw XlsxError(fmt::format("sheet '{}' has no part", attr(s, "name").value()));
    Sheet sheet;
    if (!active_sheet_only || wb.sheets.size() == active) sheet = read_sheet(z, it->second.second, shared, bold_xf);
    sheet.name = attr(s, "name").value();
    wb.sheets.push_back(std::move(sheet));
  });
  if (wb.sheets.empty()) throw XlsxError(fmt::format("'{}' holds no sheet", z.name()));
  wb.active = active;
  return wb;
}

}  // namespace

Workbook read_workbook(const std::filesystem::path& path, bool active_sheet_only) {
  return read_workbook(ZipReader(path), active_sheet_only);
}

Workbook read_workbook_bytes(std::string_view bytes, bool active_sheet_only) {
  return read_workbook(ZipReader(bytes, "the workbook"), active_sheet_only);
}

void write_workbook(const std::filesystem::path& path, const Workbook& wb) {
  if (wb.sheets.empty()) throw XlsxError("a workbook needs at least one sheet");
  auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::random_device rd;
  auto tmp = folder / platform::path_from_utf8(fmt::format(".{}.{:08x}.tmp", platform::path_to_utf8(path.filename()), rd()));
  try {
    {
      // libxlsxwriter takes UTF-8 names on every platform.
      std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new(platform::path_to_utf8(tmp).c_str()));
      if (!book) throw XlsxError(fmt::format("cannot create '{}'", platform::path_to_utf8(tmp)));
      lxw_format* bold = workbook_add_format(book.get());
      format_set_bold(bold);
      for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto& sheet = wb.sheets[i];
        lxw_worksheet* ws = workbook_add_worksheet(book.get(), sheet.name.empty() ? nullptr : sheet.name.c_str());
        if (!ws) throw XlsxError(fmt::format("cannot add sheet '{}'", sheet.name));
        for (const auto& [rc, cell] : sheet.cells) {
          auto row = static_cast<lxw_row_t>(rc.first - 1);
          auto col = static_cast<lxw_col_t>(rc.second - 1);
          lxw_format* f = cell.bold ? bold : nullptr;
          const Json& v = cell.value;
          if (v.is_string()) {
            check(worksheet_write_string(ws, row, col, v.get_ref<const std::string&>().c_str(), f), "writing a cell");
          } else if (v.is_boolean()) {
            check(worksheet_write_boolean(ws, row, col, v.get<bool>() ? 1 : 0, f), "writing a cell");
          } else if (v.is_number()) {
            check(worksheet_write_number(ws, row, col, v.get<double>(), f), "writing a cell");
          } else if (v.is_null()) {
            if (f) check(worksheet_write_blank(ws, row, col, f), "writing a cell");
          } else {
            check(worksheet_write_string(ws, row, col, v.dump().c_str(), f), "writing a cell");
          }
        }
        if (i == wb.active) worksheet_activate(ws);
      }
      lxw_error err = workbook_close(book.release());
      check(err, "saving the workbook");
    }
    IOUtils::commit_file(tmp, path);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw;
  }
}

}  // namespace ombrix::xlsx
