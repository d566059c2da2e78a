// "ombrix-cli table export/import" against ombrix-sim, both as separate
// programs, on a line of 32 fixtures with random UIDs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "OmbrixLib/device_table/table_exchange.hpp"
#include "platform/process.hpp"
#include "tests/support/sim_process.hpp"

using nlohmann::json;
using namespace ombrix;
namespace fs = std::filesystem;

namespace {

const fs::path BIN = test::binary_dir();

struct Result {
  int code;
  json out;
  std::string text;
};

Result cli(const test::SimProcess& sim, std::vector<std::string> args) {
  args.insert(args.begin(), "--json");
  auto r = test::run_cli(sim, "DMX USB PRO MK2", args);
  json j;
  auto nl = r.out.rfind('\n', r.out.size() > 1 ? r.out.size() - 2 : 0);
  try {
    j = json::parse(r.out.substr(nl == std::string::npos ? 0 : nl + 1));
  } catch (const std::exception&) {
  }
  return {r.code, j, r.out};
}

std::string xlsx2csv(const fs::path& file) {
  auto r = platform::run_process({"xlsx2csv", file.string()});
  return r.started && r.exit_code == 0 ? r.output : std::string();
}

// The exported table, row by UID.
std::map<std::string, std::vector<Json>> rows_by_uid(const fs::path& file) {
  auto t = read_table_file(file);
  std::map<std::string, std::vector<Json>> out;
  for (auto& r : t.rows) out[r.cells[0].get<std::string>()] = r.cells;
  return out;
}

constexpr int UID = 0, LABEL = 2, ADDR = 3;

class CliTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(BIN / "ombrix-sim") || !fs::exists(BIN / "ombrix-cli")) GTEST_SKIP() << "build ombrix-sim and ombrix-cli";
    dir_ = fs::temp_directory_path() / ("ombrix_table_cli_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

// Export writes every fixture's row (xlsx2csv sees the header and 32 rows);
// a dry run of an edited copy reports the changes and refusals and writes
// nothing; the real import writes the accepted rows, which a new export then
// shows, and leaves the refused ones as they were.
TEST_F(CliTable, ExportImportRoundTrip) {
  test::SimProcess sim({"--widget", "mk2", "--fixtures", "32", "--random-uids", "--seed", "1717"});
  ASSERT_EQ(sim.uids.size(), 32u);
  fs::path file = dir_ / "line.xlsx";
  auto ex = cli(sim, {"table", "export", file.string()});
  ASSERT_EQ(ex.code, 0) << ex.text;
  EXPECT_EQ(ex.out["rows"], 32);
  std::string csv = xlsx2csv(file);
  ASSERT_FALSE(csv.empty());
  EXPECT_TRUE(csv.starts_with("UID,Model ID,Label,DMX Addr,Personality,Response,Footprint,Firmware\n")) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 33);
  for (const auto& u : sim.uids) EXPECT_NE(csv.find(u + ","), std::string::npos) << u;

  auto before = rows_by_uid(file);
  // The edited workbook: three addresses and two labels changed, then a
  // row for a UID not on the line, a UID given twice, an address out of
  // range and a column the table does not know.
  const auto& u = sim.uids;
  std::vector<std::string> cols{"UID", "Label", "DMX Addr", "Colour"};
  std::vector<RowValues> rows{
      {{"UID", u[0]}, {"DMX Addr", "301"}},
      {{"UID", u[1]}, {"DMX Addr", "321"}},
      {{"UID", u[2]}, {"DMX Addr", "341"}, {"Colour", "red"}},
      {{"UID", u[3]}, {"Label", "Truss 4"}},
      {{"UID", u[4]}, {"Label", "Truss 5"}},
      {{"UID", "7a70deadbeef"}, {"Label", "Ghost"}},
      {{"UID", u[5]}, {"Label", "Twice"}},
      {{"UID", u[5]}, {"Label", "Twice again"}},
      {{"UID", u[6]}, {"DMX Addr", "600"}},
  };
  fs::path edited = dir_ / "edited.xlsx";
  write_table_file(edited, cols, rows);

  auto dry = cli(sim, {"table", "import", edited.string(), "--dry-run"});
  EXPECT_EQ(dry.code, 1) << dry.text;  // something is refused
  EXPECT_EQ(dry.out["changes"].size(), 5u) << dry.text;
  ASSERT_EQ(dry.out["refused"].size(), 4u) << dry.text;
  EXPECT_EQ(dry.out["refused"][0]["row"], 7);
  EXPECT_EQ(dry.out["ignored_columns"][0], "Colour: not a column of the table");
  EXPECT_EQ(rows_by_uid(file), before);  // (the file itself is untouched)
  fs::path after_dry = dir_ / "after_dry.xlsx";
  ASSERT_EQ(cli(sim, {"table", "export", after_dry.string()}).code, 0);
  EXPECT_EQ(rows_by_uid(after_dry), before);  // a dry run writes nothing

  auto imp = cli(sim, {"table", "import", edited.string()});
  EXPECT_EQ(imp.code, 1) << imp.text;  // the refusals still count
  ASSERT_EQ(imp.out["written"].size(), 5u) << imp.text;
  for (const auto& w : imp.out["written"]) EXPECT_TRUE(w["ok"].get<bool>()) << w.dump();

  fs::path after = dir_ / "after.xlsx";
  ASSERT_EQ(cli(sim, {"table", "export", after.string()}).code, 0);
  auto now = rows_by_uid(after);
  EXPECT_EQ(now[u[0]][ADDR], "301");
  EXPECT_EQ(now[u[1]][ADDR], "321");
  EXPECT_EQ(now[u[2]][ADDR], "341");
  EXPECT_EQ(now[u[3]][LABEL], "Truss 4");
  EXPECT_EQ(now[u[4]][LABEL], "Truss 5");
  for (std::size_t i = 5; i < u.size(); ++i) EXPECT_EQ(now[u[i]], before[u[i]]) << u[i];

  // Importing the same file again finds nothing left to change in the
  // accepted rows.
  auto again = cli(sim, {"table", "import", edited.string(), "--dry-run"});
  EXPECT_EQ(again.out["changes"].size(), 0u) << again.text;
  EXPECT_EQ(again.out["unchanged_rows"], 5);
}

