#include <gtest/gtest.h>

#include <chrono>

#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"
#include "config_test_util.hpp"
#include "tests/support/raw_workbook.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kHeaders{"UID", "Label", "Address"};

std::vector<Json> rows(int first, int count) {
  std::vector<Json> out;
  for (int i = first; i < first + count; ++i) {
    out.push_back(Json{{"Address", i}, {"UID", "7a70000000" + std::to_string(10 + i)}, {"Label", "Fixture " + std::to_string(i)}});
  }
  return out;
}

// xlsx2csv's reading of the first sheet; nullopt when the tool is missing.
std::optional<std::string> xlsx2csv(const fs::path& file) {
  auto r = platform::run_process({"xlsx2csv", file.string()});
  if (!r.started || r.exit_code != 0) return std::nullopt;
  return r.output;
}

}  // namespace

// Workbooks a hostile or careless program could write are read in bounded
// time and memory or refused with a message: a row number past Excel's
// limit, a cell at the last column and row, a part that unpacks to more than
// a workbook may hold; and only the active sheet is parsed.
TEST(Xlsx, HostileWorkbooksAreBounded) {
  TempDir dir;
  const std::string header = "<row r=\"1\">" + inline_cell("A1", "UID") + inline_cell("B1", "Label") + "</row>";
  const std::string data = "<row r=\"2\">" + inline_cell("A2", "7a7000000001") + inline_cell("B2", "One") + "</row>";

  write_raw_workbook(dir / "far_row.xlsx", {header + "<row r=\"2147483647\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>"});
  EXPECT_THROW(IOUtils::import_from_excel_file(dir / "far_row.xlsx"), xlsx::XlsxError);

  auto started = std::chrono::steady_clock::now();
  write_raw_workbook(dir / "far_cell.xlsx", {header + data + "<row r=\"1048576\">" + inline_cell("XFD1048576", "far") + "</row>"});
  try {
    IOUtils::import_from_excel_file(dir / "far_cell.xlsx");
    ADD_FAILURE() << "a sheet reaching row 1048576 was read as a table";
  } catch (const xlsx::XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("reaches row 1048576"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "walked the empty rectangle";

  write_raw_workbook(dir / "bomb.xlsx", {header + data}, 0, xlsx::MAX_WORKBOOK_BYTES);
  try {
    IOUtils::import_from_excel_file(dir / "bomb.xlsx");
    ADD_FAILURE() << "a part past the budget was read";
  } catch (const xlsx::XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("unpacks to more than"), std::string::npos) << e.what();
  }

  // The second sheet is active; the first is broken XML and is not parsed for an import.
  write_raw_workbook(dir / "two.xlsx", {"<row r=\"1\"><c", header + data}, 1);
  auto second = IOUtils::import_from_excel_file(dir / "two.xlsx");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["UID"], "7a7000000001");
}

// A shared string is kept once in the file but copied into every cell that
// names it: a small part must not multiply into gigabytes of cells. The same
// bytes read from memory give the same refusal.
TEST(Xlsx, SharedStringCopiesAreBounded) {
  TempDir dir;
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::string cells;
  for (int r = 1; r <= 4096; ++r) cells += "<row><c t=\"s\"><v>0</v></c></row>";
  write_zip_parts(
      dir / "copies.xlsx",
      {{"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
            "/worksheet\" Target=\"s.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
            "/sharedStrings\" Target=\"ss.xml\"/></Relationships>"},
       {"xl/ss.xml", "<sst xmlns=\"" + ns + "\"><si><t>" + std::string(64 * 1024, 'x') + "</t></si></sst>"},
       {"xl/s.xml", "<worksheet xmlns=\"" + ns + "\"><sheetData>" + cells + "</sheetData></worksheet>"}});
  try {
    xlsx::read_workbook(dir / "copies.xlsx", true);
    ADD_FAILURE() << "4096 copies of a 64 KiB string were kept";
  } catch (const xlsx::XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("take more than"), std::string::npos) << e.what();
  }
  std::string bytes = read_text(dir / "copies.xlsx");
  EXPECT_THROW(xlsx::read_workbook_bytes(bytes, true), xlsx::XlsxError);
  EXPECT_THROW(xlsx::read_workbook_bytes("PK\x03\x04 not a zip"), xlsx::XlsxError);
}

