// The device table without a window: its columns, one fixture's row read
// from and written to a simulated line, the workbook layout and the check of
// an imported workbook.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_table/device_row_data.hpp"
#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "platform/process.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/support/raw_workbook.hpp"

using namespace ombrix;
namespace fs = std::filesystem;
using H = DeviceTableHeaderName;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ombrix_table_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The simulated widget on a pty and the Mk2 interface opened on it.
class Bench {
 public:
  explicit Bench(sim::LineConfig config) : widget_(std::move(config)) {
    iface = std::make_shared<EnttecUSBProMk2>(widget_.port(), "SIM");
    run_until_complete(iface->activate());
  }
  ~Bench() {
    run_until_complete(iface->deactivate());
    widget_.stop();
  }
  sim::SimFixture& fixture(std::size_t i) { return *widget_.server().line().fixtures()[i]; }
  std::shared_ptr<Device> device(std::size_t i) {
    auto u = fixture(i).uid();
    return std::make_shared<Device>(Bytes(u.begin(), u.end()), iface.get());
  }
  std::shared_ptr<EnttecUSBProMk2> iface;

 private:
  sim::ThreadedPtyServer widget_;
};

std::optional<std::string> xlsx_as_csv(const fs::path& file) {
  auto r = platform::run_process({"xlsx2csv", file.string()});
  if (!r.started || r.exit_code != 0) return std::nullopt;
  return r.output;
}

const auto kLuminaire = std::make_shared<LuminareTableHeader>();

}  // namespace

// Column sets name their columns in order, with the editable and check-box
// ones; look-ups ignore case; cell texts show an unread value as "None".
TEST(DeviceTableColumns, SetsAndTexts) {
  DeviceTableHeaderBase base;
  EXPECT_EQ(base.get_headers(), (std::vector<std::string>{"ID", "UID"}));
  EXPECT_TRUE(base.editable_cols().empty());
  EXPECT_TRUE(base.is_checkbox_col("ID"));
  EXPECT_EQ(kLuminaire->get_headers(), (std::vector<std::string>{"ID", "UID", "Model ID", "Label", "DMX Addr",
                                                                "Personality", "Response", "Footprint", "Firmware"}));
  EXPECT_EQ(kLuminaire->editable_cols(), (std::vector<std::string>{"Label", "DMX Addr", "Personality", "Response"}));
  EXPECT_FALSE(kLuminaire->has_col("Status"));
  EXPECT_EQ(kLuminaire->get_col_data_type("DMX Addr"), ColDataType::INTEGER);
  EXPECT_EQ(kLuminaire->get_col_data_type("Label"), ColDataType::TEXT);
  EXPECT_EQ(kLuminaire->get_col_data_type("ID"), std::nullopt);
  EXPECT_EQ(H::canonical("dmx addr"), "DMX Addr");
  EXPECT_EQ(H::canonical("Colour"), std::nullopt);

  EXPECT_EQ(cell_text(Json()), "None");
  EXPECT_EQ(cell_text(Json(17)), "17");
  EXPECT_EQ(cell_text(Json(17.0)), "17");
  EXPECT_EQ(cell_text(Json("Dock")), "Dock");
  EXPECT_EQ(typed_cell_value("DMX Addr", Json(" 12 ")), 12);
  EXPECT_EQ(typed_cell_value("DMX Addr", Json("12a")), -1);
  EXPECT_EQ(typed_cell_value("Label", Json(" Dock ")), "Dock");
  EXPECT_EQ(cell_state_color(CellState::CHANGED), (Rgb{255, 191, 191}));
  EXPECT_EQ(cell_state_color(CellState::SAVED_FAILED), cell_state_color(CellState::CHANGED));
  EXPECT_EQ(cell_state_color(CellState::DEFAULT), std::nullopt);
}

