/*
 * Keeps the test table in two forms. model_ is a mutex-guarded grid of texts and optional colours
 * that each setter changes at once. The wxGrid follows it through closures sent with post_ to the
 * GUI thread. The constructor derives rows, titles and size hints from the configuration;
 * setup_testcase_table must then run on the GUI thread to create the columns, show the initial
 * cells and size the control. Posted closures hold the shared GridRef, so one that runs after the
 * grid is destroyed finds a null weak reference and does nothing.
 */
#include "ui/testjig/test_case_table.hpp"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace ombrix {

using testjig::CellColour;

namespace {

// Returns the first key of an object such as {"Power": {...}}; a non-object or an empty object
// gives an empty name.
std::string table_key_of(const Json& item) {
  if (item.is_object() && !item.empty()) return item.begin().key();
  return {};
}

// White is the fallback for a value outside the three cases.
wxColour table_wx_colour(CellColour c) {
  switch (c) {
    case CellColour::green: return *wxGREEN;
    case CellColour::cyan: return *wxCYAN;
    case CellColour::red: return *wxRED;
  }
  return *wxWHITE;
}

// A missing, non-integer or below-1 value gives one DUT column; 0 gives 1, and 4 gives 4.
int table_dut_count(const Json& config) {
  auto it = config.find("number_of_dut");
  if (it != config.end() && it->is_number_integer()) return std::max(1, it->get<int>());
  return 1;
}

// GUI thread: the grid shows `cells` whole.
void table_show(wxGrid& grid, const TestCaseTable::Cells& cells) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  grid.BeginBatch();
  // Every row is deleted and rebuilt, and cells without a colour take the button-face colour, so
  // no earlier text or colour survives.
  if (grid.GetNumberRows() > 0) grid.DeleteRows(0, grid.GetNumberRows());
  grid.AppendRows(static_cast<int>(cells.text.size()));
  for (std::size_t r = 0; r < cells.text.size(); ++r) {
    // Text beyond the grid's column count is dropped.
    for (std::size_t c = 0; c < cells.text[r].size() && c < static_cast<std::size_t>(grid.GetNumberCols()); ++c) {
      const int row = static_cast<int>(r), col = static_cast<int>(c);
      grid.SetCellValue(row, col, wxString::FromUTF8(cells.text[r][c]));
      grid.SetCellBackgroundColour(row, col, cells.colour[r][c] ? table_wx_colour(*cells.colour[r][c]) : face);
    }
  }
  grid.EndBatch();
}

}  // namespace

// Rows may differ in length, so col is checked against that row's own size.
bool TestCaseTable::Cells::valid(int row, int col) const {
  return row >= 0 && col >= 0 && row < static_cast<int>(text.size()) &&
         col < static_cast<int>(text[static_cast<std::size_t>(row)].size());
}

// With 2 DUTs this gives "Test Number", "Test Name", "Running Step", "DUT 1", "DUT 2"; 0 or less
// gives only the first three.
std::vector<std::string> TestCaseTable::column_titles_for(int number_of_dut) {
  std::vector<std::string> titles{"Test Number", "Test Name", "Running Step"};
  for (int n = 1; n <= number_of_dut; ++n) titles.push_back("DUT " + std::to_string(n));
  return titles;
}

// Gives one entry per item of "test_names", in order, even when the item has no usable name. A
// test without a "test_steps" array has no steps, and steps are named by their first key, like
// tests.
std::vector<std::pair<std::string, std::vector<std::string>>> TestCaseTable::tests_of(const Json& config) {
  std::vector<std::pair<std::string, std::vector<std::string>>> tests;
  auto list = config.find("test_names");
  if (list == config.end() || !list->is_array()) return tests;
  for (const auto& test : *list) {
    std::pair<std::string, std::vector<std::string>> entry{table_key_of(test), {}};
    if (!entry.first.empty()) {
      const Json& body = test.begin().value();
      auto steps = body.is_object() ? body.find("test_steps") : body.end();
      if (body.is_object() && steps != body.end() && steps->is_array())
        for (const auto& step : *steps) entry.second.push_back(table_key_of(step));
    }
    tests.push_back(std::move(entry));
  }
  return tests;
}