// The workbook fuzz target's seeds are workbooks the reader takes, so the
// fuzzer starts from files that reach the cells: shared and inline strings,
// rich text, bold styles, the second sheet active, namespace prefixes, a
// target from the package root.
TEST(Xlsx, FuzzSeedWorkbooksRead) {
  const fs::path seeds = fs::path(OMBRIX_TEST_DATA) / "wire" / "fuzz_seeds" / "fuzz_workbook";
  auto two = xlsx::read_workbook_bytes(read_text(seeds / "table_two_sheets.xlsx"), true);
  ASSERT_EQ(two.sheets.size(), 2u);
  const auto& table = two.active_sheet();
  EXPECT_EQ(table.name, "Table");
  EXPECT_EQ(table.value(1, 3), "Label");
  EXPECT_TRUE(table.cells.at({1, 1}).bold);
  EXPECT_EQ(table.value(2, 3), " Stage\rleft ");
  EXPECT_EQ(table.value(3, 1), "7A70:00000002");
  EXPECT_EQ(table.value(9, 27), 4294967297LL);
  auto far = xlsx::read_workbook_bytes(read_text(seeds / "prefixed_far_cell.xlsx"));
  EXPECT_EQ(far.active_sheet().value(1, 2), "Response");
  EXPECT_EQ(far.active_sheet().value(1048576, 16384), -1);
}

// Workbooks whose names are outside ASCII are written and read back.
TEST(Xlsx, NonAsciiFileNames) {
  TempDir dir;
  fs::path file = dir / platform::path_from_utf8("Leuchten \xC3\xBC\xD1\x81\xE7\x85\xA7.xlsx");
  IOUtils::export_to_excel_file(file, kHeaders, rows(1, 2));
  auto back = IOUtils::import_from_excel_file(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]["Label"], "Fixture 2");
  EXPECT_EQ(xlsx::read_workbook_bytes(read_text(file)).active_sheet().value(3, 2), "Fixture 2");
}

// A new workbook gets a bold header row and the rows below it, every value
// as text; an independent reader (xlsx2csv) sees the same table.
TEST(Xlsx, ExportNewWorkbook) {
  TempDir dir;
  fs::path out = dir / "table.xlsx";
  auto data = rows(1, 2);
  data.push_back(Json{{"UID", "7a7000000099"}, {"Extra", "ignored"}});  // no Label, no Address
  IOUtils::export_to_excel_file(out, kHeaders, data);

  auto wb = xlsx::read_workbook(out);
  ASSERT_EQ(wb.sheets.size(), 1u);
  const auto& s = wb.active_sheet();
  EXPECT_EQ(s.max_row(), 4);
  EXPECT_EQ(s.max_column(), 3);
  for (int c = 1; c <= 3; ++c) EXPECT_TRUE(s.cells.at({1, c}).bold);
  EXPECT_FALSE(s.cells.at({2, 1}).bold);
  EXPECT_EQ(s.value(2, 3), "1");  // stored as text, not as a number
  EXPECT_TRUE(s.value(4, 2).is_null());

  auto csv = xlsx2csv(out);
  if (!csv) GTEST_SKIP() << "xlsx2csv is not installed";
  EXPECT_EQ(*csv,
            "UID,Label,Address\n"
            "7a7000000011,Fixture 1,1\n"
            "7a7000000012,Fixture 2,2\n"
            "7a7000000099,,\n");
}

// Exporting to a workbook with 3 data rows appends the new rows from row 5,
// in the given header order, without a second header row.
TEST(Xlsx, ExportAppendsBelowLastRow) {
  TempDir dir;
  fs::path out = dir / "table.xlsx";
  IOUtils::export_to_excel_file(out, kHeaders, rows(1, 3));
  IOUtils::export_to_excel_file(out, {"Address", "UID"}, rows(4, 2));
  auto s = xlsx::read_workbook(out).active_sheet();
  EXPECT_EQ(s.max_row(), 6);
  EXPECT_EQ(s.value(4, 2), "Fixture 3");  // the old rows are kept
  EXPECT_EQ(s.value(5, 1), "4");          // first appended row is row 5, Address in column 1
  EXPECT_EQ(s.value(5, 2), "7a7000000014");
  EXPECT_EQ(s.value(6, 1), "5");
  EXPECT_TRUE(s.cells.at({1, 1}).bold);

  auto csv = xlsx2csv(out);
  if (!csv) GTEST_SKIP() << "xlsx2csv is not installed";
  EXPECT_EQ(*csv,
            "UID,Label,Address\n"
            "7a7000000011,Fixture 1,1\n"
            "7a7000000012,Fixture 2,2\n"
            "7a7000000013,Fixture 3,3\n"
            "4,7a7000000014,\n"
            "5,7a7000000015,\n");
}