// A row reads every column from its fixture; a save writes only the edited
// columns, re-reads the footprint after a personality change, and the
// fixture holds what was written. A refused value fails only its column; a
// label the device model cannot send stops the row there.
TEST(DeviceRowDataOnSimLine, ReadSaveAndRefusals) {
  auto cfg = sim::default_line_config(1);
  cfg.fixtures[0].device_label = "Left";
  cfg.fixtures[0].start_address = 5;
  Bench b(cfg);
  DeviceRowData row(b.device(0), kLuminaire);
  auto v = row.fetch_latest_data();
  EXPECT_EQ(v["UID"], row.uid());
  EXPECT_EQ(v["Model ID"], "Linear 1200 RGBW");
  EXPECT_EQ(v["Label"], "Left");
  EXPECT_EQ(v["DMX Addr"], 5);
  EXPECT_EQ(v["Personality"], 1);
  EXPECT_EQ(v["Firmware"], "RQ5031.05.3");
  EXPECT_EQ(v["Response"], 1);
  EXPECT_EQ(v["ID"], "");
  int footprint = v["Footprint"].get<int>();
  ASSERT_GT(footprint, 0);

  RowValues edit = v;
  edit["Label"] = "Stage left";
  edit["DMX Addr"] = "300";  // cell text, read as a number
  edit["Personality"] = 2;
  auto result = row.save(edit);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["Label"], true);
  EXPECT_EQ((*result)["DMX Addr"], true);
  EXPECT_EQ((*result)["Personality"], true);
  EXPECT_FALSE(result->count("Response"));  // unchanged: not written
  ASSERT_TRUE(result->count("Footprint"));  // personality 2 has another footprint
  EXPECT_NE(row.get_current_col_data("Footprint"), Json(footprint));
  EXPECT_TRUE(row.is_updated("DMX Addr"));
  EXPECT_EQ(b.fixture(0).device_label(), "Stage left");
  EXPECT_EQ(b.fixture(0).start_address(), 300);
  EXPECT_TRUE(row.save(edit)->empty());  // nothing differs any more

  edit["DMX Addr"] = 600;  // past the last slot: refused before anything is sent
  edit["Label"] = "Dock";
  std::string refused_col, reason;
  EXPECT_FALSE(row.save(edit, &refused_col, &reason));
  EXPECT_EQ(refused_col, "DMX Addr");
  EXPECT_TRUE(reason.starts_with("DMX Addr 600 is outside 1-")) << reason;
  EXPECT_EQ(b.fixture(0).start_address(), 300);
  EXPECT_EQ(b.fixture(0).device_label(), "Stage left");

  edit["Label"] = "D\xc3\xa9j\xc3\xa0";  // not ASCII: nothing sent, the row stops
  edit["DMX Addr"] = 17;
  std::string invalid;
  EXPECT_FALSE(row.save(edit, &invalid));
  EXPECT_EQ(invalid, "Label");
  EXPECT_EQ(b.fixture(0).start_address(), 300);

  // Reading again forgets what was written.
  row.fetch_latest_data();
  EXPECT_FALSE(row.is_updated("DMX Addr"));
  EXPECT_TRUE(row.updated_data().empty());
  EXPECT_FALSE(row.set_device(std::make_shared<Device>(Bytes{1, 2, 3, 4, 5, 6}, b.iface.get())));
  EXPECT_TRUE(row.set_device(b.device(0)));
}

// A fixture that stops answering in the middle of a save: the columns it
// acknowledged are written, the rest fail, and a new read shows "None",
// which a later save does not try to write back.
TEST(DeviceRowDataOnSimLine, FixtureStopsAnswering) {
  auto cfg = sim::default_line_config(1);
  cfg.faults.quit_fixture = 1;
  cfg.faults.quit_after_sets = 1;
  Bench b(cfg);
  DeviceRowData row(b.device(0), kLuminaire);
  RowValues edit = row.fetch_latest_data();
  edit["Label"] = "First";
  edit["DMX Addr"] = 40;
  auto result = row.save(edit);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["Label"], true);
  EXPECT_EQ((*result)["DMX Addr"], false);
  EXPECT_EQ(b.fixture(0).device_label(), "First");
  EXPECT_EQ(b.fixture(0).start_address(), 1);
  auto again = row.fetch_latest_data();
  EXPECT_EQ(cell_text(again["DMX Addr"]), "None");
  EXPECT_EQ(cell_text(again["Response"]), "None");
  // A cell still showing "None" is no edit: nothing is sent for it.
  again["Response"] = "None";
  EXPECT_TRUE(row.save(again)->empty());
}