TestCaseTable::TestCaseTable(wxWindow* parent, const Json& config, GuiPost post)
    : ref_(std::make_shared<GridRef>()), post_(std::move(post)) {
  ref_->grid = new wxGrid(parent, wxID_ANY);

  const auto tests = tests_of(config);
  titles_ = column_titles_for(table_dut_count(config));
  for (std::size_t i = 0; i < tests.size(); ++i) {
    // For the second test "Leak" with two DUTs, the row is {"2", "Leak", "Not Running", "Not
    // Tested", "Not Tested"}; resize fills the DUT columns.
    std::vector<std::string> row{std::to_string(i + 1), tests[i].first, NOT_RUNNING};
    row.resize(titles_.size(), NOT_TESTED);
    initial_.text.push_back(std::move(row));
    // Adds one colour entry per column, each without a colour.
    initial_.colour.emplace_back(titles_.size());
    longest_test_ = std::max(longest_test_, tests[i].first.size());
    for (std::size_t j = 0; j < tests[i].second.size(); ++j) {
      const auto& step = tests[i].second[j];
      longest_step_ = std::max(longest_step_, step.size());
      // What the running-step cell shows while the step runs.
      std::string label = std::to_string(i + 1) + "." + std::to_string(j + 1) + " " + step;
      // Step 1 of test 3 named "Idle" gives "3.1 Idle". The longest such label sizes the Running
      // Step column.
      if (label.size() > widest_label_.size()) widest_label_ = std::move(label);
    }
    if (tests[i].first.size() > widest_test_.size()) widest_test_ = tests[i].first;
  }
}

TestCaseTable::~TestCaseTable() = default;

void TestCaseTable::setup_testcase_table() {
  wxGrid* grid = grid_();
  // Nothing is done when the grid has already been destroyed.
  if (!grid) return;
  const auto& heads = titles_;

  grid->CreateGrid(0, static_cast<int>(heads.size()));
  grid->EnableEditing(false);
  grid->EnableGridLines(true);
  grid->SetRowLabelSize(0);
  grid->DisableDragRowSize();
  grid->SetCellHighlightPenWidth(0);
  grid->SetCellHighlightROPenWidth(0);
  grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid->SetDefaultCellBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  // The true argument also resizes existing rows; every row takes the 22-pixel letter height.
  grid->SetDefaultRowSize(static_cast<int>(_LETTER_HEIGHT), true);
  for (std::size_t c = 0; c < heads.size(); ++c)
    grid->SetColLabelValue(static_cast<int>(c), wxString::FromUTF8(heads[c]));

  {
    std::lock_guard lk(m_);
    // The lock keeps a worker's write from interleaving with the copy; the model restarts from the
    // initial cells.
    model_ = initial_;
  }
  table_show(*grid, initial_);

  // The names' letters at their nominal width, or wider where the font
  // needs it (the running step also shows its number).
  const auto fit = [grid](std::size_t letters, const std::string& widest) {
    // 12 letters times 7.5 give 90 pixels nominal, raised to the drawn width of the widest text
    // plus 16 when that is larger.
    const int nominal = static_cast<int>(std::lround(static_cast<double>(letters) * _LETTER_WIDTH));
    return std::max(nominal, grid->GetTextExtent(wxString::FromUTF8(widest)).GetWidth() + 16);
  };
  grid->SetColSize(1, fit(longest_test_, widest_test_));
  grid->SetColSize(2, fit(longest_step_, widest_label_));
  // The rest fit their widest text; the first keeps its title readable.
  for (std::size_t c = 0; c < heads.size(); ++c) {
    // The name and step columns were sized just above.
    if (c == 1 || c == 2) continue;
    int width = grid->GetTextExtent(wxString::FromUTF8(heads[c])).GetWidth();
    for (const auto& row : initial_.text)
      width = std::max(width, grid->GetTextExtent(wxString::FromUTF8(row[c])).GetWidth());
    grid->SetColSize(static_cast<int>(c), width + 16);
  }

  // At least the room the names need; more when the toolkit's rows and
  // columns take more than the letter sizes say, so nothing is cut.
  const int duts = static_cast<int>(heads.size()) - 3;
  // Letter counts times 7.5: "Test Number" (11 letters), the longest test and step names, and "Not
  // Tested" (10 letters) per DUT. With names of 8 and 10 letters and 2 DUTs, that is 49 letters,
  // 367.5 pixels, rounded to 368.
  const double min_width = (std::string("Test Number").size() + longest_test_ + longest_step_ +
                            std::string(NOT_TESTED).size() * static_cast<std::size_t>(std::max(duts, 0))) *
                           _LETTER_WIDTH;
  // One row per test plus the title row, 22 pixels each; 5 tests give 132.
  const double min_height = (static_cast<double>(initial_.text.size()) + 1) * _LETTER_HEIGHT;
  int columns_width = 0;
  for (int c = 0; c < grid->GetNumberCols(); ++c) columns_width += grid->GetColSize(c);
  const int rows_height = grid->GetColLabelSize() + grid->GetDefaultRowSize() * grid->GetNumberRows();
  // Each dimension takes the larger of the letter estimate and the measured columns or rows plus 4
  // pixels.
  grid->SetMinSize(wxSize(std::max(static_cast<int>(std::lround(min_width)), columns_width + 4),
                          std::max(static_cast<int>(std::lround(min_height)), rows_height + 4)));
  grid->ForceRefresh();
}

