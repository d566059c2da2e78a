// The pot setting panel against a simulated line of eight fixtures: the pot
// text of the spreadsheets, one set of values written to every fixture and
// read back, a template made from the fixtures, and an update from a
// workbook another program wrote, with its bad rows refused and reported
// while the good ones reach their fixtures; every value checked on the
// fixtures themselves over RDM.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "OmbrixLib/network.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "platform/process.hpp"
#include "tests/gui_setpanels/setpanels_support.hpp"
#include "ui/application/pot_setting.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using namespace gui_setpanels;
using namespace std::chrono_literals;
using ombrix::test::wx::send_command;

namespace {

const Json kPotCatalogue = Json::parse(R"([
  {"linea 40": {"ch_cnt": 4, "min": 10, "max": 200,
                "type_values": [{"Clear": {"CH1": 101, "CH2": 102, "CH3": 103, "CH4": 104}},
                                {"Frosted": {"CH1": 11, "CH2": 12, "CH3": 13, "CH4": 14}}]}}
])");

// The sheet as CSV (xlsx2csv), one line per row.
std::vector<std::string> sheet_lines(const std::filesystem::path& file) {
  auto r = platform::run_process({"xlsx2csv", file.string()}, {.timeout = std::chrono::seconds(60)});
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  std::vector<std::string> out;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// A workbook written by another program: LibreOffice converting a CSV file.
std::filesystem::path office_workbook(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& csv) {
  auto src = folder / (name + ".csv");
  std::ofstream(src) << csv;
  auto r = platform::run_process({"soffice", "-env:UserInstallation=file://" + (folder / "lo-profile").string(),
                                  "--headless", "--convert-to", "xlsx", "--outdir", folder.string(), src.string()},
                                 {.timeout = std::chrono::seconds(120)});
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  return folder / (name + ".xlsx");
}

class PotSettingPaneTest : public SetPanelBench {
 protected:
  void SetUp() override { ASSERT_TRUE(OmbrixBackend::instance().config_reader().update("pot_setting", kPotCatalogue)); }
  int id() const { return MENU_ITEM_INFO::get().ID_APP_POTSET; }
  PotSettingPane* pane() { return panel<PotSettingPane>(id()); }
  void choose(wxChoice* c, int index) {
    c->SetSelection(index);
    send_command(c, wxEVT_CHOICE, index);
    pump_all();
  }
  void pick(wxRadioButton* r) {
    r->SetValue(true);
    send_command(r, wxEVT_RADIOBUTTON, 1);
    pump_all();
  }
  bool idle() {
    auto* p = pane();
    return p->start_button()->GetLabel() == PotSettingPane::START && p->start_button()->IsEnabled() &&
           p->download_button()->GetLabel() == PotSettingPane::DOWNLOAD && !p->line().busy();
  }
  void start() {
    send_command(pane()->start_button(), wxEVT_BUTTON);
    ASSERT_TRUE(pump_all_until([&] { return idle(); }, 120s));
    pump_all();
  }
  std::vector<int> pots(const std::string& uid, int count) {
    return on_fixture(uid, [count](Device& d) {
      std::vector<int> out;
      for (int ch = 1; ch <= count; ++ch) out.push_back(d.get_pot_value(ch).value_or(-1));
      return out;
    });
  }
  void choose_file(const std::filesystem::path& path) {
    auto& sel = pane()->file_selection();
    sel.set_dialog_runner([path](wxFileDialog&) { return std::vector<std::string>{path.string()}; });
    send_command(sel.button(), wxEVT_BUTTON);
    pump_all();
    ASSERT_EQ(sel.get_selection(), path.string());
  }
};

}  // namespace