// An export is a new workbook with a bold header row and the cell texts;
// xlsx2csv reads the same cells, and writing again replaces the file rather
// than appending to it. The export name carries the time to the microsecond.
TEST(TableFile, ExportLayout) {
  TempDir dir;
  fs::path out = dir / "line.xlsx";
  std::vector<RowValues> rows{{{"UID", "7a7000000001"}, {"DMX Addr", 1}, {"Label", "A, b"}, {"Footprint", Json()}},
                              {{"UID", "7a7000000002"}, {"DMX Addr", 512}, {"Label", ""}, {"Footprint", 4}}};
  std::vector<std::string> cols{"UID", "Label", "DMX Addr", "Footprint"};
  write_table_file(out, cols, rows);
  write_table_file(out, cols, rows);
  auto wb = xlsx::read_workbook(out);
  const auto& s = wb.active_sheet();
  EXPECT_EQ(s.max_row(), 3);
  EXPECT_TRUE(s.cells.at({1, 3}).bold);
  EXPECT_EQ(s.value(2, 3), "1");  // text, not a number
  auto back = read_table_file(out);
  EXPECT_EQ(back.headers, cols);
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[1].sheet_row, 3);
  EXPECT_EQ(back.rows[1].cells[2], "512");
  auto csv = xlsx_as_csv(out);
  if (csv)
    EXPECT_EQ(*csv, "UID,Label,DMX Addr,Footprint\n7a7000000001,\"A, b\",1,None\n7a7000000002,,512,4\n");

  using namespace std::chrono;
  auto t = sys_days{year{2026} / 12 / 16} + hours{13} + minutes{4} + seconds{5} + microseconds{7};
  std::string name = export_file_name(t);
  EXPECT_TRUE(name.starts_with("devices detail - 2026-12-1")) << name;
  EXPECT_TRUE(name.ends_with(".04.05.000007.xlsx")) << name;
  if (!csv) GTEST_SKIP() << "xlsx2csv is not installed";
}

namespace {

// Three fixtures at 1, 9 and 17, footprint 8, 3 personalities.
std::vector<LineFixture> line3() {
  std::vector<LineFixture> line;
  for (int i = 0; i < 3; ++i) {
    line.push_back({fmt::format("7a700000000{}", i + 1),
                    {{"UID", fmt::format("7a700000000{}", i + 1)},
                     {"Label", fmt::format("L{}", i + 1)},
                     {"DMX Addr", 1 + 8 * i},
                     {"Personality", 1},
                     {"Response", 1},
                     {"Footprint", 8}},
                    3});
  }
  return line;
}

TableFile file_of(std::vector<std::string> headers, std::vector<std::vector<Json>> rows) {
  TableFile f{std::move(headers), {}};
  int n = 2;
  for (auto& r : rows) f.rows.push_back({n++, std::move(r)});
  return f;
}

std::string reasons_of(const ImportPlan& p, int row) {
  for (const auto& r : p.refused)
    if (r.sheet_row == row) {
      std::string s;
      for (const auto& w : r.reasons) s += w + ";";
      return s;
    }
  return "";
}

}  // namespace