void TestCaseTable::update_cell(int row, int col, const std::string& text) {
  std::lock_guard lk(m_);
  // An out-of-range cell is ignored silently, and nothing is posted.
  if (!model_.valid(row, col)) return;
  model_.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
  // The closure captures the text by value, so it does not depend on the caller's string.
  post_([ref = ref_, row, col, text] {
    wxGrid* grid = ref->grid.get();
    // Bounds are checked again on the GUI thread, because the grid may have been rebuilt or
    // destroyed after posting.
    if (!grid || row >= grid->GetNumberRows() || col >= grid->GetNumberCols()) return;
    grid->SetCellValue(row, col, wxString::FromUTF8(text));
  });
}

void TestCaseTable::set_cell_colour(int row, int col, CellColour colour) {
  std::lock_guard lk(m_);
  if (!model_.valid(row, col)) return;
  model_.colour[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = colour;
  post_([ref = ref_, row, col, colour] {
    wxGrid* grid = ref->grid.get();
    if (!grid || row >= grid->GetNumberRows() || col >= grid->GetNumberCols()) return;
    grid->SetCellBackgroundColour(row, col, table_wx_colour(colour));
    // Redraws just this cell so the new colour shows.
    grid->RefreshBlock(row, col, row, col);
  });
}

// Answers from model_, so a worker sees its own earlier writes before the posted closures have
// run.
std::string TestCaseTable::read_cell(int row, int col) {
  std::lock_guard lk(m_);
  if (!model_.valid(row, col)) return {};
  return model_.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TestCaseTable::reset_table_content() {
  std::lock_guard lk(m_);
  model_ = initial_;
  // The closure carries a copy of initial_ taken under the lock.
  post_([ref = ref_, initial = initial_] {
    wxGrid* grid = ref->grid.get();
    if (!grid) return;
    // Freeze and Thaw keep the grid from redrawing while every row is rebuilt.
    grid->Freeze();
    table_show(*grid, initial);
    grid->Thaw();
    grid->ForceRefresh();
  });
}

int TestCaseTable::shown_rows() const { return grid_() ? grid_()->GetNumberRows() : 0; }

int TestCaseTable::shown_columns() const { return grid_() ? grid_()->GetNumberCols() : 0; }

std::string TestCaseTable::shown_cell(int row, int col) const {
  wxGrid* grid = grid_();
  if (!grid || row < 0 || col < 0 || row >= grid->GetNumberRows() || col >= grid->GetNumberCols()) return {};
  return grid->GetCellValue(row, col).utf8_string();
}

std::optional<CellColour> TestCaseTable::shown_colour(int row, int col) const {
  wxGrid* grid = grid_();
  if (!grid || row < 0 || col < 0 || row >= grid->GetNumberRows() || col >= grid->GetNumberCols())
    return std::nullopt;
  const wxColour shown = grid->GetCellBackgroundColour(row, col);
  // Matches the shown colour against the three table colours; the button face or any other colour
  // gives nullopt.
  for (auto c : {CellColour::green, CellColour::cyan, CellColour::red})
    if (shown == table_wx_colour(c)) return c;
  return std::nullopt;
}

std::vector<std::string> TestCaseTable::column_titles() const {
  std::vector<std::string> titles;
  wxGrid* grid = grid_();
  if (!grid) return titles;
  for (int c = 0; c < grid->GetNumberCols(); ++c) titles.push_back(grid->GetColLabelValue(c).utf8_string());
  return titles;
}

}  // namespace ombrix