TEST(PotText, WrittenAndReadBack) {
  EXPECT_EQ(format_pot_text({{1, 120}, {2, 95}}), "[{1: 120}, {2: 95}]");
  EXPECT_EQ(format_pot_text({{1, 3}, {2, std::nullopt}}), "[{1: 3}, {2: None}]");
  EXPECT_EQ(format_pot_text({}), "[]");
  for (const auto& e : std::vector<PotEntries>{{{1, 120}, {2, 95}}, {{16, std::nullopt}}, {}})
    EXPECT_EQ(parse_pot_text(format_pot_text(e)), std::optional<PotEntries>(e));
  EXPECT_EQ(parse_pot_text(" [ {1:5} ,{2 : 7}] "), std::optional<PotEntries>(PotEntries{{1, 5}, {2, 7}}));
  for (const char* bad : {"", "{1: 2}", "[{1: 2}", "[{a: 2}]", "[{1: x}]", "[{1 2}]", "[{1: 2} {2: 3}]", "[{1: 2.5}]"}) {
    std::string why;
    EXPECT_FALSE(parse_pot_text(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

// "Save" writes the typed set to every fixture after its range check;
// "Read" shows what the fixtures hold. A fixture that goes silent in the
// middle gets a failed row and the others are still written.
TEST_F(PotSettingPaneTest, SaveOneSetToEveryFixtureAndReadItBack) {
  start_line(8, {"--quit-fixture", "2", "--quit-after-sets", "3"});
  open_panel(id());
  auto* p = pane();
  p->set_channel_pause_s(0);
  EXPECT_FALSE(p->read_radio()->GetValue());
  EXPECT_FALSE(p->save_radio()->GetValue());
  EXPECT_FALSE(p->update_radio()->GetValue());

  // Without a chosen function nothing starts.
  send_command(p->start_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_TRUE(saw_box("Error: Please select a function"));

  choose(p->fitting_choice(), 0);
  ASSERT_EQ(p->type_choice()->GetSelection(), 0);
  ASSERT_EQ(p->channel_fields().size(), 4u);
  pick(p->save_radio());
  send_command(p->default_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_EQ(p->channel_fields()[0]->GetValue(), "101");
  EXPECT_EQ(p->channel_fields()[3]->GetValue(), "104");

  // Out of the fitting's range: refused before anything is sent.
  presenter_->forget();
  p->channel_fields()[1]->ChangeValue("250");
  send_command(p->start_button(), wxEVT_BUTTON);
  pump_all();
  EXPECT_TRUE(saw_box("Error: Enter numeric value between and including 10 to 200")) << ::testing::PrintToString(presenter_->boxes());
  EXPECT_EQ(pots(uids()[0], 4), (std::vector<int>{128, 128, 128, 128}));

  p->channel_fields()[1]->ChangeValue("77");
  start();
  auto rows = p->rows();
  ASSERT_EQ(rows.size(), 8u);
  std::set<std::string> listed;
  for (const auto& r : rows) {
    listed.insert(r[0]);
    if (r[0] == uids()[1]) {
      EXPECT_EQ(r[1].rfind("Failed", 0), 0u) << r[1];
      continue;
    }
    EXPECT_EQ(r[1], "Written: 4 channels");
    EXPECT_EQ(pots(r[0], 5), (std::vector<int>{101, 77, 103, 104, 128})) << r[0];
  }
  EXPECT_EQ(listed, std::set<std::string>(uids().begin(), uids().end()));

  pick(p->read_radio());
  for (auto* f : p->channel_fields()) EXPECT_EQ(f->GetValue(), "");
  start();
  // The silent fixture is no longer found; every other one shows its values.
  rows = p->rows();
  ASSERT_EQ(rows.size(), 7u);
  for (const auto& r : rows) {
    EXPECT_NE(r[0], uids()[1]);
    EXPECT_EQ(r[1], "Read [{1: 101}, {2: 77}, {3: 103}, {4: 104}]") << r[0];
  }
  EXPECT_EQ(p->channel_fields()[1]->GetValue(), "77");
  save_shot("pot_setting.png");
}

// The template holds what the fixtures hold; a workbook written by another
// program updates the fixtures whose rows are good, refuses the others with
// their reasons, and nothing of a refused row reaches its fixture.
TEST_F(PotSettingPaneTest, TemplateAndUpdateFromAnotherProgramsWorkbook) {
  start_line(8);
  open_panel(id());
  auto* p = pane();
  presenter_->answer(true);  // with the panel column
  send_command(p->download_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle() && !p->last_template().empty(); }, 120s));
  auto tmpl = p->last_template();
  EXPECT_EQ(tmpl.parent_path(), folder());
  EXPECT_EQ(tmpl.filename().string().rfind("pot_settings_template_with_panel_", 0), 0u) << tmpl;
  EXPECT_TRUE(saw_box("Success: Data exported to " + tmpl.filename().string()));
  auto lines = sheet_lines(tmpl);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "UID,Ombrix Pot Wiper Value,Panel");
  std::string all128 = "[";
  for (int ch = 1; ch <= 16; ++ch) all128 += (ch > 1 ? ", {" : "{") + std::to_string(ch) + ": 128}";
  all128 += "]";
  std::set<std::string> got(lines.begin() + 1, lines.end()), want;
  for (const auto& uid : uids()) want.insert(uid + ",\"" + all128 + "\",4");
  EXPECT_EQ(got, want);

  const auto& u = uids();
  std::string csv = "Panel,UID,Ombrix Pot Wiper Value\n";
  csv += "2," + u[0] + ",\"[{1: 11}, {2: 22}]\"\n";
  csv += "3," + u[1] + ",\"[{1: 11}, {2: 300}]\"\n";           // value out of range
  csv += "3,7a70deadbeef,\"[{1: 11}]\"\n";                      // not on the line
  csv += "3," + u[2] + ",\"[{1: 11}, {17: 5}]\"\n";            // no such channel
  csv += "3," + u[3] + ",\"[{1: 11}]\"\n";
  csv += "5," + u[3] + ",\"[{1: 12}]\"\n";                      // given twice
  csv += "," + u[4] + ",\"[{1: 44}, {2: None}]\"\n";            // no panel type, None as 0
  csv += "0," + u[5] + ",\"[{3: 33}]\"\n";                      // panel type 0
  csv += "1," + u[6] + ",\"1: 11\"\n";                          // unreadable pot text
  auto book = office_workbook(folder(), "from_office", csv);
  ASSERT_TRUE(std::filesystem::exists(book));

  pick(p->update_radio());
  EXPECT_FALSE(p->fitting_choice()->IsEnabled());
  EXPECT_TRUE(p->file_selection().field()->IsEnabled());
  choose_file(book);
  presenter_->forget();
  start();

  EXPECT_EQ(pots(u[0], 3), (std::vector<int>{11, 22, 128}));
  EXPECT_EQ(on_fixture(u[0], [](Device& d) { return d.get_panel_type(); }), std::optional<int>(2));
  for (int i : {1, 2, 3, 6, 7}) {
    EXPECT_EQ(pots(u[i], 3), (std::vector<int>{128, 128, 128})) << u[i];
    EXPECT_EQ(on_fixture(u[i], [](Device& d) { return d.get_panel_type(); }), std::optional<int>(4)) << u[i];
  }
  EXPECT_EQ(pots(u[4], 3), (std::vector<int>{44, 0, 128}));
  EXPECT_EQ(on_fixture(u[4], [](Device& d) { return d.get_panel_type(); }), std::optional<int>(4));
  EXPECT_EQ(pots(u[5], 3), (std::vector<int>{128, 128, 33}));
  EXPECT_EQ(on_fixture(u[5], [](Device& d) { return d.get_panel_type(); }), std::optional<int>(0));

  // The report names every refused row with its reason.
  std::string report;
  for (const auto& b : presenter_->boxes())
    if (b.rfind("Warning: These rows of the file were not written:", 0) == 0) report = b;
  ASSERT_FALSE(report.empty()) << ::testing::PrintToString(presenter_->boxes());
  EXPECT_NE(report.find(u[1] + ": channel 2 value 300 is outside 0 to 255"), std::string::npos) << report;
  EXPECT_NE(report.find("7a70deadbeef: not on the line"), std::string::npos) << report;
  EXPECT_NE(report.find(u[2] + ": channel 17 does not exist"), std::string::npos) << report;
  EXPECT_NE(report.find(u[3] + ": given in more than one row"), std::string::npos) << report;
  EXPECT_NE(report.find(u[6] + ": pot values '1: 11' cannot be read"), std::string::npos) << report;
  auto rows = p->rows();
  auto row_of = [&](const std::string& uid) {
    for (const auto& r : rows)
      if (r[0] == uid) return r[1];
    return std::string();
  };
  EXPECT_EQ(row_of(u[0]), "Written: 2 channels, panel type");
  EXPECT_EQ(row_of(u[7]), "Skipped: no row in the file");
  EXPECT_EQ(row_of(u[1]).rfind("Refused: ", 0), 0u);

  // A sheet without the pot column: nothing is written.
  auto bad = office_workbook(folder(), "no_pot_column", "UID,Panel\n" + u[7] + ",1\n");
  choose_file(bad);
  presenter_->forget();
  start();
  EXPECT_TRUE(saw_box("Error: Stopping!\nCouldn't extract the info from file.\nPlease check the template file for reference."));
  EXPECT_EQ(on_fixture(u[7], [](Device& d) { return d.get_panel_type(); }), std::optional<int>(4));
}

// Without fixtures the template has three example rows of sixteen zeros.
TEST_F(PotSettingPaneTest, TemplateWithoutFixtures) {
  start_line(0);
  open_panel(id());
  auto* p = pane();
  presenter_->answer(false);
  send_command(p->download_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle() && !p->last_template().empty(); }, 60s));
  EXPECT_EQ(p->last_template().filename().string().rfind("pot_settings_template_2", 0), 0u);
  auto lines = sheet_lines(p->last_template());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "UID,Ombrix Pot Wiper Value");
  std::string zeros = "[";
  for (int ch = 1; ch <= 16; ++ch) zeros += (ch > 1 ? ", {" : "{") + std::to_string(ch) + ": 0}";
  zeros += "]";
  EXPECT_EQ(lines[1], "7a700190f43c,\"" + zeros + "\"");
  EXPECT_EQ(lines[3], "7a700190f43e,\"" + zeros + "\"");
}

