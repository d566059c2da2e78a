// The Device Toolkit panel in the real main window under Xvfb, against
// ombrix-sim with 32 fixtures of random UIDs: discovery fills the table, the
// user sorts and filters it, edits cells in the grid's own editor and saves;
// every write is checked on the fixtures over RDM. Export is read back by
// xlsx2csv; an edited workbook is imported and saved to the fixtures.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <filesystem>

#include <fmt/format.h>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include "OmbrixLib/app_utility.hpp"
#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "platform/process.hpp"
#include "tests/support/box_recorder.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/support/wx_suite.hpp"
#include "component_library/functionality/dev_disc_selections.hpp"
#include "ui/application/fixture_toolkit.hpp"
#include "ui/main/main_frame.hpp"
#include "ui/main/main_pane.hpp"
#include "ui/main/menu_items.hpp"

using namespace ombrix;
using ombrix::test::wx::pump;
using ombrix::test::wx::pump_until;
namespace fs = std::filesystem;
using H = DeviceTableHeaderName;

namespace {

constexpr auto LONG = std::chrono::seconds(60);

// ombrix-sim declared as an interface through a link in the suite's home
// folder and selected in the backend; no interface again at the end.
class SimLine {
 public:
  explicit SimLine(std::vector<std::string> args) {
    static const fs::path link = fs::path(std::getenv("HOME")) / "widget";
    args.insert(args.end(), {"--widget", "mk2", "--link", link.string()});
    sim_ = std::make_unique<test::SimProcess>(args);
    if (sim_->port.empty()) return;
    ::setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|SIM0001|" + link.string()).c_str(), 1);
    auto& backend = OmbrixBackend::instance();
    backend.refresh_network_list(true, false, false, false);
    for (std::size_t i = 0; i < backend.network_list().size(); ++i) {
      auto& n = backend.network_list()[i].network;
      if (n && n->get_com_port() == link.string()) {
        run_until_complete(backend.do_set_nwk(static_cast<int>(i)));
        ok_ = backend.network() && backend.network()->get_com_port() == link.string();
      }
    }
  }
  ~SimLine() {
    ::unsetenv("OMBRIX_PORTS");
    auto& backend = OmbrixBackend::instance();
    backend.update_network_list(false, false, false, false);
    run_until_complete(backend.do_set_nwk(0));
  }
  bool ok() const { return ok_; }
  const std::vector<std::string>& uids() const { return sim_->uids; }

