// The jig panel's table on its own: writes from a worker land in call order,
// a read sees every earlier write without waiting for the GUI thread (so a
// read on the GUI thread itself cannot hang), and a reset brings back the
// content as set up.

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <atomic>
#include <thread>

#include "tests/gui_testjig/jig_settings.hpp"
#include "tests/support/sim_gui.hpp"
#include "ui/testjig/test_case_table.hpp"

namespace gui_testjig {
namespace {

using namespace std::chrono_literals;
using ombrix::TestCaseTable;
using ombrix::testjig::CellColour;

class TableOnAFrame : public ::testing::Test {
 protected:
  TableOnAFrame() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "table under test");
    table_ = std::make_unique<TestCaseTable>(frame_, tb1100_section("", 2),
                                             [](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
    table_->setup_testcase_table();
    frame_->Show();
    settle(50ms);
  }
  ~TableOnAFrame() override {
    settle(50ms);
    table_.reset();
    frame_->Destroy();
    settle(50ms);
  }

  wxFrame* frame_;
  std::unique_ptr<TestCaseTable> table_;
};

TEST_F(TableOnAFrame, SetUpWithOneRowPerTestAndAColumnPerDut) {
  EXPECT_EQ(table_->column_titles(),
            (std::vector<std::string>{"Test Number", "Test Name", "Running Step", "DUT 1", "DUT 2"}));
  ASSERT_EQ(table_->shown_rows(), 4);
  EXPECT_EQ(table_->shown_cell(3, 0), "4");
  EXPECT_EQ(table_->shown_cell(3, 1), "Current with NTC hot");
  EXPECT_EQ(table_->shown_cell(3, 2), "Not Running");
  EXPECT_EQ(table_->shown_cell(3, 4), "Not Tested");
  // Wide enough for every name and a "Not Tested" per DUT at 7.5 pixels a letter.
  const std::size_t letters = std::string("Test Number").size() + std::string("Current with NTC hot").size() +
                              std::string("measure_current_after_setting_ntc").size() + 2 * std::string("Not Tested").size();
  EXPECT_GE(table_->testcase_table()->GetMinSize().x, static_cast<int>(letters * 7.5));
  EXPECT_GE(table_->testcase_table()->GetMinSize().y, 5 * 22);
}

TEST_F(TableOnAFrame, WorkerWritesLandInOrderAndReadsNeverWait) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong_reads{0};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      table_->update_cell(1, 3, std::to_string(i));
      table_->set_cell_colour(1, 3, i % 2 ? CellColour::red : CellColour::cyan);
      if (table_->read_cell(1, 3) != std::to_string(i)) ++wrong_reads;
    }
    table_->set_cell_colour(1, 3, CellColour::green);
    done = true;
  });
  // The GUI thread keeps drawing while the worker writes, and reads too.
  while (!done) {
    pump_all();
    (void)table_->read_cell(1, 3);
  }
  worker.join();
  EXPECT_EQ(wrong_reads.load(), 0);
  settle(100ms);
  EXPECT_EQ(table_->shown_cell(1, 3), "299");
  EXPECT_EQ(table_->shown_colour(1, 3), std::optional(CellColour::green));

  // On the GUI thread a write is read back at once, before it is drawn.
  table_->update_cell(0, 2, "1.1 set_power_20V");
  EXPECT_EQ(table_->read_cell(0, 2), "1.1 set_power_20V");
  EXPECT_EQ(table_->shown_cell(0, 2), "Not Running");
  settle(50ms);
  EXPECT_EQ(table_->shown_cell(0, 2), "1.1 set_power_20V");

  // Cells outside the table are refused, not grown.
  table_->update_cell(9, 0, "x");
  table_->update_cell(0, 9, "x");
  EXPECT_EQ(table_->read_cell(9, 0), "");
  settle(50ms);
  EXPECT_EQ(table_->shown_rows(), 4);

  table_->reset_table_content();
  EXPECT_EQ(table_->read_cell(1, 3), "Not Tested");
  settle(50ms);
  EXPECT_EQ(table_->shown_cell(1, 3), "Not Tested");
  EXPECT_EQ(table_->shown_cell(0, 2), "Not Running");
  EXPECT_EQ(table_->shown_colour(1, 3), std::nullopt);
}

}  // namespace
}  // namespace gui_testjig
