#pragma once
// The test table of a jig panel: one row per test, the columns "Test
// Number", "Test Name", "Running Step" and one per DUT. A running jig writes
// it from its worker through TestCaseTableView.
//
// The callers' copy of the cells changes at the moment of each call, in
// call order, so a read sees every write made before it without waiting for
// the GUI thread (a read from the GUI thread itself, or from a worker while
// the GUI thread is busy, never blocks). The grid follows through calls
// posted to the GUI thread in the same order. It is drawn as a report: rules
// between rows and columns, centred cells, no row labels, nothing to edit;
// each cell may carry its own colour.

#include <wx/grid.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "testjig/gui_table.hpp"

namespace ombrix {

class TestCaseTable final : public testjig::TestCaseTableView {
 public:
  // Pixels per row and per character when the table sizes itself.
  static constexpr double _LETTER_HEIGHT = 22;
  static constexpr double _LETTER_WIDTH = 7.5;

  static constexpr const char* NOT_RUNNING = "Not Running";
  static constexpr const char* NOT_TESTED = "Not Tested";

  // How a call reaches the GUI thread (the panel's line); any thread.
  using GuiPost = std::function<void(std::function<void()>)>;

  // `config` is the jig's configuration ("test_names", "number_of_dut").
  TestCaseTable(wxWindow* parent, const Json& config, GuiPost post);
  ~TestCaseTable() override;

  // GUI thread: the columns and rows, their sizes, and the initial content.
  void setup_testcase_table();

  void update_cell(int row, int col, const std::string& text) override;
  void set_cell_colour(int row, int col, testjig::CellColour colour) override;
  std::string read_cell(int row, int col) override;
  void reset_table_content() override;

  // The table's control itself, for layout.
  wxGrid* testcase_table() const { return grid_(); }

  // GUI thread: what the control shows now.
  int shown_rows() const;
  int shown_columns() const;
  std::string shown_cell(int row, int col) const;
  std::optional<testjig::CellColour> shown_colour(int row, int col) const;
  std::vector<std::string> column_titles() const;

  // The title row and the first rows of a configuration, as set up.
  static std::vector<std::string> column_titles_for(int number_of_dut);
  static std::vector<std::pair<std::string, std::vector<std::string>>> tests_of(const Json& config);

  struct Cells {
    std::vector<std::vector<std::string>> text;
    std::vector<std::vector<std::optional<testjig::CellColour>>> colour;
    bool valid(int row, int col) const;
  };

 private:
  // The grid as the GUI thread sees it. A weak reference is bookkeeping of
  // the window it points to and must not be copied off the GUI thread, so
  // calls posted from a worker carry this holder instead.
  struct GridRef {
    wxWeakRef<wxGrid> grid;
  };
  wxGrid* grid_() const { return ref_->grid.get(); }

  std::shared_ptr<GridRef> ref_;
  GuiPost post_;
  std::mutex m_;
  Cells model_;    // the callers' copy (m_)
  Cells initial_;  // as set up (m_)
  std::vector<std::string> titles_;
  std::size_t longest_test_ = 0;
  std::size_t longest_step_ = 0;
  std::string widest_test_;
  std::string widest_label_;
};

}  // namespace ombrix