// Each kind of bad row is refused with its reason and changes nothing; the
// good rows of the same file still become changes.
TEST(TableImport, RefusesBadRowsKeepsGoodOnes) {
  struct Case {
    const char* what;
    std::vector<Json> row;  // UID, DMX Addr, Label, Personality
    std::string reason;     // empty: accepted
  };
  const std::vector<Case> cases{
      {"not on the line", {"7a70000000ff", "30", "X", ""}, "no fixture with this UID is on the line"},
      {"address past 512", {"7a7000000001", "513", "", ""}, "DMX Addr 513 is outside 1-505"},
      {"address not a number", {"7a7000000001", "1O", "", ""}, "DMX Addr \"1O\" is not a whole number"},
      {"footprint runs past 512", {"7a7000000001", "508", "", ""}, "DMX Addr 508 is outside 1-505"},
      {"personality past one byte", {"7a7000000001", "", "", "257"}, "Personality 257 is outside 1-3"},
      {"address past two bytes", {"7a7000000001", 65537, "", ""}, "DMX Addr 65537 is outside 1-505"},
      {"address past 32 bits", {"7a7000000001", 4294967297LL, "", ""}, "DMX Addr 4294967297 is outside 1-505"},
      {"address a huge real", {"7a7000000001", 1e300, "", ""}, "is outside 1-505"},
      {"address a fraction", {"7a7000000001", 2.5, "", ""}, "DMX Addr \"2.5\" is not a whole number"},
      {"address negative", {"7a7000000001", "-1", "", ""}, "DMX Addr -1 is outside 1-505"},
      {"broadcast UID", {"ffff:ffffffff", "30", "", ""}, "is a broadcast UID"},
      {"overlap with an unchanged fixture: a warning", {"7a7000000001", "12", "", ""}, ""},
      {"UID typed with a colon", {"7A70:00000001", "30", "", ""}, ""},
      {"UID typed with blanks", {" 7a70 00000001 ", "30", "", ""}, ""},
      {"None cells are no values", {"7a7000000001", "None", "None", "None"}, ""},
      {"personality beyond the fixture's", {"7a7000000001", "", "", "4"}, "Personality 4 is outside 1-3"},
      {"label too long", {"7a7000000001", "", std::string(33, 'x'), ""}, "longer than 32 characters"},
      {"label not ASCII", {"7a7000000001", "", "Caf\xc3\xa9", ""}, "printable ASCII"},
      {"not a UID", {"fixture one", "30", "", ""}, "is not a UID"},
      {"upper-case UID, number cell", {"7A7000000001", 25, "", ""}, ""},
      {"blank cells leave values", {"7a7000000001", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    auto plan = plan_import(file_of({"UID", "DMX Addr", "Label", "Personality"},
                                    {c.row, {"7a7000000003", "200", "Back", "2"}}),
                            line3(), *kLuminaire);
    ASSERT_FALSE(plan.file_error) << c.what;
    EXPECT_EQ(plan.missing_columns, (std::vector<std::string>{"Model ID", "Response", "Footprint", "Firmware"}));
    // The third fixture's row is good in every case.
    auto good = std::find_if(plan.changes.begin(), plan.changes.end(), [](auto& ch) { return ch.uid == "7a7000000003"; });
    ASSERT_NE(good, plan.changes.end()) << c.what;
    EXPECT_EQ(good->values.at("DMX Addr"), 200);
    EXPECT_EQ(good->values.at("Label"), "Back");
    EXPECT_EQ(good->before.at("DMX Addr"), 17);
    if (c.reason.empty()) {
      EXPECT_TRUE(plan.refused.empty()) << c.what << ": " << reasons_of(plan, 2);
    } else {
      EXPECT_NE(reasons_of(plan, 2).find(c.reason), std::string::npos) << c.what << ": " << reasons_of(plan, 2);
      EXPECT_EQ(plan.changes.size(), 1u) << c.what;
    }
  }
}

// Whole-file and cross-row findings: a UID given twice refuses both rows,
// two changed fixtures moved onto each other refuse each other, unknown
// columns are named and ignored, and a file without a UID column or a file
// that is no workbook changes nothing.
TEST(TableImport, FileLevelFindings) {
  auto plan = plan_import(file_of({"uid", "DMX ADDR", "Colour", "Label", ""},
                                  {{"7a7000000001", "100", "red", "A", "x"},
                                   {"7a7000000002", "104", "", "B", ""},
                                   {"7a7000000003", "40", "", "C", ""},
                                   {"7A70:00000003", "50", "", "C", ""}}),
                          line3(), *kLuminaire);
  ASSERT_FALSE(plan.file_error);
  EXPECT_EQ(plan.ignored_columns, (std::vector<std::string>{"Colour: not a column of the table"}));
  // Two fixtures moved onto each other's slots share them on purpose: both
  // are changed, each with a warning.
  EXPECT_EQ(plan.changes.size(), 2u);
  ASSERT_EQ(plan.warnings.size(), 2u);
  EXPECT_EQ(plan.warnings[0].sheet_row, 2);
  EXPECT_EQ(plan.warnings[0].message, "DMX slots 100-107 overlap slots 104-111 of 7a7000000002");
  EXPECT_EQ(plan.warnings[1].sheet_row, 3);
  EXPECT_EQ(plan.warnings[1].message, "DMX slots 104-111 overlap slots 100-107 of 7a7000000001");
  ASSERT_EQ(plan.refused.size(), 2u);
  EXPECT_NE(reasons_of(plan, 4).find("more than one row (4, 5)"), std::string::npos);
  EXPECT_NE(reasons_of(plan, 5).find("more than one row (4, 5)"), std::string::npos);
  EXPECT_FALSE(plan.to_json()["warnings"].empty());
  auto report = plan.report();
  EXPECT_NE(std::find(report.begin(), report.end(),
                      "Warning for sheet row 2 (7a7000000001): DMX slots 100-107 overlap slots 104-111 of 7a7000000002"),
            report.end());
  EXPECT_EQ(report.back(), "2 rows to change, 2 refused, 0 unchanged");

  // Swapping two fixtures' addresses is no overlap once both are written.
  plan = plan_import(file_of({"UID", "DMX Addr"}, {{"7a7000000001", "9"}, {"7a7000000002", "1"}}), line3(),
                     *kLuminaire);
  EXPECT_EQ(plan.changes.size(), 2u);
  EXPECT_TRUE(plan.refused.empty());

  plan = plan_import(file_of({"Label", "DMX Addr"}, {{"A", "1"}}), line3(), *kLuminaire);
  ASSERT_TRUE(plan.file_error);
  EXPECT_NE(plan.file_error->find("no \"UID\" column"), std::string::npos);

  TempDir dir;
  std::ofstream(dir / "table.xlsx") << "UID,DMX Addr\n7a7000000001,5\n";
  plan = plan_import(dir / "table.xlsx", line3(), *kLuminaire);
  ASSERT_TRUE(plan.file_error);
  EXPECT_NE(plan.file_error->find("Not a readable xlsx workbook"), std::string::npos);
  EXPECT_EQ(plan.report(), (std::vector<std::string>{"Refused the file: " + *plan.file_error}));
  plan = plan_import(dir / "missing.xlsx", line3(), *kLuminaire);
  ASSERT_TRUE(plan.file_error);
}

// A workbook another program wrote (libxlsxwriter with numbers as numbers,
// shared strings, an italic header, the data on a second sheet made active)
// imports the same as our own export.
TEST(TableImport, ForeignWorkbook) {
  TempDir dir;
  fs::path file = dir / "foreign.xlsx";
  lxw_workbook* wb = workbook_new(file.c_str());
  lxw_worksheet* notes = workbook_add_worksheet(wb, "Notes");
  worksheet_write_string(notes, 0, 0, "Not the table", nullptr);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Patch");
  lxw_format* italic = workbook_add_format(wb);
  format_set_italic(italic);
  const char* headers[] = {"Label", "UID", "DMX Addr", "Firmware"};
  for (int c = 0; c < 4; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), headers[c], italic);
  worksheet_write_string(ws, 1, 0, "Pit", nullptr);
  worksheet_write_string(ws, 1, 1, "7a7000000002", nullptr);
  worksheet_write_number(ws, 1, 2, 33, nullptr);
  worksheet_write_string(ws, 1, 3, "ignored", nullptr);
  worksheet_write_string(ws, 3, 1, "7a7000000001", nullptr);  // a gap row, then a row with only a label
  worksheet_write_string(ws, 3, 0, "L1", nullptr);
  worksheet_activate(ws);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  auto plan = plan_import(file, line3(), *kLuminaire);
  ASSERT_FALSE(plan.file_error);
  ASSERT_EQ(plan.changes.size(), 1u);
  EXPECT_EQ(plan.changes[0].sheet_row, 2);
  EXPECT_EQ(plan.changes[0].values, (RowValues{{"DMX Addr", 33}, {"Label", "Pit"}}));
  EXPECT_EQ(plan.unchanged_rows, 1);
  EXPECT_TRUE(plan.refused.empty());
}

// A CSV converted by LibreOffice, as a user saving a sheet from it would.
TEST(TableImport, LibreOfficeWorkbook) {
  auto soffice = platform::run_process({"soffice", "--version"});
  if (!soffice.started || soffice.exit_code != 0) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  fs::path csv = dir / "edited_line.csv";
  fs::copy_file(fs::path(OMBRIX_TEST_DATA) / "device_table" / "edited_line.csv", csv);
  auto r = platform::run_process({"soffice", "--headless", "--convert-to", "xlsx", "--outdir",
                                  (dir / "").string(), csv.string()},
                                 {.timeout = std::chrono::seconds(120)});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto plan = plan_import(dir / "edited_line.xlsx", line3(), *kLuminaire);
  ASSERT_FALSE(plan.file_error);
  EXPECT_EQ(plan.ignored_columns, (std::vector<std::string>{"Colour: not a column of the table"}));
  ASSERT_EQ(plan.changes.size(), 2u);
  EXPECT_EQ(plan.changes[0].values, (RowValues{{"DMX Addr", 101}, {"Label", "Stage left"}, {"Personality", 2}}));
  EXPECT_EQ(plan.changes[1].values, (RowValues{{"DMX Addr", 1}, {"Label", "Stage right"}}));
  EXPECT_NE(reasons_of(plan, 4).find("no fixture with this UID is on the line"), std::string::npos)
      << reasons_of(plan, 4);
}

// A cell at the last column and row of a sheet does not make the table walk
// the empty rectangle before it: the table ends at its last named column and
// takes the rows that hold values under its columns.
TEST(TableImport, FarCellIsNotARow) {
  TempDir dir;
  auto file = dir / "far_cell.xlsx";
  test::write_raw_workbook(
      file, {"<row r=\"1\">" + test::inline_cell("A1", "UID") + test::inline_cell("B1", "Label") + "</row>" +
             "<row r=\"2\">" + test::inline_cell("A2", "7a7000000001") + test::inline_cell("B2", "One") + "</row>" +
             "<row r=\"1048576\">" + test::inline_cell("XFD1048576", "far") + "</row>"});
  auto started = std::chrono::steady_clock::now();
  auto table = read_table_file(file);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "walked the empty rectangle";
  EXPECT_EQ(table.headers, (std::vector<std::string>{"UID", "Label"}));
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].sheet_row, 2);
  EXPECT_EQ(table.rows[0].cells.size(), 2u);
}