 private:
  std::unique_ptr<test::SimProcess> sim_;
  bool ok_ = false;
};

using Presenter = test::BoxRecorder;

void click(wxWindow* w) { test::wx::send_command(w, wxEVT_BUTTON); }

void click_label(wxGrid* g, int col) {
  wxGridEvent e(g->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, g, -1, col);
  g->GetEventHandler()->ProcessEvent(e);
}

// Types `text` into a cell through the grid's own editor, as a user does.
void edit_cell(wxGrid* g, int row, int col, const std::string& text) {
  g->SetGridCursor(row, col);
  g->EnableCellEditControl();
  auto* editor = g->GetCellEditor(row, col);
  auto* field = dynamic_cast<wxTextCtrl*>(editor->GetControl());
  editor->DecRef();
  ASSERT_NE(field, nullptr);
  field->SetValue(wxString::FromUTF8(text));
  g->DisableCellEditControl();  // commits and reports the change
}

// What a fixture holds now, read over RDM by a Device of its own.
struct Held {
  int address = -1;
  std::string label;
  int personality = -1;
  int response = -1;
  std::optional<bool> identify;
};

Bytes uid_bytes(const std::string& uid) {
  Bytes u;
  for (std::size_t i = 0; i < 12; i += 2) u.push_back(static_cast<uint8_t>(std::stoi(uid.substr(i, 2), nullptr, 16)));
  return u;
}

// Runs `fn` with a Device of its own for the fixture, off the GUI thread,
// while the GUI goes on.
template <class Fn>
auto on_fixture(const std::string& uid, Fn fn) {
  auto nwk = OmbrixBackend::instance().network();
  auto fut = std::async(std::launch::async, [&] {
    Device d(uid_bytes(uid), &nwk->interface());
    return fn(d);
  });
  pump_until([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, LONG);
  return fut.get();
}

Held read_fixture(const std::string& uid) {
  return on_fixture(uid, [](Device& d) {
    Held h;
    if (d.get_basic_info()) {
      h.address = d.get_attribute(DeviceAttr::START_ADDR).get<int>();
      h.personality = d.get_attribute(DeviceAttr::CURRENT_PERSONALITY).get<int>();
    }
    h.label = d.get_device_label(true);
    h.response = d.get_output_response_time().value_or(-1);
    h.identify = d.get_identify();
    return h;
  });
}

// The tooltip the grid shows with the pointer over a cell.
std::string hover(wxGrid* g, int row, int col) {
  g->MakeCellVisible(row, col);
  wxRect r = g->CellToRect(row, col);
  wxPoint at = g->CalcScrolledPosition(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
  wxMouseEvent e(wxEVT_MOTION);
  e.SetPosition(at);
  e.SetEventObject(g->GetGridWindow());
  g->GetGridWindow()->GetEventHandler()->ProcessEvent(e);
  return g->GetGridWindow()->GetToolTipText().utf8_string();
}

// The space bar on a cell, as the keyboard gives it to the grid: the key
// down, then (when nothing took that) its character.
void press_space(wxGrid* g, int row, int col) {
  g->SetGridCursor(row, col);
  for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR}) {
    wxKeyEvent e(type);
    e.m_keyCode = WXK_SPACE;
    e.m_uniChar = ' ';
    e.SetEventObject(g);
    if (g->GetEventHandler()->ProcessEvent(e) && type == wxEVT_KEY_DOWN) break;
  }
}

// Opens the grid's editor on a cell and types without committing.
void start_typing(wxGrid* g, int row, int col, const std::string& text) {
  g->SetGridCursor(row, col);
  g->EnableCellEditControl();
  auto* editor = g->GetCellEditor(row, col);
  auto* field = dynamic_cast<wxTextCtrl*>(editor->GetControl());
  editor->DecRef();
  ASSERT_NE(field, nullptr);
  field->SetValue(wxString::FromUTF8(text));
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { start({"--fixtures", "32", "--random-uids", "--seed", "4242", "--timing", "instant"}); }
  void start(std::vector<std::string> sim_args) {
    if (line) return;
    AppConfig::set_build(BuildType::ENGINEERING);
    line = std::make_unique<SimLine>(std::move(sim_args));
    ASSERT_TRUE(line->ok());
    frame = new MainFrame("OmbrixTool - Device Toolkit under test", BuildType::ENGINEERING, false);
    set_dlg_presenter(presenter);
    frame->SetSize(0, 0, 1289, 960);
    frame->Show();
    pump();
    const int id = MENU_ITEM_INFO::get().ID_APP_FIXTOOLS;
    ASSERT_TRUE(frame->ProcessCommand(id));
    ASSERT_TRUE(pump_until([&] {
      panel = dynamic_cast<FixtureToolKitPane*>(frame->main_pane()->cached_panel(id));
      return panel && frame->main_pane()->current_panel() == panel && panel->IsShown();
    }));
    table = &panel->detail_table().table();
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    pump();
    set_dlg_presenter(nullptr);
    line.reset();
  }

  // Discovery through the panel's button, until every row is read.
  void discover(std::size_t n) {
    auto& tools = panel->detail_table().basic_tool_ctrl();
    click(tools.discovery_button());
    ASSERT_TRUE(pump_until(
        [&] {
          return tools.discovery_button()->GetLabel() == "Discovery" && table->rows() == static_cast<int>(n) &&
                 !table->cell(static_cast<int>(n) - 1, H::FIRMWARE).empty() && !panel->working();
        },
        LONG));
    EXPECT_EQ(tools.count_label()->GetLabel(), "Discovered: " + std::to_string(n));
  }

  // Update from Luminaire, until every row is read again and shown.
  void refresh() {
    click(panel->detail_table().basic_tool_ctrl().update_button());
    ASSERT_TRUE(pump_until([&] { return !panel->working(); }, LONG));
    pump();
  }

  // Save to Luminaire, until the panel's worker is done and shown.
  void save() {
    click(panel->detail_table().basic_tool_ctrl().save_button());
    ASSERT_TRUE(pump_until([&] { return !panel->working(); }, LONG));
    pump();
  }

  std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
  std::unique_ptr<SimLine> line;
  wxWeakRef<MainFrame> frame;
  FixtureToolKitPane* panel = nullptr;
  LuminareTable* table = nullptr;
};

bool grab(const wxRect& area, const fs::path& out) {
  auto crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
              std::to_string(area.y);
  auto r = platform::run_process({"import", "-window", "root", "-crop", crop, "+repage", out.string()},
                                 {.timeout = std::chrono::seconds(30)});
  return r.exit_code == 0 && fs::exists(out);
}

}  // namespace

