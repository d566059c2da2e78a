// The Config Reader panel against a simulated Mk2 line of 8 fixtures: the
// parameters chosen on the real controls are recorded round after round into
// a spreadsheet (read back with xlsx2csv), a fixture that goes silent in the
// middle of the recording gets its failure in its rows while the others go
// on, and aborting keeps what was written.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network.hpp"
#include "platform/process.hpp"
#include "tests/gui_rdmpanels/rdmpanels_support.hpp"
#include "ui/main/menu_items.hpp"
#include "ui/utility/config_reader.hpp"

using namespace ombrix;
using namespace gui_rdmpanels;
using namespace std::chrono_literals;

TEST(ConfigReaderRequest, HexTextToBytes) {
  EXPECT_EQ(ConfigReaderPane::request_bytes("1"), (Bytes{0x01}));
  EXPECT_EQ(ConfigReaderPane::request_bytes("0x0102"), (Bytes{0x01, 0x02}));
  EXPECT_EQ(ConfigReaderPane::request_bytes(""), Bytes{});
  EXPECT_EQ(ConfigReaderPane::request_bytes("zz"), std::nullopt);
}

TEST(ConfigReaderRequest, FileNamesKeepMicroseconds) {
  const auto t = std::chrono::system_clock::now();
  const auto a = ConfigReaderPane::file_name_for(t);
  const auto b = ConfigReaderPane::file_name_for(t + 1us);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("config_read - ", 0), 0u);
  EXPECT_EQ(a.find(':'), std::string::npos);
}

namespace {

// The sheet as xlsx2csv gives it: rows of cells.
std::vector<std::vector<std::string>> sheet_rows(const std::filesystem::path& file) {
  auto r = platform::run_process({"xlsx2csv", file.string()}, {.timeout = std::chrono::seconds(30)});
  std::vector<std::vector<std::string>> rows;
  if (r.exit_code != 0) return rows;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell.push_back(c);
      }
    }
    cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The silent fixture's rule: the third of the wiring goes silent at the
// first SET addressed to it (the recording itself only reads).
class ConfigReaderTest : public RdmBench {
 protected:
  ConfigReaderTest() : RdmBench({"--fixtures", "8", "--quit-fixture", "3", "--quit-after-sets", "0"}) {
    old_cwd_ = std::filesystem::current_path();
    work_ = ombrix::test::wx::make_temp_dir("config_reader");
    std::filesystem::current_path(work_);
  }
  ~ConfigReaderTest() override { std::filesystem::current_path(old_cwd_); }

  // Double-clicks the first "PID" row that the search leaves.
  void pick(ConfigReaderPane* p, const std::string& search) {
    type_into(p->search_field(), search);
    settle(30ms);
    ASSERT_GT(p->pid_list()->GetItemCount(), 0) << search;
    wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, p->pid_list()->GetId());
    e.SetEventObject(p->pid_list());
    e.m_itemIndex = 0;
    p->pid_list()->GetEventHandler()->ProcessEvent(e);
  }

  std::filesystem::path old_cwd_, work_;
};

}  // namespace