// A typed cell against what a fixture takes: the parameter's width, the
// fixture's own range where it gives one, and never a number cut down to the
// parameter's bytes (257 would reach a one-byte personality as 1).
TEST(TableCellValues, RangesAndReasons) {
  const FixtureLimits unknown;
  const FixtureLimits told{3, 8, std::pair{1LL, 10LL}};
  struct Case {
    const char* col;
    Json cell;
    const FixtureLimits& limits;
    Json value;          // written value; null when none
    std::string reason;  // non-empty: refused with this reason
  };
  const std::vector<Case> cases{
      {"Personality", 257, told, {}, "Personality 257 is outside 1-3"},
      {"Personality", "257", unknown, {}, "Personality 257 is outside 1-255"},
      {"Personality", 3, told, 3, ""},
      {"Personality", 0, unknown, {}, "Personality 0 is outside 1-255"},
      {"DMX Addr", 65537, unknown, {}, "DMX Addr 65537 is outside 1-512"},
      {"DMX Addr", 506, told, {}, "DMX Addr 506 is outside 1-505"},
      {"DMX Addr", 505, told, 505, ""},
      {"DMX Addr", "512", unknown, 512, ""},
      {"DMX Addr", 4294967297LL, unknown, {}, "DMX Addr 4294967297 is outside 1-512"},
      {"DMX Addr", "4294967297", unknown, {}, "DMX Addr 4294967297 is outside 1-512"},
      {"DMX Addr", "99999999999999999999", unknown, {}, "DMX Addr 99999999999999999999 is outside 1-512"},
      {"DMX Addr", Json(18446744073709551615ULL), unknown, {}, "is outside 1-512"},
      {"DMX Addr", 1e300, unknown, {}, "is outside 1-512"},
      {"DMX Addr", -1e300, unknown, {}, "is outside 1-512"},
      {"DMX Addr", -1, unknown, {}, "DMX Addr -1 is outside 1-512"},
      {"DMX Addr", 2.5, unknown, {}, "DMX Addr \"2.5\" is not a whole number"},
      {"DMX Addr", "2.5", unknown, {}, "DMX Addr \"2.5\" is not a whole number"},
      {"DMX Addr", "12a", unknown, {}, "DMX Addr \"12a\" is not a whole number"},
      {"DMX Addr", true, unknown, {}, "DMX Addr \"True\" is not a whole number"},
      {"DMX Addr", 12.0, unknown, 12, ""},
      {"DMX Addr", " +7 ", unknown, 7, ""},
      {"Response", 256, unknown, {}, "Response 256 is outside 1-255"},
      {"Response", 11, told, {}, "Response 11 is outside 1-10"},
      {"Response", 10, told, 10, ""},
      {"Label", std::string(33, 'x'), unknown, {}, "Label \"" + std::string(33, 'x') + "\" is longer than 32 characters"},
      {"Label", "Caf\xc3\xa9", unknown, {}, "printable ASCII"},
      {"Label", " Dock ", unknown, "Dock", ""},
  };
  for (const auto& c : cases) {
    auto r = check_cell_value(c.col, c.cell, c.limits);
    std::string what = fmt::format("{} {}", c.col, c.cell.dump());
    if (c.reason.empty()) {
      EXPECT_EQ(r.kind, CellCheck::Kind::VALUE) << what << ": " << r.reason;
      EXPECT_EQ(r.value, c.value) << what;
    } else {
      EXPECT_EQ(r.kind, CellCheck::Kind::REFUSED) << what;
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << what << ": " << r.reason;
    }
  }
  // No value is never an error.
  for (const Json& none : {Json(), Json(""), Json("None"), Json(" None ")})
    for (const char* col : {"DMX Addr", "Personality", "Response", "Label"})
      EXPECT_EQ(check_cell_value(col, none, told).kind, CellCheck::Kind::NO_VALUE) << col << " " << none.dump();
  // What the grid shows and sorts by never wraps either.
  EXPECT_EQ(typed_cell_value("DMX Addr", Json(4294967297LL)), -1);
  EXPECT_EQ(typed_cell_value("DMX Addr", Json(1e300)), -1);
  EXPECT_EQ(typed_cell_value("DMX Addr", Json(2.0)), 2);
  EXPECT_EQ(column_range("DMX Addr", FixtureLimits{0, 600, {}}), (ValueRange{1, 1}));
  EXPECT_EQ(column_range("Label", told), std::nullopt);
}