// Discover 32, sort and filter, edit 3 addresses and 2 labels in the grid,
// save: the fixtures hold the new values and the cells turn green. Export
// gives xlsx2csv the table's cells; an edited workbook imported and saved
// reaches the fixtures, its refused rows reported and left alone.
TEST_F(ToolkitTest, DiscoverEditSaveExportImport) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  std::set<std::string> shown;
  for (int r = 0; r < 32; ++r) shown.insert(table->cell(r, H::UID));
  EXPECT_EQ(shown, std::set<std::string>(line->uids().begin(), line->uids().end()));
  EXPECT_EQ(table->cell_state(0, H::UID), CellState::NON_EDITABLE);
  EXPECT_EQ(table->cell_state(0, H::DMX_ADDR), CellState::DEFAULT);

  // Sorting: the first click on a label sorts descending, the next ascending.
  wxGrid* g = table->grid();
  const int addr_col = table->col_index(H::DMX_ADDR);
  click_label(g, addr_col);
  auto addr = [&](int r) { return std::stoi(table->cell(r, H::DMX_ADDR)); };
  for (int r = 1; r < 32; ++r) EXPECT_GE(addr(r - 1), addr(r));
  EXPECT_TRUE(g->GetColLabelValue(addr_col).utf8_string().ends_with("\xe2\x86\x91"));
  click_label(g, table->col_index(H::UID));
  for (int r = 1; r < 32; ++r) EXPECT_LE(table->cell(r - 1, H::UID), table->cell(r, H::UID));

  // Filtering: the Firmware column goes, and with it from the export.
  auto& filter = panel->detail_table().filter_popup();
  for (auto* b : filter.boxes())
    if (b->GetLabel() == "Firmware") b->SetValue(false);
  click(filter.save_button());
  EXPECT_EQ(g->GetColSize(table->col_index(H::FIRMWARE)), 0);
  EXPECT_GT(g->GetColSize(table->col_index(H::LABEL)), 0);

  // Edits in the grid: rows 2, 5, 9 get addresses, rows 3 and 7 labels.
  const std::map<int, std::string> addresses{{2, "301"}, {5, "321"}, {9, "341"}};
  const std::map<int, std::string> labels{{3, "Truss left"}, {7, "Truss right"}};
  std::map<std::string, std::string> uid_addr, uid_label;
  for (auto& [r, a] : addresses) {
    ASSERT_NO_FATAL_FAILURE(edit_cell(g, r, addr_col, a));
    uid_addr[table->cell(r, H::UID)] = a;
    EXPECT_EQ(table->cell_state(r, H::DMX_ADDR), CellState::CHANGED);
  }
  for (auto& [r, l] : labels) {
    ASSERT_NO_FATAL_FAILURE(edit_cell(g, r, table->col_index(H::LABEL), l));
    uid_label[table->cell(r, H::UID)] = l;
  }
  // Sorting after editing keeps each edit with its fixture.
  click_label(g, addr_col);
  ASSERT_NO_FATAL_FAILURE(save());
  for (auto& [uid, a] : uid_addr) {
    int r = table->row_of_uid(uid);
    EXPECT_EQ(table->cell_state(r, H::DMX_ADDR), CellState::SAVED_SUCCESS) << uid;
    EXPECT_EQ(read_fixture(uid).address, std::stoi(a)) << uid;
  }
  for (auto& [uid, l] : uid_label) {
    EXPECT_EQ(table->cell_state(table->row_of_uid(uid), H::LABEL), CellState::SAVED_SUCCESS) << uid;
    EXPECT_EQ(read_fixture(uid).label, l) << uid;
  }

  // Export: the Save-as box offers the time-stamped name; xlsx2csv sees
  // what the grid shows, without the filtered column.
  auto export_dir = test::wx::make_temp_dir("gui_table_export");
  std::string offered;
  panel->detail_table().utils_tool().set_dialog_runner([&](wxFileDialog& d) {
    offered = d.GetFilename().utf8_string();
    return (export_dir / offered).string();
  });
  click(panel->detail_table().utils_tool().export_button());
  EXPECT_TRUE(offered.starts_with("devices detail - ") && offered.ends_with(".xlsx")) << offered;
  fs::path exported = export_dir / offered;
  std::string box = presenter->boxes().back();
  ASSERT_EQ(box, "Success: Data exported to " + exported.string());
  auto csv = platform::run_process({"xlsx2csv", exported.string()});
  fs::remove_all(export_dir);
  ASSERT_EQ(csv.exit_code, 0);
  std::istringstream lines(csv.output);
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "UID,Model ID,Label,DMX Addr,Personality,Response,Footprint");
  std::string row_text;
  for (int r = 0; std::getline(lines, row_text); ++r) {
    std::string want;
    for (const char* c : {"UID", "Model ID", "Label", "DMX Addr", "Personality", "Response", "Footprint"})
      want += (want.empty() ? "" : ",") + table->cell(r, c);
    EXPECT_EQ(row_text, want) << r;
    ASSERT_LT(r, 32);
  }

  // Import: two new addresses, one new label, a UID not on the line and an
  // address out of range.
  auto dir = test::wx::make_temp_dir("gui_table");
  fs::path edited = dir / "edited.xlsx";
  const auto& u = line->uids();
  write_table_file(edited, {"UID", "DMX Addr", "Label"},
                   {{{"UID", u[20]}, {"DMX Addr", "401"}, {"Label", ""}},
                    {{"UID", u[21]}, {"DMX Addr", "421"}, {"Label", "Pit"}},
                    {{"UID", "7a70deadbeef"}, {"DMX Addr", "5"}, {"Label", ""}},
                    {{"UID", u[22]}, {"DMX Addr", "999"}, {"Label", ""}}});
  panel->detail_table().utils_tool().set_dialog_runner([&](wxFileDialog&) { return edited.string(); });
  panel->detail_table().set_report_runner([&](ReportWindow& w) {
    box = w.text();
    return wxID_OK;
  });
  click(panel->detail_table().utils_tool().import_button());
  EXPECT_NE(box.find("Refused sheet row 4 (7a70deadbeef): no fixture with this UID is on the line"), std::string::npos) << box;
  // The reason is the fixture's own: its footprint narrows the addresses.
  auto refused999 = table->row_data_of(u[22])->value_problem(H::DMX_ADDR, Json("999"));
  ASSERT_TRUE(refused999);
  EXPECT_NE(box.find("Refused sheet row 5 (" + u[22] + "): " + *refused999), std::string::npos) << box;
  EXPECT_EQ(table->cell(table->row_of_uid(u[20]), H::DMX_ADDR), "401");
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[21]), H::LABEL), CellState::CHANGED);
  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(read_fixture(u[20]).address, 401);
  EXPECT_EQ(read_fixture(u[21]).address, 421);
  EXPECT_EQ(read_fixture(u[21]).label, "Pit");
  EXPECT_NE(read_fixture(u[22]).address, 999);
  fs::remove_all(dir);

  // The picture of the panel with its filled table.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end) pump();
  const auto out_dir = fs::path(OMBRIX_BINARY_DIR) / "artifacts";
  fs::create_directories(out_dir);
  const auto out = out_dir / "fixture_toolkit_panel.png";
  std::error_code ec;
  fs::remove(out, ec);
  if (grab(frame->GetScreenRect(), out)) std::cout << "[ note ] screenshot: " << out.string() << "\n";
}

