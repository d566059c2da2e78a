#pragma once
// The bridge between a running jig and its panel's test table: one row per
// test, columns 0 test number, 1 test name, 2 running step, 3.. one per DUT.
// The table itself belongs to the panel; the jig writes it from the run's
// worker thread through `TestCaseTableView`, whose writes are posted to the
// GUI thread in call order and whose reads wait for the GUI thread.

#include <string>

namespace ombrix::testjig {

enum class CellColour { green, cyan, red };

class TestCaseTableView {
 public:
  virtual ~TestCaseTableView() = default;
  virtual void update_cell(int row, int col, const std::string& text) = 0;
  virtual void set_cell_colour(int row, int col, CellColour colour) = 0;
  // Read after every write posted before it.
  virtual std::string read_cell(int row, int col) = 0;
  // Back to the content the table had when it was set up.
  virtual void reset_table_content() = 0;
};

}  // namespace ombrix::testjig