// Import gives one map per row below the headers, values as stored.
TEST(Xlsx, ImportOwnExport) {
  TempDir dir;
  fs::path out = dir / "table.xlsx";
  IOUtils::export_to_excel_file(out, kHeaders, rows(1, 2));
  auto back = IOUtils::import_from_excel_file(out);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1], Json::parse(R"({"UID": "7a7000000012", "Label": "Fixture 2", "Address": "2"})"));
}

// A workbook written by another program (inline strings only, prefixed
// elements, the second sheet active, a gap row, a column without header)
// reads correctly.
TEST(Xlsx, ImportForeignWorkbook) {
  fs::path fixture = fs::path(OMBRIX_TEST_DATA) / "config" / "inline_strings.xlsx";
  auto got = IOUtils::import_from_excel_file(fixture);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Json::parse(R"({"Name": "Linea 40", "Address": 1, "Level": 0.5, "Enabled": true, "Note": "rich text"})"));
  EXPECT_EQ(got[1], Json::parse(R"({"Name": null, "Address": null, "Level": null, "Enabled": null, "Note": null})"));
  EXPECT_EQ(got[2],
            Json::parse(R"({"Name": "Cove & <24> \u00e9", "Address": 513, "Level": null, "Enabled": false, "Note": "ab"})"));
  auto wb = xlsx::read_workbook(fixture);
  EXPECT_TRUE(wb.active_sheet().cells.at({1, 1}).bold);
}

// Appending to a foreign workbook rewrites it with every sheet and old value
// kept and the new rows below the active sheet's last row.
TEST(Xlsx, AppendToForeignWorkbook) {
  TempDir dir;
  fs::path file = dir / "foreign.xlsx";
  fs::copy_file(fs::path(OMBRIX_TEST_DATA) / "config" / "inline_strings.xlsx", file);
  IOUtils::export_to_excel_file(file, {"Name", "Address"}, {Json{{"Name", "New"}, {"Address", 7}}});
  auto wb = xlsx::read_workbook(file);
  ASSERT_EQ(wb.sheets.size(), 2u);
  EXPECT_EQ(wb.active, 1u);
  EXPECT_EQ(wb.sheets[0].value(1, 1), "Not the active sheet");
  const auto& s = wb.active_sheet();
  EXPECT_EQ(s.name, "Fixtures");
  EXPECT_EQ(s.value(2, 2), 1);  // numbers stay numbers
  EXPECT_EQ(s.value(2, 4), true);
  EXPECT_EQ(s.value(5, 1), "New");
  EXPECT_EQ(s.value(5, 2), "7");
}

// A missing file gives an empty list; a file that is no workbook is an error
// and an export onto it leaves it untouched.
TEST(Xlsx, MissingAndDamagedFiles) {
  TempDir dir;
  log::ScopedCapture cap;
  EXPECT_TRUE(IOUtils::import_from_excel_file(dir / "none.xlsx").empty());
  EXPECT_TRUE(cap.contains("File not found: " + (dir / "none.xlsx").string()));
  write_text(dir / "bad.xlsx", "not a zip file");
  EXPECT_THROW(IOUtils::import_from_excel_file(dir / "bad.xlsx"), xlsx::XlsxError);
  EXPECT_THROW(IOUtils::export_to_excel_file(dir / "bad.xlsx", kHeaders, rows(1, 1)), xlsx::XlsxError);
  EXPECT_EQ(read_text(dir / "bad.xlsx"), "not a zip file");
}

// Cell references convert both ways of the alphabet.
TEST(Xlsx, CellReferences) {
  EXPECT_EQ(xlsx::parse_cell_ref("A1"), std::make_pair(1, 1));
  EXPECT_EQ(xlsx::parse_cell_ref("AB12"), std::make_pair(12, 28));
  EXPECT_EQ(xlsx::parse_cell_ref("XFD1048576"), std::make_pair(1048576, 16384));
  EXPECT_EQ(xlsx::parse_cell_ref("1A"), std::make_pair(0, 0));
  EXPECT_EQ(xlsx::parse_cell_ref("A0"), std::make_pair(0, 0));
}