// A line whose second fixture stops answering after one SET.
class ToolkitFaultTest : public ToolkitTest {
 protected:
  void SetUp() override {
    start({"--fixtures", "4", "--random-uids", "--seed", "77", "--timing", "instant", "--quit-fixture", "2",
           "--quit-after-sets", "1"});
  }
};

// A fixture that stops answering during a save: its row shows the failure
// (the label it took green, the address it never took light red), the other
// fixtures are written; saving again leaves the written cells as they are
// and tries the failed one again.
TEST_F(ToolkitFaultTest, FixtureStopsAnsweringDuringSave) {
  ASSERT_NO_FATAL_FAILURE(discover(4));
  const auto& u = line->uids();
  wxGrid* g = table->grid();
  const int addr_col = table->col_index(H::DMX_ADDR);
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, table->row_of_uid(u[1]), table->col_index(H::LABEL), "Gone soon"));
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, table->row_of_uid(u[1]), addr_col, "200"));
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, table->row_of_uid(u[0]), addr_col, "100"));
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, table->row_of_uid(u[2]), addr_col, "300"));
  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[1]), H::LABEL), CellState::SAVED_SUCCESS);
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[1]), H::DMX_ADDR), CellState::CHANGED);
  EXPECT_EQ(cell_state_color(CellState::CHANGED), cell_state_color(CellState::SAVED_FAILED));
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[0]), H::DMX_ADDR), CellState::SAVED_SUCCESS);
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[2]), H::DMX_ADDR), CellState::SAVED_SUCCESS);
  EXPECT_EQ(read_fixture(u[0]).address, 100);
  EXPECT_EQ(read_fixture(u[2]).address, 300);
  EXPECT_EQ(read_fixture(u[1]).address, -1);  // silent now

  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(table->cell(table->row_of_uid(u[1]), H::DMX_ADDR), "200");
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[1]), H::DMX_ADDR), CellState::CHANGED);
  EXPECT_EQ(table->cell_state(table->row_of_uid(u[0]), H::DMX_ADDR), CellState::SAVED_SUCCESS);
}

// Right-click on a Personality cell lists the fixture's personalities with
// the current one green; a double-click chooses one, which goes into the
// cell as an edit; saving it shows the fixture's new footprint in green.
TEST_F(ToolkitFaultTest, PersonalityFromTheList) {
  ASSERT_NO_FATAL_FAILURE(discover(4));
  const int row = table->row_of_uid(line->uids()[0]);
  const std::string footprint = table->cell(row, H::FOOTPRINT);
  auto* popup = table->personality_popup();
  ASSERT_NE(popup, nullptr);
  // The double-click comes while the list is shown.
  wxTheApp->CallAfter([popup] { popup->choose_row(2); });
  wxGridEvent e(table->grid()->GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, table->grid(), row,
                table->col_index(H::PERSONALITY));
  table->grid()->GetEventHandler()->ProcessEvent(e);
  EXPECT_EQ(popup->GetTitle().utf8_string(),
            fmt::format("#{}. {} : Personality Details", row + 1, wxString(line->uids()[0]).Upper().utf8_string()));
  ASSERT_EQ(popup->detail_grid()->GetNumberRows(), 3);
  EXPECT_EQ(popup->selected_personality(), 3);
  EXPECT_EQ(table->cell(row, H::PERSONALITY), "3");
  EXPECT_EQ(table->cell_state(row, H::PERSONALITY), CellState::CHANGED);

  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(table->cell_state(row, H::PERSONALITY), CellState::SAVED_SUCCESS);
  EXPECT_NE(table->cell(row, H::FOOTPRINT), footprint);
  EXPECT_EQ(table->cell_state(row, H::FOOTPRINT), CellState::SAVED_SUCCESS);

  // The list marks the current personality, and nothing for a cell that is no number.
  popup->update_details({"a", "b", "c"}, "2");
  EXPECT_EQ(popup->selected_personality(), 2);
  EXPECT_EQ(popup->detail_grid()->GetCellBackgroundColour(1, 0), wxColour(0, 255, 0));
  popup->update_details({"a", "b", "c"}, "None");
  EXPECT_EQ(popup->selected_personality(), -1);
  EXPECT_NE(popup->detail_grid()->GetCellBackgroundColour(1, 0), wxColour(0, 255, 0));
}

// The discovery drop-down after a discovery of three fixtures: one entry
// each and "All Devices", chosen; choosing an entry or "Refresh" calls the
// host; a second set_ready with the same list keeps the user's choice.
TEST(DeviceDiscSelectionTest, ThreeFixtures) {
  SimLine line({"--fixtures", "3", "--timing", "instant"});
  ASSERT_TRUE(line.ok());
  auto presenter = std::make_shared<Presenter>();
  set_dlg_presenter(presenter);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Device discovery", wxDefaultPosition, wxSize(900, 200));
  auto sel = std::make_unique<DeviceDiscSelection>(frame);
  int selections = 0;
  sel->initialise([&] { sel->perform_discovery(); }, [&] { ++selections; });
  frame->SetSizer(sel->component());
  frame->Show();
  pump();
  click(sel->discovery_button());
  ASSERT_TRUE(pump_until(
      [&] { return sel->dropdown()->GetCount() == 4 && sel->discovery_button()->GetLabel() == "Discovery"; }, LONG));
  EXPECT_EQ(sel->dropdown()->GetStringSelection(), "All Devices");
  EXPECT_EQ(sel->get_selection().size(), 3u);
  const std::string first = sel->dropdown()->GetString(0).utf8_string();
  EXPECT_TRUE(first.ends_with(" (Linear 1200 RGBW)")) << first;

  sel->dropdown()->SetSelection(1);
  test::wx::send_command(sel->dropdown(), wxEVT_CHOICE);
  EXPECT_EQ(selections, 1);
  ASSERT_EQ(sel->get_selection().size(), 1u);
  EXPECT_TRUE(sel->dropdown()->GetString(1).utf8_string().starts_with(sel->get_selection()[0]->get_uid_str()));
  sel->set_ready();
  pump();
  EXPECT_EQ(sel->dropdown()->GetSelection(), 1);
  click(sel->refresh_button());
  EXPECT_EQ(selections, 2);
  sel.reset();
  frame->Destroy();
  pump();
  set_dlg_presenter(nullptr);
}

