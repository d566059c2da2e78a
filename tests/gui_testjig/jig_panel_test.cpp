// The test-jig panels in the manufacturing window, driven through their
// controls: each opens from its menu entry with its inputs and table; runs
// end with their results in the table and the result file; Stop, a refused
// question and faulty settings leave the panel ready for the next start.

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "tests/gui_testjig/jig_bench.hpp"
#include "tests/gui_testjig/jig_settings.hpp"
#include "tests/support/sim_process.hpp"
#include "ui/common/wx_dlg_presenter.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/testjig/tb1100_panel.hpp"
#include "ui/testjig/tb2200_panel.hpp"
#include "ui/testjig/tb3300_panel.hpp"
#include "ui/testjig/tb4400aa_panel.hpp"

namespace gui_testjig {
namespace {

using namespace std::chrono_literals;
using ombrix::Json;
using ombrix::MENU_ITEM_INFO;
using ombrix::TestJigBasePanel;

const char* const kLoadBoard = "Load the PCB board into jig";
const char* const kLedQuestion = "Are all LEDs on?";

// The simulated bench supply on a pty and the simulated chassis reading a
// board model, for the jigs with instruments; the chassis is chosen for the
// jigs built while this lives.
class SimInstruments {
 public:
  SimInstruments() : folder_(ombrix::test::wx::make_temp_dir("gui_testjig_instruments")) {
    sim_ = std::make_unique<ombrix::test::SimProcess>(
        std::vector<std::string>{"--device", "gpd4303s", "--psu-state", psu_state().string()});
  }
  ~SimInstruments() {
    ::unsetenv("OMBRIX_DAQ");
    sim_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::string& port() const { return sim_->port; }
  std::filesystem::path psu_state() const { return folder_ / "psu.json"; }
  void use(const Json& model) {
    write_model(folder_ / "board.json", model);
    ::setenv("OMBRIX_DAQ", ("sim:" + (folder_ / "board.json").string()).c_str(), 1);
  }
  // The supply's output as the simulator last wrote it.
  bool output_on() const {
    std::ifstream in(psu_state());
    return Json::parse(in).value("output", true);
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ombrix::test::SimProcess> sim_;
};

// The value of `key` in each row after the header.
std::vector<std::string> csv_column(const std::vector<std::vector<std::string>>& rows, const std::string& key) {
  std::vector<std::string> out;
  if (rows.empty()) return out;
  const auto at = std::find(rows[0].begin(), rows[0].end(), key);
  if (at == rows[0].end()) return out;
  const auto i = static_cast<std::size_t>(at - rows[0].begin());
  for (std::size_t r = 1; r < rows.size(); ++r) out.push_back(i < rows[r].size() ? rows[r][i] : "<absent>");
  return out;
}

double as_number(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1e9;
  }
}

class JigPanels : public JigBench {
 protected:
  const MENU_ITEM_INFO& ids = MENU_ITEM_INFO::get();