// Values typed outside what the fixture takes are refused with their reason
// before anything is sent: the fixture keeps every value, the label edited
// in the same row among them. The same reason is there for a cell without
// saving.
TEST(DeviceRowDataOnSimLine, OutOfRangeRefusedBeforeSending) {
  Bench b(sim::default_line_config(1));
  DeviceRowData row(b.device(0), kLuminaire);
  const RowValues read = row.fetch_latest_data();
  const int count = b.device(0)->get_personality_count();
  ASSERT_GT(count, 0);
  const int footprint = read.at("Footprint").get<int>();
  struct Case {
    const char* col;
    Json typed;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"Personality", 257, fmt::format("Personality 257 is outside 1-{}", count)},
      {"Personality", "256", fmt::format("Personality 256 is outside 1-{}", count)},
      {"Personality", 2.5, "Personality \"2.5\" is not a whole number"},
      {"DMX Addr", 65537, fmt::format("DMX Addr 65537 is outside 1-{}", 513 - footprint)},
      {"DMX Addr", "4294967297", fmt::format("DMX Addr 4294967297 is outside 1-{}", 513 - footprint)},
      {"DMX Addr", 1e300, "is outside 1-"},
      {"DMX Addr", "-1", fmt::format("DMX Addr -1 is outside 1-{}", 513 - footprint)},
      {"Response", 256, "Response 256 is outside 1-255"},
  };
  for (const auto& c : cases) {
    RowValues edit = read;
    edit["Label"] = "Changed";
    edit[c.col] = c.typed;
    std::string col, reason;
    EXPECT_FALSE(row.save(edit, &col, &reason)) << c.col << " " << c.typed.dump();
    EXPECT_EQ(col, c.col);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(row.value_problem(c.col, c.typed), reason);
    EXPECT_EQ(b.fixture(0).device_label(), read.at("Label").get<std::string>()) << c.col << " " << c.typed.dump();
    EXPECT_EQ(b.fixture(0).start_address(), read.at("DMX Addr").get<int>());
  }
  auto again = DeviceRowData(b.device(0), kLuminaire).fetch_latest_data();
  for (const char* col : {"Label", "DMX Addr", "Personality", "Response"}) EXPECT_EQ(again[col], read.at(col)) << col;
  EXPECT_EQ(row.value_problem("DMX Addr", 2), std::nullopt);
  EXPECT_EQ(row.value_problem("DMX Addr", "None"), std::nullopt);
  EXPECT_EQ(row.value_problem("Firmware", 70000), std::nullopt);  // not edited
  EXPECT_EQ(row.limits().personality_count, count);
  EXPECT_EQ(row.limits().footprint, footprint);
}