// "Address in Order" with first address 1 and no increment fills the DMX
// Addr cells with 1, 1 + the first footprint, ... in table order as edits;
// saving writes them to the fixtures and the cells turn green.
TEST_F(ToolkitTest, AddressAssistantFillsConsecutiveAddresses) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  auto& addr = panel->addr_assistant();
  auto* box = panel->addr_assistant_box();
  box->SetValue(true);
  test::wx::send_command(box, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(addr.box()->IsShown());
  // "^" moves the current row up: the second fixture becomes the first.
  const std::string second = table->cell(1, H::UID);
  table->grid()->SetGridCursor(1, 1);
  click(addr.arrangement().up_button());
  EXPECT_EQ(table->cell(0, H::UID), second);

  addr.fixture_ctrl().first_field()->ChangeValue("1");
  click(addr.fixture_ctrl().address_button());
  ASSERT_TRUE(pump_until(
      [&] {
        return addr.fixture_ctrl().address_button()->GetLabel() == "Address in Order" &&
               table->cell(0, H::DMX_ADDR) == "1" &&
               table->cell(1, H::DMX_ADDR) == std::to_string(1 + std::stoi(table->cell(0, H::FOOTPRINT)));
      },
      LONG))
      << table->cell(1, H::DMX_ADDR);
  int expected = 1;
  std::map<std::string, int> planned;
  for (int r = 0; r < table->rows(); ++r) {
    EXPECT_EQ(table->cell(r, H::DMX_ADDR), std::to_string(expected)) << r;
    planned[table->cell(r, H::UID)] = expected;
    expected += std::stoi(table->cell(r, H::FOOTPRINT));
  }
  EXPECT_EQ(table->cell_state(1, H::DMX_ADDR), CellState::CHANGED);
  ASSERT_NO_FATAL_FAILURE(save());
  for (int r = 0; r < table->rows(); ++r) EXPECT_NE(table->cell_state(r, H::DMX_ADDR), CellState::CHANGED) << r;
  for (const std::string& uid : {second, table->cell(5, H::UID), table->cell(31, H::UID)})
    EXPECT_EQ(read_fixture(uid).address, planned[uid]) << uid;
}

// Values beyond what a fixture takes, typed into the grid's editor: each
// cell turns light red with the fixture's reason as its tooltip, Save sends
// none of them (and says so) but still writes the row's other edits.
TEST_F(ToolkitTest, OutOfRangeValuesStayOffTheLine) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  wxGrid* g = table->grid();
  struct Case {
    int row;
    std::string_view col;
    std::string text;
  };
  const std::vector<Case> cases{{0, H::PERSONALITY, "257"}, {1, H::DMX_ADDR, "65537"}, {2, H::RESPONSE_TIME, "256"},
                                {3, H::DMX_ADDR, "0"}, {4, H::PERSONALITY, "4"}};
  std::map<std::string, Held> before;
  for (const auto& c : cases) before[table->cell(c.row, H::UID)] = read_fixture(table->cell(c.row, H::UID));
  const std::string labelled = table->cell(0, H::UID);
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, 0, table->col_index(H::LABEL), "Kept apart"));
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(edit_cell(g, c.row, table->col_index(c.col), c.text));
    auto data = table->row_data_of(table->cell(c.row, H::UID));
    ASSERT_TRUE(data);
    auto reason = data->value_problem(c.col, Json(c.text));
    ASSERT_TRUE(reason) << c.text;
    EXPECT_EQ(table->cell_state(c.row, c.col), CellState::SAVED_FAILED) << c.text;
    EXPECT_EQ(hover(g, c.row, table->col_index(c.col)), *reason) << c.text;
  }
  EXPECT_EQ(hover(g, 5, table->col_index(H::DMX_ADDR)), "");
  presenter->forget();
  ASSERT_NO_FATAL_FAILURE(save());
  std::string told;
  for (const auto& b : presenter->boxes()) told += b + "\n";
  for (const auto& c : cases) {
    const std::string uid = table->cell(c.row, H::UID);
    Held now = read_fixture(uid);
    EXPECT_EQ(now.address, before[uid].address) << c.text;
    EXPECT_EQ(now.personality, before[uid].personality) << c.text;
    EXPECT_EQ(now.response, before[uid].response) << c.text;
    EXPECT_NE(told.find(uid + ": " + table->cell_tip(c.row, table->col_index(c.col))), std::string::npos) << told;
    EXPECT_EQ(table->cell(c.row, c.col), c.text) << "the refused text stays for the user to mend";
  }
  EXPECT_EQ(read_fixture(labelled).label, "Kept apart");
  EXPECT_EQ(table->cell_state(table->row_of_uid(labelled), H::LABEL), CellState::SAVED_SUCCESS);
}