// A fixture that stops answering during the import fails its own row; the
// others are written. A file that is no workbook is refused before the line
// is touched.
TEST_F(CliTable, FixtureStopsAnsweringDuringImport) {
  test::SimProcess sim({"--widget", "mk2", "--fixtures", "32", "--random-uids", "--seed", "99",
                        "--quit-fixture", "5", "--quit-after-sets", "0"});
  ASSERT_EQ(sim.uids.size(), 32u);
  const auto& u = sim.uids;
  fs::path edited = dir_ / "edited.xlsx";
  write_table_file(edited, {"UID", "DMX Addr"},
                   {{{"UID", u[3]}, {"DMX Addr", "401"}}, {{"UID", u[4]}, {"DMX Addr", "421"}},
                    {{"UID", u[5]}, {"DMX Addr", "441"}}});
  auto imp = cli(sim, {"table", "import", edited.string()});
  EXPECT_EQ(imp.code, 1) << imp.text;
  ASSERT_EQ(imp.out["written"].size(), 3u) << imp.text;
  std::map<std::string, bool> ok;
  for (const auto& w : imp.out["written"]) ok[w["uid"]] = w["ok"];
  EXPECT_TRUE(ok[u[3]]);
  EXPECT_FALSE(ok[u[4]]);
  EXPECT_TRUE(ok[u[5]]);

  fs::path after = dir_ / "after.xlsx";
  ASSERT_EQ(cli(sim, {"table", "export", after.string()}).code, 0);
  auto now = rows_by_uid(after);
  EXPECT_EQ(now[u[3]][ADDR], "401");
  EXPECT_EQ(now[u[5]][ADDR], "441");
  EXPECT_FALSE(now.count(u[4]));  // silent now, so no longer found

  fs::path junk = dir_ / "junk.xlsx";
  std::ofstream(junk) << "UID,DMX Addr\n";
  auto bad = cli(sim, {"table", "import", junk.string()});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.out["error"].get<std::string>().find("Not a readable xlsx workbook"), std::string::npos);
}