  // Waits until the start has run to its end (the button reads Start again).
  void wait_idle(TestJigBasePanel* p, std::chrono::milliseconds limit = 60s) {
    ASSERT_TRUE(pump_all_until([&] { return !p->running() && !p->line().busy(); }, limit)) << "the start did not end";
    settle(100ms);
    EXPECT_EQ(p->start_button()->GetLabel(), TestJigBasePanel::START);
    EXPECT_TRUE(p->start_button()->IsEnabled());
  }
};

// Every jig has its entry in the manufacturing window's Testjig menu, and
// its panel shows the title, Start, the jig's own inputs and a table with a
// row per test.
TEST_F(JigPanels, EachPanelOpensFromItsMenuEntry) {
  write_settings(all_sections());
  struct Case {
    int id;
    const char* title;
  };
  const Case cases[] = {{ids.ID_TST_TB4400AA, ombrix::TB4400aaPanel::TITLE},
                        {ids.ID_TB1100, ombrix::Tb1100Panel::TITLE},
                        {ids.ID_TB2200, ombrix::TB2200Panel::TITLE},
                        {ids.ID_TB3300, ombrix::TB3300Panel::TITLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_NE(frame()->GetMenuBar()->FindItem(c.id), nullptr);
    open_panel(c.id);
    auto* p = dynamic_cast<TestJigBasePanel*>(cached_panel(c.id));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title(), c.title);
    EXPECT_EQ(p->start_button()->GetLabel(), "Start");
    EXPECT_FALSE(p->config_error().has_value()) << *p->config_error();
    const int tests = static_cast<int>(p->jig_config()["test_names"].size());
    ASSERT_EQ(p->table()->shown_rows(), tests);
    EXPECT_EQ(p->table()->shown_cell(0, 0), "1");
    EXPECT_EQ(p->table()->shown_cell(0, 2), "Not Running");
    EXPECT_EQ(p->table()->shown_cell(tests - 1, 3), "Not Tested");
  }

  auto* tb1100 = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  ASSERT_EQ(tb1100->power_choice()->GetCount(), 10u);
  EXPECT_EQ(tb1100->power_choice()->GetString(0), "100");
  EXPECT_EQ(tb1100->power_choice()->GetString(9), "10");
  EXPECT_EQ(tb1100->power_choice()->GetStringSelection(), "100");
  EXPECT_EQ(tb1100->power_choice()->GetToolTipText(), "PWM Power to set for DUT");
  EXPECT_EQ(static_cast<std::size_t>(tb1100->board_choice()->GetCount()),
            tb1100_section()["supported_PCB_boards"].size());
  EXPECT_EQ(tb1100->board_choice()->GetSelection(), wxNOT_FOUND);

  auto* tb3300 = panel<ombrix::TB3300Panel>(ids.ID_TB3300);
  ASSERT_NE(tb3300->file_field(), nullptr);
  EXPECT_FALSE(tb3300->file_field()->IsEditable());
  std::string title, filters;
  tb3300->set_file_dialog_runner([&](wxFileDialog& d) {
    title = d.GetMessage().utf8_string();
    filters = d.GetWildcard().utf8_string();
    return std::string("/images/f_board.hex");
  });
  click(tb3300->file_button());
  EXPECT_EQ(title, "Choose a binary file to program");
  EXPECT_EQ(filters, "Binary File (*.bin)|*.bin|Hex File (*.hex)|*.hex|All files (*.*)|*.*");
  EXPECT_EQ(tb3300->file_field()->GetValue(), "/images/f_board.hex");
  // The simulated widgets' ports are listed; a refresh keeps the choice.
  ASSERT_NE(tb3300->port_choice()->FindString(wxString(mk2_port().link.string())), wxNOT_FOUND);
  choose(tb3300->port_choice(), mk2_port().link.string());
  click(tb3300->refresh_button());
  EXPECT_EQ(tb3300->port_choice()->GetStringSelection(), wxString(mk2_port().link.string()));
}

// A jig of two DUTs has a column for each after the three fixed ones.
TEST_F(JigPanels, TwoDutsGiveFiveColumns) {
  write_settings(Json{{"tb4400aa", tb4400aa_section(2)}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
  EXPECT_EQ(p->table()->column_titles(),
            (std::vector<std::string>{"Test Number", "Test Name", "Running Step", "DUT 1", "DUT 2"}));
  EXPECT_EQ(p->table()->shown_cell(1, 1), "LED check");
  EXPECT_EQ(p->table()->shown_cell(1, 4), "Not Tested");
}

// The TB4400AA jig runs once per start on the simulated line: the fixture
// is found, the operator is asked with the jig's caption, the table and the
// result file say Passed. A second start the operator refuses ("No" to
// loading the board) leaves the table and the file as they were.
TEST_F(JigPanels, Tb4400aaRunsOnTheSimulatedLineAndANoChangesNothing) {
  SimWidget sim(mk2_port(), {"--fixtures", "1"});
  ASSERT_TRUE(sim.ok());
  select_mk2();
  write_settings(Json{{"tb4400aa", tb4400aa_section()}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
  boxes_->answer(kLoadBoard, true);
  boxes_->answer(kLedQuestion, true);

  click(p->start_button());
  EXPECT_EQ(p->start_button()->GetLabel(), "Stop");
  wait_idle(p);
  EXPECT_TRUE(boxes_->saw(std::string("question : ") + kLoadBoard));
  EXPECT_TRUE(boxes_->saw(std::string("question Measure Voltage: ") + kLedQuestion));
  EXPECT_TRUE(p->jig_initialised());
  EXPECT_EQ(p->table()->shown_cell(0, 3), "Passed");
  EXPECT_EQ(p->table()->shown_cell(1, 3), "Passed");

  const auto csv = work_folder() / "tb4400aa.csv";
  auto rows = read_csv(csv);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> header{"DUT Number", "Test start time", "Test completed time", "Test Result",
                                        "Fail Reason", "1 Discover DUT", "1.1 discover_dut", "2 LED check",
                                        "2.1 user_input_test"};
  EXPECT_EQ(rows[0], header);
  ASSERT_EQ(rows[1].size(), header.size());
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[1][3], "Passed");
  EXPECT_EQ(rows[1][4], "");
  for (std::size_t i = 5; i < header.size(); ++i) EXPECT_EQ(rows[1][i], "Passed") << header[i];
  EXPECT_TRUE(save_screenshot(frame(), artifacts_dir() / "gui_panels" / "tb4400aa_panel.png"));

  boxes_->forget();
  boxes_->answer(kLoadBoard, false);
  click(p->start_button());
  wait_idle(p);
  EXPECT_TRUE(boxes_->saw(std::string("question : ") + kLoadBoard));
  EXPECT_FALSE(boxes_->saw(std::string("question Measure Voltage: ") + kLedQuestion));
  EXPECT_EQ(p->table()->shown_cell(0, 3), "Passed");
  EXPECT_EQ(p->table()->shown_cell(1, 3), "Passed");
  EXPECT_EQ(p->table()->shown_cell(1, 2), "2.1 user_input_test");
  EXPECT_EQ(read_csv(csv).size(), 2u);
}

// The operator's question is the real message box: Yes, No and Cancel with
// Cancel the default and the information icon; Cancel ends the start like
// No, and the table is not touched.
TEST_F(JigPanels, QuestionIsAYesNoCancelBoxAndCancelStartsNothing) {
  write_settings(Json{{"tb4400aa", tb4400aa_section()}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
  auto real = ombrix::install_wx_dlg_presenter();
  ombrix::set_dlg_presenter(real);
  std::vector<std::pair<std::string, long>> shown;
  real->set_modal_runner([&](wxDialog& d) {
    auto& box = dynamic_cast<wxMessageDialog&>(d);
    shown.emplace_back(box.GetMessage().utf8_string(), box.GetMessageDialogStyle());
    return wxID_CANCEL;
  });

  click(p->start_button());
  wait_idle(p);
  real->set_modal_runner({});
  ombrix::set_dlg_presenter(boxes_);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, kLoadBoard);
  const long style = shown[0].second;
  EXPECT_EQ(style & (wxYES_NO | wxCANCEL), wxYES_NO | wxCANCEL);
  EXPECT_TRUE(style & wxCANCEL_DEFAULT);
  EXPECT_TRUE(style & wxICON_INFORMATION);
  EXPECT_EQ(p->table()->shown_cell(0, 3), "Not Tested");
  EXPECT_EQ(p->table()->shown_cell(0, 2), "Not Running");
  EXPECT_FALSE(std::filesystem::exists(work_folder() / "tb4400aa.csv"));
}

// A run that meets an error (an RDM step of TB4400AA before any fixture was
// found) ends with the DUT failed for that error, the row written, and the
// panel ready for the next start.
TEST_F(JigPanels, RunThatMeetsAnErrorEndsWithTheReason) {
  Json section = tb4400aa_section();
  section["test_names"] = Json::parse(R"([{"Fitting": {"test_steps": [{"set_fitting_length": 10}]}}])");
  write_settings(Json{{"tb4400aa", section}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
  boxes_->answer_others(true);
  click(p->start_button());
  wait_idle(p);
  const auto rows = read_csv(work_folder() / "tb4400aa.csv");
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>{"Failed"});
  const auto reason = csv_column(rows, "Fail Reason");
  ASSERT_EQ(reason.size(), 1u);
  EXPECT_NE(reason[0].find("No fixture selected for the RDM step"), std::string::npos) << reason[0];
  EXPECT_TRUE(p->jig_initialised());
}

// Stop pressed while the jig waits for the operator ends the run with every
// DUT failed for "Stop button pressed", the row still written; the button
// reads Start again.
TEST_F(JigPanels, StopMidRunFailsEveryDut) {
  SimWidget sim(mk2_port(), {"--fixtures", "1"});
  ASSERT_TRUE(sim.ok());
  select_mk2();
  write_settings(Json{{"tb4400aa", tb4400aa_section()}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
  boxes_->answer_others(true);
  boxes_->hold(kLedQuestion);

  click(p->start_button());
  ASSERT_TRUE(pump_all_until([&] { return boxes_->held(); }));
  EXPECT_EQ(p->table()->shown_cell(0, 3), "Passed");
  EXPECT_EQ(p->table()->shown_cell(1, 3), "Testing");
  ASSERT_EQ(p->start_button()->GetLabel(), "Stop");
  click(p->start_button());
  EXPECT_FALSE(p->start_button()->IsEnabled()) << "pressed once, Stop waits for the run to end";
  boxes_->release();
  wait_idle(p);

  EXPECT_EQ(p->table()->shown_cell(1, 3), "Failed");
  auto rows = read_csv(work_folder() / "tb4400aa.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], "Failed");
  EXPECT_EQ(rows[1][4], "Stop button pressed");
}

// A section the jig cannot run with is named when Start is pressed: the
// operator is asked nothing, no run starts and the panel stays usable.
TEST_F(JigPanels, BadSettingsNameTheMemberAndNoRunStarts) {
  struct Case {
    const char* what;
    Json testjig;
    const char* named;
  };
  Json wrong_type = Json{{"tb4400aa", tb4400aa_section()}};
  wrong_type["tb4400aa"]["number_of_dut"] = "two";
  Json unknown_jig = Json{{"tb4400aa", tb4400aa_section()}, {"tb9999", Json::object()}};
  Json no_tests = Json{{"tb4400aa", tb4400aa_section()}};
  no_tests["tb4400aa"].erase("test_names");
  const Case cases[] = {{"wrong type", wrong_type, "number_of_dut"},
                        {"unknown jig", unknown_jig, "tb9999"},
                        {"no tests", no_tests, "test_names"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_settings(c.testjig);
    boxes_->forget();
    new_window();
    open_panel(ids.ID_TST_TB4400AA);
    auto* p = panel<ombrix::TB4400aaPanel>(ids.ID_TST_TB4400AA);
    ASSERT_TRUE(p->config_error().has_value());
    click(p->start_button());
    settle(200ms);
    auto boxes = boxes_->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(c.named), std::string::npos) << boxes[0];
    EXPECT_FALSE(p->running());
    EXPECT_EQ(p->start_button()->GetLabel(), "Start");
    EXPECT_TRUE(p->start_button()->IsEnabled());
    EXPECT_FALSE(std::filesystem::exists(work_folder() / "tb4400aa.csv"));
  }
}

// Without the jig's section, or without "testjig" at all, the panel is not
// built: the operator is told what is missing and the shown panel stays.
TEST_F(JigPanels, MissingSectionKeepsThePanelHidden) {
  write_settings(Json{{"tb4400aa", tb4400aa_section()}});
  open_panel(ids.ID_TST_TB4400AA);
  auto* shown = cached_panel(ids.ID_TST_TB4400AA);

  ASSERT_TRUE(frame()->ProcessCommand(ids.ID_TB3300));
  settle(200ms);
  auto boxes = boxes_->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error: ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("\"tb3300\""), std::string::npos) << boxes[0];
  EXPECT_EQ(cached_panel(ids.ID_TB3300), nullptr);
  EXPECT_EQ(frame()->main_pane()->current_panel(), shown);
  EXPECT_TRUE(shown->IsShown());

  std::ofstream(work_folder() / "settings.json") << R"({"pot": {}})";
  boxes_->forget();
  ASSERT_TRUE(frame()->ProcessCommand(ids.ID_TB1100));
  settle(200ms);
  boxes = boxes_->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"testjig\""), std::string::npos) << boxes[0];
  EXPECT_EQ(cached_panel(ids.ID_TB1100), nullptr);
  EXPECT_EQ(frame()->main_pane()->current_panel(), shown);
}

// TB1100 without a board variant chosen: Start asks for one and leaves the
// jig uninitialised; the operator is not asked to load a board.
TEST_F(JigPanels, Tb1100WithoutVariantAsksForOne) {
  write_settings(Json{{"tb1100", tb1100_section()}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  boxes_->answer_others(true);
  click(p->start_button());
  wait_idle(p);
  EXPECT_TRUE(boxes_->saw("busy: Please wait for initialization ..."));
  EXPECT_TRUE(boxes_->saw("Error: Select PCB board."));
  EXPECT_FALSE(boxes_->saw(std::string("question : ") + kLoadBoard));
  EXPECT_FALSE(p->jig_initialised());
  EXPECT_TRUE(p->board_choice()->IsEnabled());
}

// TB1100 with four good boards on the simulated supply and chassis, at 30 %
// power: the busy notice and the running test show while it runs, every
// test of every DUT passes in the table, the result file holds one row per
// DUT with the values measured, and the jig waits for the next board until
// Stop, which switches the supply off.
TEST_F(JigPanels, Tb1100RunsFourDutsStartToFinish) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb1100_board(instruments.psu_state()));
  write_settings(Json{{"tb1100", tb1100_section(instruments.port())}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  ASSERT_FALSE(p->config_error().has_value()) << *p->config_error();
  choose(p->power_choice(), "30");
  choose(p->board_choice(), "TB1100_A_B");
  boxes_->answer_others(true);

  click(p->start_button());
  const auto csv = work_folder() / "tb1100.csv";
  bool saw_testing = false, saw_notice = false;
  ASSERT_TRUE(pump_all_until(
      [&] {
        for (int r = 0; r < 4; ++r)
          if (p->table()->shown_cell(r, 3) == "Testing") saw_testing = true;
        if (p->running_notice_shown()) saw_notice = true;
        return read_csv(csv).size() == 5;
      },
      120s))
      << "no result rows";
  ASSERT_TRUE(pump_all_until([&] { return !p->running_notice_shown(); }));
  settle(300ms);
  EXPECT_TRUE(saw_testing);
  EXPECT_TRUE(saw_notice);
  EXPECT_TRUE(p->jig_initialised());
  EXPECT_EQ(p->start_button()->GetLabel(), "Stop") << "the jig waits for the next board";
  EXPECT_FALSE(p->power_choice()->IsEnabled());
  EXPECT_FALSE(p->board_choice()->IsEnabled());
  for (int row = 0; row < 4; ++row) {
    for (int col = 3; col < 7; ++col) EXPECT_EQ(p->table()->shown_cell(row, col), "Passed") << row << "," << col;
    EXPECT_EQ(p->table()->shown_colour(row, 0), std::optional(ombrix::testjig::CellColour::green)) << row;
  }
  EXPECT_EQ(p->table()->shown_cell(3, 2), "4.3 set_ntc_via_gpio");

  const auto rows = read_csv(csv);
  EXPECT_EQ(csv_column(rows, "DUT Number"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>(4, "Passed"));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), std::vector<std::string>(4, ""));
  for (const char* test : {"1 DUT input voltage", "2 DUT 5V rail", "3 Current at chosen power", "4 Current with NTC hot"})
    EXPECT_EQ(csv_column(rows, test), std::vector<std::string>(4, "Passed")) << test;
  struct Measured {
    const char* key;
    double value;
  };
  for (const auto& m : {Measured{"1.3 measure_dut_input_voltage", 20.0}, Measured{"2.1 measure_5V_dut_voltage", 5.0},
                        Measured{"3.1 measure_current_for_gui_power", 0.15},
                        Measured{"4.2 measure_current_after_setting_ntc", 0.25}}) {
    const auto column = csv_column(rows, m.key);
    ASSERT_EQ(column.size(), 4u) << m.key;
    for (const auto& v : column) EXPECT_NEAR(as_number(v), m.value, 0.01) << m.key << " = " << v;
  }
  EXPECT_EQ(csv_column(rows, "4.1 set_ntc_via_gpio"), std::vector<std::string>(4, "Passed"));
  EXPECT_TRUE(save_screenshot(frame(), artifacts_dir() / "gui_panels" / "tb1100_panel.png"));

  click(p->start_button());
  wait_idle(p);
  EXPECT_FALSE(instruments.output_on()) << "Stop switches the supply off";
  EXPECT_TRUE(p->power_choice()->IsEnabled());
  EXPECT_TRUE(p->board_choice()->IsEnabled());
  EXPECT_EQ(p->table()->shown_cell(3, 6), "Passed") << "the results stay until the handle opens";
  EXPECT_EQ(read_csv(csv).size(), 5u);
}

// The shipped settings and the TB1100 board of the jig suite, as an
// operator would try them on the simulators: with a work order, variant
// TB1100_A_A and full power, four good boards pass every test.
TEST_F(JigPanels, ShippedSettingsRunTb1100OnTheSimulators) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  Json board = Json::parse(std::ifstream(std::filesystem::path(OMBRIX_TEST_DATA) / "testjig" / "tb1100_board.json"));
  board["psu_state"] = instruments.psu_state().string();
  board.erase("output_state");
  instruments.use(board);
  Json shipped = Json::parse(std::ifstream(std::filesystem::path(OMBRIX_SOURCE_DIR) / "resources" / "testjig" /
                                           "settings.json"))["testjig"];
  shipped["tb1100"]["power_supply"]["com_port"] = instruments.port();
  write_settings(shipped);
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  ASSERT_FALSE(p->config_error().has_value()) << *p->config_error();
  ASSERT_NE(p->work_order_field(), nullptr);
  p->work_order_field()->SetValue("WO900");
  choose(p->board_choice(), "TB1100_A_A");
  boxes_->answer_others(true);

  click(p->start_button());
  const auto csv = work_folder() / "WO900-tb1100.csv";
  ASSERT_TRUE(pump_all_until([&] { return read_csv(csv).size() == 5; }, 180s));
  const auto rows = read_csv(csv);
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>(4, "Passed"));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), std::vector<std::string>(4, ""));
  click(p->start_button());
  wait_idle(p);
  EXPECT_FALSE(instruments.output_on());
}

// Stop pressed while TB1100 measures at the chosen power: the run ends with
// every DUT failed for "Stop button pressed", what passed before kept in the
// rows, the supply off and the button reading Start again.
TEST_F(JigPanels, Tb1100StopMidRun) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb1100_board(instruments.psu_state()));
  write_settings(Json{{"tb1100", tb1100_section(instruments.port())}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  choose(p->power_choice(), "50");
  choose(p->board_choice(), "TB1100_A_A");
  boxes_->answer_others(true);

  click(p->start_button());
  ASSERT_TRUE(pump_all_until([&] { return p->table()->shown_cell(2, 3) == "Testing"; }, 120s));
  click(p->start_button());
  EXPECT_FALSE(p->start_button()->IsEnabled());
  wait_idle(p, 120s);

  const auto rows = read_csv(work_folder() / "tb1100.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>(4, "Failed"));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), std::vector<std::string>(4, "Stop button pressed"));
  EXPECT_EQ(csv_column(rows, "1 DUT input voltage"), std::vector<std::string>(4, "Passed"));
  for (int col = 3; col < 7; ++col) EXPECT_EQ(p->table()->shown_cell(2, col), "Failed") << col;
  EXPECT_FALSE(instruments.output_on());
}

// Leaving the panel while TB1100 measures does not cut the run: the jig is
// told to stop, the switch waits for its safe stop (rows written, supply
// off), and the panel comes back ready for the next start.
TEST_F(JigPanels, LeavingDuringARunWaitsForItsSafeStop) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb1100_board(instruments.psu_state()));
  write_settings(Json{{"tb1100", tb1100_section(instruments.port())}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  choose(p->power_choice(), "50");
  choose(p->board_choice(), "TB1100_A_A");
  boxes_->answer_others(true);
  click(p->start_button());
  ASSERT_TRUE(pump_all_until([&] { return p->table()->shown_cell(2, 3) == "Testing"; }, 120s));

  ASSERT_TRUE(frame()->ProcessCommand(ids.ID_OMB_CFG));
  auto* pane = frame()->main_pane();
  ASSERT_TRUE(pump_all_until(
      [&] {
        auto* shown = pane->current_panel();
        return shown && shown == pane->cached_panel(ids.ID_OMB_CFG) && shown->IsShown();
      },
      120s));
  const auto rows = read_csv(work_folder() / "tb1100.csv");
  ASSERT_EQ(rows.size(), 5u) << "the run wrote its rows before the panel was left";
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>(4, "Failed"));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), std::vector<std::string>(4, "Stop button pressed"));
  EXPECT_EQ(csv_column(rows, "1 DUT input voltage"), std::vector<std::string>(4, "Passed"));
  EXPECT_FALSE(instruments.output_on());

  open_panel(ids.ID_TB1100);
  EXPECT_EQ(p->start_button()->GetLabel(), "Start");
  EXPECT_TRUE(p->start_button()->IsEnabled());
  EXPECT_TRUE(p->jig_initialised());
  EXPECT_TRUE(p->board_choice()->IsEnabled());
}

// Closing the program while TB1100 measures: the jig stops safely first
// (rows written, supply off), then the window goes.
TEST_F(JigPanels, ExitDuringARunStopsTheJigSafely) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb1100_board(instruments.psu_state()));
  write_settings(Json{{"tb1100", tb1100_section(instruments.port())}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  choose(p->power_choice(), "50");
  choose(p->board_choice(), "TB1100_A_A");
  boxes_->answer_others(true);
  click(p->start_button());
  ASSERT_TRUE(pump_all_until([&] { return p->table()->shown_cell(2, 3) == "Testing"; }, 120s));

  wxWeakRef<ombrix::MainFrame> window = frame();
  ASSERT_TRUE(frame()->ProcessCommand(ids.ID_EXIT));
  ASSERT_TRUE(pump_all_until([&] { return !window; }, 120s)) << "the window stayed";
  const auto rows = read_csv(work_folder() / "tb1100.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>(4, "Failed"));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), std::vector<std::string>(4, "Stop button pressed"));
  EXPECT_FALSE(instruments.output_on());
}

// TB2200 applies the limits of the variant chosen at each start: an LED
// supply of 28.5 V passes the default limits (27 to 30 V) and fails those of
// TB2200_WW (27.5 to 28.2 V), ending that run at the failing step.
TEST_F(JigPanels, Tb2200JudgesByTheChosenVariant) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb2200_board(instruments.psu_state()));
  write_settings(Json{{"tb2200", tb2200_section(instruments.port())}});
  open_panel(ids.ID_TB2200);
  auto* p = panel<ombrix::TB2200Panel>(ids.ID_TB2200);
  ASSERT_FALSE(p->config_error().has_value()) << *p->config_error();
  p->work_order_field()->SetValue("WO7");
  boxes_->answer_others(true);
  const auto csv = work_folder() / "WO7-tb2200.csv";

  click(p->start_button());
  wait_idle(p);
  EXPECT_TRUE(boxes_->saw("Error: Select PCB board."));
  EXPECT_FALSE(p->jig_initialised());

  for (const char* board : {"TB2200_RGBW", "TB2200_WW"}) {
    SCOPED_TRACE(board);
    const std::size_t rows_before = read_csv(csv).size();
    choose(p->board_choice(), board);
    click(p->start_button());
    ASSERT_TRUE(pump_all_until([&] { return read_csv(csv).size() == std::max<std::size_t>(rows_before, 1) + 1; },
                               120s));
    if (std::string(board) == "TB2200_WW") {
      settle(300ms);
      EXPECT_EQ(p->table()->shown_colour(1, 3), std::optional(ombrix::testjig::CellColour::red));
      EXPECT_TRUE(save_screenshot(frame(), artifacts_dir() / "gui_panels" / "tb2200_panel.png"));
    }
    click(p->start_button());
    wait_idle(p);
  }
  const auto rows = read_csv(csv);
  EXPECT_EQ(csv_column(rows, "Test Result"), (std::vector<std::string>{"Passed", "Failed"}));
  EXPECT_EQ(csv_column(rows, "Fail Reason"), (std::vector<std::string>{"", "2.3 measure_led_voltage failed"}));
  const auto volts = csv_column(rows, "2.3 measure_led_voltage");
  ASSERT_EQ(volts.size(), 2u);
  for (const auto& v : volts) EXPECT_NEAR(as_number(v), 28.5, 0.05);
  EXPECT_FALSE(instruments.output_on());
}

// TB3300 with a work order: the result file is named after it.
TEST_F(JigPanels, Tb3300WorkOrderNamesTheResultFile) {
  SimInstruments instruments;
  ASSERT_FALSE(instruments.port().empty());
  instruments.use(tb3300_board(instruments.psu_state()));
  write_settings(Json{{"tb3300", tb3300_section(instruments.port(), true, false)}});
  open_panel(ids.ID_TB3300);
  auto* p = panel<ombrix::TB3300Panel>(ids.ID_TB3300);
  ASSERT_FALSE(p->config_error().has_value()) << *p->config_error();
  ASSERT_NE(p->work_order_field(), nullptr);
  EXPECT_EQ(p->work_order_field()->GetValue(), "work order number");
  p->work_order_field()->SetValue("WO123");
  boxes_->answer_others(true);

  click(p->start_button());
  const auto csv = work_folder() / "WO123-tb3300.csv";
  ASSERT_TRUE(pump_all_until([&] { return read_csv(csv).size() == 2; }, 120s));
  EXPECT_FALSE(p->work_order_field()->IsEnabled());
  const auto rows = read_csv(csv);
  EXPECT_EQ(csv_column(rows, "Test Result"), std::vector<std::string>{"Passed"});
  const auto volts = csv_column(rows, "1.3 measure_22v_voltage");
  ASSERT_EQ(volts.size(), 1u);
  EXPECT_NEAR(as_number(volts[0]), 22.0, 0.05);
  settle(300ms);
  EXPECT_TRUE(save_screenshot(frame(), artifacts_dir() / "gui_panels" / "tb3300_panel.png"));
  click(p->start_button());
  wait_idle(p);
  EXPECT_TRUE(p->work_order_field()->IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(work_folder() / "tb3300.csv"));
}

// The supply not answering on its port: the set-up fails, the operator is
// told, and the panel is ready for the next start with the jig still not
// initialised.
TEST_F(JigPanels, SupplyNotFoundFailsTheSetUp) {
  SimInstruments instruments;
  instruments.use(tb1100_board(instruments.psu_state()));
  write_settings(Json{{"tb1100", tb1100_section("/dev/null-no-supply")}});
  open_panel(ids.ID_TB1100);
  auto* p = panel<ombrix::Tb1100Panel>(ids.ID_TB1100);
  choose(p->board_choice(), "TB1100_A_A");
  boxes_->answer_others(true);
  click(p->start_button());
  wait_idle(p, 120s);
  EXPECT_TRUE(boxes_->saw("Error: Test jig init failed."));
  EXPECT_FALSE(boxes_->saw(std::string("question : ") + kLoadBoard));
  EXPECT_FALSE(p->jig_initialised());
  EXPECT_FALSE(std::filesystem::exists(work_folder() / "tb1100.csv"));
}

}  // namespace
}  // namespace gui_testjig