// A refresh after the user sorted: every fixture's values land in its own
// row, the sort stays, and the editor open at the time gives its text to
// its own fixture, which Save then writes there and nowhere else.
TEST_F(ToolkitTest, RefreshMatchesRowsByUid) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  const auto& u = line->uids();
  // Two fixtures get new addresses behind the table's back.
  ASSERT_TRUE(on_fixture(u[3], [](Device& d) { return d.set_start_address(400); }));
  ASSERT_TRUE(on_fixture(u[4], [](Device& d) { return d.set_start_address(2); }));
  wxGrid* g = table->grid();
  click_label(g, table->col_index(H::DMX_ADDR));  // descending
  const int typed_row = 5;
  const std::string typed_uid = table->cell(typed_row, H::UID);
  ASSERT_NO_FATAL_FAILURE(start_typing(g, typed_row, table->col_index(H::LABEL), "Typed meanwhile"));
  ASSERT_NO_FATAL_FAILURE(refresh());
  if (g->IsCellEditControlEnabled()) g->DisableCellEditControl();  // the user's Enter

  ASSERT_EQ(table->rows(), 32);
  auto addr = [&](int r) { return std::stoi(table->cell(r, H::DMX_ADDR)); };
  for (int r = 1; r < 32; ++r) EXPECT_GE(addr(r - 1), addr(r)) << r;
  EXPECT_EQ(table->cell(table->row_of_uid(u[3]), H::DMX_ADDR), "400");
  EXPECT_EQ(table->cell(table->row_of_uid(u[4]), H::DMX_ADDR), "2");
  for (int r = 0; r < 32; ++r) {
    const std::string uid = table->cell(r, H::UID);
    Held held = read_fixture(uid);
    EXPECT_EQ(addr(r), held.address) << uid;
    if (uid != typed_uid) EXPECT_EQ(table->cell(r, H::LABEL), held.label) << uid;
  }
  EXPECT_EQ(table->cell(table->row_of_uid(typed_uid), H::LABEL), "Typed meanwhile");
  ASSERT_NO_FATAL_FAILURE(save());
  for (const auto& uid : u) {
    if (uid == typed_uid) EXPECT_EQ(read_fixture(uid).label, "Typed meanwhile");
    else EXPECT_NE(read_fixture(uid).label, "Typed meanwhile") << uid;
  }
}

// While a discovery rebuilds the device list, nothing that reads it can be
// used: Update, Save and the ID header. The space bar ticks a row as a
// click does, identify following it; the header clearing every tick turns
// identify off on the fixtures, and later ticks no longer identify.
TEST_F(ToolkitTest, TicksIdentifyAndDiscoveryLocks) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  auto& tools = panel->detail_table().basic_tool_ctrl();
  wxGrid* g = table->grid();
  const int id_col = table->col_index(H::ID);

  click(tools.discovery_button());
  EXPECT_FALSE(tools.update_button()->IsEnabled());
  EXPECT_FALSE(tools.save_button()->IsEnabled());
  click_label(g, id_col);
  for (int r = 0; r < table->rows(); ++r) EXPECT_FALSE(table->ticked(r)) << r;
  ASSERT_TRUE(pump_until([&] { return tools.discovery_button()->GetLabel() == "Discovery" && !panel->working() &&
                                      table->rows() == 32; }, LONG));
  EXPECT_TRUE(tools.update_button()->IsEnabled());

  tools.identify_box()->SetValue(true);
  test::wx::send_command(tools.identify_box(), wxEVT_CHECKBOX, 1);
  const std::string spaced = table->cell(2, H::UID);
  press_space(g, 2, id_col);
  EXPECT_TRUE(table->ticked(2));
  ASSERT_TRUE(pump_until([&] { return !panel->working(); }, LONG));
  EXPECT_EQ(read_fixture(spaced).identify, std::optional<bool>(true));

  click_label(g, id_col);  // ticks every row
  click_label(g, id_col);  // clears them
  for (int r = 0; r < table->rows(); ++r) EXPECT_FALSE(table->ticked(r)) << r;
  EXPECT_FALSE(tools.identify_checked());
  ASSERT_TRUE(pump_until([&] { return !panel->working(); }, LONG));
  EXPECT_EQ(read_fixture(spaced).identify, std::optional<bool>(false));
  const std::string clicked = table->cell(4, H::UID);
  wxGridEvent e(g->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, g, 4, id_col);
  g->GetEventHandler()->ProcessEvent(e);
  EXPECT_TRUE(table->ticked(4));
  ASSERT_TRUE(pump_until([&] { return !panel->working(); }, LONG));
  EXPECT_EQ(read_fixture(clicked).identify, std::optional<bool>(false));
}