// The tool's own export imports back as "nothing to change", even with
// values the fixtures never gave ("None") and values a fixture holds that a
// new edit could not set (an address whose footprint runs past the last
// slot); an edited row of that file is checked in its edited cells only.
TEST(TableImport, OwnExportReimports) {
  auto line = line3();
  line[0].current["Response"] = Json();
  line[0].current["Label"] = Json();
  line[2].current["DMX Addr"] = 508;  // slots 508-515
  TempDir dir;
  fs::path out = dir / "export.xlsx";
  std::vector<RowValues> rows;
  for (const auto& f : line) rows.push_back(f.current);
  write_table_file(out, kLuminaire->get_headers(), rows);

  auto plan = plan_import(out, line, *kLuminaire);
  ASSERT_FALSE(plan.file_error);
  EXPECT_TRUE(plan.refused.empty()) << reasons_of(plan, 2) << reasons_of(plan, 4);
  EXPECT_TRUE(plan.changes.empty());
  EXPECT_EQ(plan.unchanged_rows, 3);

  auto table = read_table_file(out);
  auto label = std::find(table.headers.begin(), table.headers.end(), "Label") - table.headers.begin();
  table.rows[2].cells[static_cast<std::size_t>(label)] = "Back";
  table.rows[0].cells[static_cast<std::size_t>(label)] = "Front";
  plan = plan_import(table, line, *kLuminaire);
  EXPECT_TRUE(plan.refused.empty()) << reasons_of(plan, 2) << reasons_of(plan, 4);
  ASSERT_EQ(plan.changes.size(), 2u);
  EXPECT_EQ(plan.changes[0].values, (RowValues{{"Label", "Front"}}));
  EXPECT_EQ(plan.changes[1].values, (RowValues{{"Label", "Back"}}));
}