// Stop in the middle of "Save": the fixtures written so far keep their new
// values, the rest keep their old ones, and no fixture holds half a set.
TEST_F(PotSettingPaneTest, StopKeepsWholeFixturesWritten) {
  start_line(8);
  open_panel(id());
  auto* p = pane();
  p->set_channel_pause_s(0.15);
  choose(p->fitting_choice(), 0);
  pick(p->save_radio());
  send_command(p->default_button(), wxEVT_BUTTON);
  pump_all();
  send_command(p->start_button(), wxEVT_BUTTON);
  EXPECT_EQ(p->start_button()->GetLabel(), PotSettingPane::STOP);
  ASSERT_TRUE(pump_all_until([&] { return !p->rows().empty(); }, 60s));
  send_command(p->start_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return idle(); }, 60s));
  const auto rows = p->rows();
  ASSERT_GE(rows.size(), 1u);
  EXPECT_LT(rows.size(), 8u) << "the stop ended the run early";
  std::set<std::string> written;
  for (const auto& r : rows) {
    EXPECT_EQ(r[1], "Written: 4 channels");
    written.insert(r[0]);
  }
  for (const auto& uid : uids()) {
    auto v = pots(uid, 4);
    if (written.count(uid)) EXPECT_EQ(v, (std::vector<int>{101, 102, 103, 104})) << uid;
    else EXPECT_EQ(v, (std::vector<int>{128, 128, 128, 128})) << uid << " was not begun";
  }
}