// Fixtures found in another panel: opening the toolkit shows them, counts
// them, and the assistants work on them without a discovery here.
TEST_F(ToolkitTest, FixturesFoundElsewhereOpenTheAssistants) {
  auto& tools = panel->detail_table().basic_tool_ctrl();
  EXPECT_FALSE(panel->addr_assistant().enabled());
  const auto& menu = MENU_ITEM_INFO::get();
  ASSERT_TRUE(frame->ProcessCommand(menu.ID_APP_FIXLIST));
  // The list panel reads the device list as it opens; the discovery comes
  // once that is done, as a user's would.
  ASSERT_TRUE(pump_until([&] {
    auto* other = frame->main_pane()->current_panel();
    return other && other != panel && !other->line().busy();
  }, LONG));
  auto found = std::async(std::launch::async, [] { return OmbrixBackend::instance().network()->perform_discovery(); });
  ASSERT_TRUE(pump_until([&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, LONG));
  ASSERT_EQ(found.get(), 32);
  ASSERT_TRUE(frame->ProcessCommand(menu.ID_APP_FIXTOOLS));
  ASSERT_TRUE(pump_until([&] {
    return frame->main_pane()->current_panel() == panel && !panel->working() && table->rows() == 32 &&
           !table->cell(31, H::FIRMWARE).empty();
  }, LONG));
  pump();
  EXPECT_EQ(tools.count_label()->GetLabel(), "Discovered: 32");
  EXPECT_TRUE(panel->addr_assistant().enabled());
  EXPECT_TRUE(panel->dmx_assistant().enabled());
}

// The import's report is what Save then writes: an edit already in a
// ticked row is listed with the imported changes, and an imported change to
// a row left unticked (while others are ticked) is said to wait. Save
// writes exactly the listed values.
TEST_F(ToolkitTest, ImportReportListsWhatSaveWrites) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  const auto& u = line->uids();
  wxGrid* g = table->grid();
  const int id_col = table->col_index(H::ID);
  auto tick = [&](const std::string& uid) {
    wxGridEvent e(g->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, g, table->row_of_uid(uid), id_col);
    g->GetEventHandler()->ProcessEvent(e);
  };
  tick(u[6]);
  tick(u[7]);
  const std::string was6 = table->cell(table->row_of_uid(u[6]), H::DMX_ADDR);
  ASSERT_NO_FATAL_FAILURE(edit_cell(g, table->row_of_uid(u[6]), table->col_index(H::DMX_ADDR), "77"));
  const std::string was7 = table->cell(table->row_of_uid(u[7]), H::DMX_ADDR);
  const int held8 = read_fixture(u[8]).address;

  auto dir = test::wx::make_temp_dir("gui_table");
  fs::path edited = dir / "ticks.xlsx";
  // UIDs as people type them: upper case with a colon, blanks around.
  auto typed_uid = [](std::string uid) {
    for (auto& ch : uid) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return " " + uid.substr(0, 4) + ":" + uid.substr(4) + " ";
  };
  write_table_file(edited, {"UID", "DMX Addr"},
                   {{{"UID", typed_uid(u[7])}, {"DMX Addr", "88"}}, {{"UID", typed_uid(u[8])}, {"DMX Addr", "99"}}});
  panel->detail_table().utils_tool().set_dialog_runner([&](wxFileDialog&) { return edited.string(); });
  std::string box;
  panel->detail_table().set_report_runner([&](ReportWindow& w) {
    // The text can be selected and copied, so it is no disabled control.
    EXPECT_TRUE(w.text_ctrl()->IsEnabled());
    EXPECT_FALSE(w.text_ctrl()->IsEditable());
    box = w.text();
    return wxID_OK;
  });
  click(panel->detail_table().utils_tool().import_button());
  ASSERT_FALSE(box.empty());
  EXPECT_NE(box.find("Sheet row 2 (" + u[7] + "): DMX Addr " + was7 + " -> 88"), std::string::npos) << box;
  EXPECT_NE(box.find("Sheet row 3 (" + u[8] + "): its table row is not ticked, so Save leaves it until it is"),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("(" + u[6] + "), edited before, also saved: DMX Addr " + was6 + " -> 77"), std::string::npos)
      << box;
  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(read_fixture(u[6]).address, 77);
  EXPECT_EQ(read_fixture(u[7]).address, 88);
  EXPECT_EQ(read_fixture(u[8]).address, held8);
  fs::remove_all(dir);
}