TEST_F(ConfigReaderTest, RecordsRoundsAndASilentFixturesFailureUntilAborted) {
  select_mk2();
  const int id = MENU_ITEM_INFO::get().ID_UTIL_CONF_READER;
  open_panel(id);
  auto* p = panel<ConfigReaderPane>(id);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->save_button()->IsEnabled());
  click(p->discovery_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !p->line().busy() && p->discovery_button()->GetLabel() == "Discovery"; },
                             120s));
  ASSERT_FALSE(p->parameter_table().empty());
  for (const auto& [desc, rec] : p->parameter_table()) {
    EXPECT_EQ(desc.find("FACTORY"), std::string::npos);
    EXPECT_EQ(desc.find("SIP"), std::string::npos);
    EXPECT_NE(rec.value("cmd_class", 0), 2) << desc;
  }

  pick(p, "power_limit");
  pick(p, "power_limit");  // a second double click lists it once
  pick(p, "cpu_id");
  ASSERT_EQ(p->selection().size(), 2u);
  EXPECT_EQ(p->selected_list()->GetItemCount(), 2);
  EXPECT_TRUE(p->selection()[0].second["getter"].is_string());
  EXPECT_TRUE(p->selection()[1].second["getter"].is_null()) << "CPU_ID is read with request data";
  EXPECT_TRUE(p->save_button()->IsEnabled());

  // The dialog: a delay of 0 is refused, then the column titles are given.
  bool dialog_seen = false;
  size_t boxes_before = presenter_->boxes().size();
  wxTheApp->CallAfter([&] {
    auto* d = p->open_dialog();
    if (!d) return;
    dialog_seen = true;
    EXPECT_EQ(d->table()->GetCellValue(0, 0), "Power Limit Percent");
    EXPECT_FALSE(d->table()->IsReadOnly(1, 1));
    EXPECT_TRUE(d->table()->IsReadOnly(0, 1));
    type_into(d->delay_field(), "0");
    click(d->ok_button(), wxEVT_BUTTON);
    EXPECT_TRUE(d->IsModal()) << "an invalid delay keeps the dialog open";
    type_into(d->delay_field(), "1");
    d->table()->SetCellValue(0, 0, "Power");
    d->table()->SetCellValue(1, 1, "");
    click(d->ok_button(), wxEVT_BUTTON);
  });
  click(p->save_button(), wxEVT_BUTTON);
  ASSERT_TRUE(dialog_seen);
  ASSERT_EQ(presenter_->boxes().size(), boxes_before + 1);
  EXPECT_EQ(presenter_->boxes().back(), std::string("Error: ") + ConfReaderDialog::INVALID_DELAY);
  ASSERT_TRUE(p->recording());
  EXPECT_EQ(p->save_button()->GetLabel(), "Abort");
  const auto file = p->recording_file();

  // Round one is written; the next round waits at its start while the third
  // fixture is made to go silent.
  ASSERT_TRUE(pump_all_until([&] { return sheet_rows(file).size() >= 9; }, 120s));
  presenter_->hold_busy("Reading Config to file");
  ASSERT_TRUE(pump_all_until([&] { return presenter_->busy_held(); }, 30s));
  auto nwk = network();
  const std::string silent_uid = mk2_->uids().at(2);
  std::shared_ptr<Device> silent;
  for (const auto& d : nwk->get_devices())
    if (d->get_uid_str() == silent_uid) silent = fixture_side(*nwk, d->get_uid());
  ASSERT_NE(silent, nullptr);
  off_gui([silent] { return silent->set_identify(1); });  // its last SET: it goes silent
  presenter_->release_busy();
  ASSERT_TRUE(pump_all_until([&] { return sheet_rows(file).size() >= 17; }, 180s));
  click(p->save_button(), wxEVT_BUTTON);
  ASSERT_TRUE(pump_all_until([&] { return !p->recording(); }, 60s));
  EXPECT_EQ(p->save_button()->GetLabel(), "Save");
  EXPECT_TRUE(p->discovery_button()->IsEnabled());

  auto rows = sheet_rows(file);
  ASSERT_GE(rows.size(), 17u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"UID", "Datetime", "Power", "Cpu Id"}));
  EXPECT_EQ((rows.size() - 1) % 8, 0u) << "whole rounds only";
  std::map<std::string, int> limits;
  for (const auto& d : nwk->get_devices()) {
    auto fx = fixture_side(*nwk, d->get_uid());
    if (d->get_uid_str() != silent_uid) limits[upper(d->get_uid_str())] = off_gui([fx] { return fx->get_power_limit().value_or(-1); });
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 4u) << r;
    const bool second_round_or_later = r > 8;
    if (rows[r][0] == upper(silent_uid) && second_round_or_later) {
      EXPECT_EQ(rows[r][2], ConfigReaderPane::FAILED_CELL);
      EXPECT_EQ(rows[r][3], ConfigReaderPane::FAILED_CELL);
      continue;
    }
    if (rows[r][0] == upper(silent_uid)) continue;
    EXPECT_EQ(rows[r][2], std::to_string(limits[rows[r][0]])) << rows[r][0];
    EXPECT_EQ(rows[r][3].front(), '[') << rows[r][0];
  }
  EXPECT_TRUE(cap_.contains("Failed to retrieve POWER_LIMIT_PERCENT configurations from UID " + upper(silent_uid)));
  save_screenshot(frame(), artifacts_dir() / "gui_panels" / "config_reader_panel.png");
}