// A technician's shortcuts: a column and a block pasted from a spreadsheet
// (Ctrl+V) become edits, range-checked as typed ones; "Discard edits" puts
// the values last read back into the selected rows without the line; DMX
// slots shared by two fixtures are marked on both. Save writes what is left.
TEST_F(ToolkitTest, PasteDiscardAndOverlaps) {
  ASSERT_NO_FATAL_FAILURE(discover(32));
  wxGrid* g = table->grid();
  const int addr_col = table->col_index(H::DMX_ADDR);
  std::vector<std::string> uid;
  for (int r = 0; r < 5; ++r) uid.push_back(table->cell(r, H::UID));
  std::vector<Held> before;
  for (const auto& u : uid) before.push_back(read_fixture(u));
  auto paste = [&](const std::string& text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = 'V';
    e.m_controlDown = true;
    e.SetEventObject(g);
    g->GetEventHandler()->ProcessEvent(e);
  };
  // A column of addresses over the selected cells of rows 0-2, the last one
  // out of range.
  g->SetGridCursor(0, addr_col);
  g->SelectBlock(0, addr_col, 2, addr_col);
  ASSERT_NO_FATAL_FAILURE(paste("101\r\n131\r\n70000\r\n"));
  EXPECT_EQ(table->cell(0, H::DMX_ADDR), "101");
  EXPECT_EQ(table->cell(1, H::DMX_ADDR), "131");
  EXPECT_EQ(table->cell_state(0, H::DMX_ADDR), CellState::CHANGED);
  EXPECT_EQ(table->cell_state(2, H::DMX_ADDR), CellState::SAVED_FAILED);
  EXPECT_NE(table->cell_tip(2, addr_col).find("70000"), std::string::npos);
  // A block of label and address for rows 3-4, from the label's column.
  g->ClearSelection();
  g->SetGridCursor(3, table->col_index(H::LABEL));
  ASSERT_NO_FATAL_FAILURE(paste("Pasted 3\t101\nPasted 4\t400\n"));
  EXPECT_EQ(table->cell(3, H::LABEL), "Pasted 3");
  EXPECT_EQ(table->cell(4, H::DMX_ADDR), "400");
  // Row 1 thought better of.
  g->SelectRow(1);
  click(panel->detail_table().discard_button());
  EXPECT_EQ(table->cell(1, H::DMX_ADDR), std::to_string(before[1].address));
  EXPECT_EQ(table->cell_state(1, H::DMX_ADDR), CellState::DEFAULT);

  ASSERT_NO_FATAL_FAILURE(save());
  EXPECT_EQ(read_fixture(uid[0]).address, 101);
  EXPECT_EQ(read_fixture(uid[1]).address, before[1].address);
  EXPECT_EQ(read_fixture(uid[2]).address, before[2].address);
  EXPECT_EQ(read_fixture(uid[3]).address, 101);
  EXPECT_EQ(read_fixture(uid[3]).label, "Pasted 3");
  EXPECT_EQ(read_fixture(uid[4]).address, 400);
  // Rows 0 and 3 now share slots from 101: both are marked, with the planner's words.
  for (const auto& u : {uid[0], uid[3]}) {
    const int r = table->row_of_uid(u);
    EXPECT_EQ(table->cell_state(r, H::DMX_ADDR), CellState::WARNING) << u;
    EXPECT_NE(hover(g, r, addr_col).find("shares slots with"), std::string::npos) << u;
  }
  EXPECT_NE(table->cell_state(table->row_of_uid(uid[4]), H::DMX_ADDR), CellState::WARNING);

  // Text still in the editor when its row's edits are discarded goes with
  // them: a refresh afterwards does not bring it back.
  const int r1 = table->row_of_uid(uid[1]);
  ASSERT_NO_FATAL_FAILURE(start_typing(g, r1, table->col_index(H::LABEL), "Thrown away"));
  g->SelectRow(r1);
  click(panel->detail_table().discard_button());
  EXPECT_EQ(table->cell(r1, H::LABEL), before[1].label);
  ASSERT_NO_FATAL_FAILURE(refresh());
  EXPECT_EQ(table->cell(table->row_of_uid(uid[1]), H::LABEL), read_fixture(uid[1]).label);
}

namespace {

// Eight fixtures on a line with real timing, so that a save takes long
// enough to be left in the middle.
class ToolkitSlowLineTest : public ToolkitTest {
 protected:
  void SetUp() override { start({"--fixtures", "8", "--timing", "real", "--usb-latency-ms", "16"}); }
};

}  // namespace

// A panel switch in the middle of a table save: the row being written is
// written whole, no row begins after the switch, every row is either saved
// or keeps its old values on the fixture (and its edit in the table), and
// coming back the tools are idle.
TEST_F(ToolkitSlowLineTest, SwitchingDuringASaveFinishesTheRowInProgress) {
  ASSERT_NO_FATAL_FAILURE(discover(8));
  auto* grid = table->grid();
  const int label_col = table->col_index(H::LABEL);
  const int addr_col = table->col_index(H::DMX_ADDR);
  std::vector<std::string> uids;
  std::map<std::string, Held> before;
  for (int r = 0; r < table->rows(); ++r) {
    uids.push_back(table->cell(r, H::UID));
    before[uids.back()] = read_fixture(uids.back());
    edit_cell(grid, r, label_col, "Row " + std::to_string(r));
    edit_cell(grid, r, addr_col, std::to_string(300 + r));
  }
  click(panel->detail_table().basic_tool_ctrl().save_button());
  // The second row is being written when the user leaves.
  ASSERT_TRUE(pump_until(
      [&] { return panel->line().writing() == "saving the row of " + uids.at(1); }, LONG));
  ASSERT_TRUE(frame->ProcessCommand(MENU_ITEM_INFO::get().ID_OMB_CFG));
  ASSERT_TRUE(pump_until([&] { return !panel->IsShown() && !panel->working(); }, LONG));
  EXPECT_FALSE(panel->line().is_open());

  int saved = 0;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    SCOPED_TRACE(uids[i]);
    Held now = read_fixture(uids[i]);
    const bool written = now.label == "Row " + std::to_string(i) && now.address == 300 + static_cast<int>(i);
    const bool untouched = now.label == before[uids[i]].label && now.address == before[uids[i]].address;
    EXPECT_TRUE(written || untouched) << "half a row: " << now.label << " / " << now.address;
    if (i <= 1) EXPECT_TRUE(written) << "the row in progress was cut";
    saved += written ? 1 : 0;
  }
  EXPECT_LT(saved, 8) << "rows began after the switch";

  const int id = MENU_ITEM_INFO::get().ID_APP_FIXTOOLS;
  ASSERT_TRUE(frame->ProcessCommand(id));
  ASSERT_TRUE(pump_until([&] { return panel->IsShown() && !panel->working(); }, LONG));
  auto& tools = panel->detail_table().basic_tool_ctrl();
  EXPECT_TRUE(tools.save_button()->IsEnabled());
  EXPECT_EQ(tools.discovery_button()->GetLabel(), "Discovery");
}
