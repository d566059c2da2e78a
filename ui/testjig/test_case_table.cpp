#include "ui/testjig/test_case_table.hpp"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace ombrix {

using testjig::CellColour;

// Draws from the shown copy; a cell with a colour gets it as its background.
class TestCaseTable::ListView final : public wxListCtrl {
 public:
  ListView(wxWindow* parent, std::shared_ptr<Shared> shared)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL),
        shared_(std::move(shared)) {}

 protected:
  wxString OnGetItemText(long item, long column) const override;
  wxListItemAttr* OnGetItemColumnAttr(long item, long column) const override;
  wxListItemAttr* OnGetItemAttr(long) const override { return nullptr; }

 private:
  std::shared_ptr<Shared> shared_;
};

struct TestCaseTable::Shared {
  Cells shown;                        // GUI thread only
  std::vector<wxListItemAttr> attrs;  // one per colour, kept for the control's pointers
  wxWeakRef<ListView> view;
};

wxString TestCaseTable::ListView::OnGetItemText(long item, long column) const {
  const auto& c = shared_->shown;
  if (!c.valid(static_cast<int>(item), static_cast<int>(column))) return {};
  return wxString::FromUTF8(c.text[static_cast<std::size_t>(item)][static_cast<std::size_t>(column)]);
}

wxListItemAttr* TestCaseTable::ListView::OnGetItemColumnAttr(long item, long column) const {
  const auto& c = shared_->shown;
  if (!c.valid(static_cast<int>(item), static_cast<int>(column))) return nullptr;
  const auto& colour = c.colour[static_cast<std::size_t>(item)][static_cast<std::size_t>(column)];
  if (!colour) return nullptr;
  return &shared_->attrs[static_cast<std::size_t>(*colour)];
}

namespace {

std::string table_key_of(const Json& item) {
  if (item.is_object() && !item.empty()) return item.begin().key();
  return {};
}

wxColour table_wx_colour(CellColour c) {
  switch (c) {
    case CellColour::green: return *wxGREEN;
    case CellColour::cyan: return *wxCYAN;
    case CellColour::red: return *wxRED;
  }
  return *wxWHITE;
}

int table_dut_count(const Json& config) {
  auto it = config.find("number_of_dut");
  if (it != config.end() && it->is_number_integer()) return std::max(1, it->get<int>());
  return 1;
}

}  // namespace

bool TestCaseTable::Cells::valid(int row, int col) const {
  return row >= 0 && col >= 0 && row < static_cast<int>(text.size()) &&
         col < static_cast<int>(text[static_cast<std::size_t>(row)].size());
}

std::vector<std::string> TestCaseTable::column_titles_for(int number_of_dut) {
  std::vector<std::string> titles{"Test Number", "Test Name", "Running Step"};
  for (int n = 1; n <= number_of_dut; ++n) titles.push_back("DUT " + std::to_string(n));
  return titles;
}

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
    : shared_(std::make_shared<Shared>()), post_(std::move(post)) {
  for (auto c : {CellColour::green, CellColour::cyan, CellColour::red}) {
    wxListItemAttr attr;
    attr.SetBackgroundColour(table_wx_colour(c));
    attr.SetTextColour(*wxBLACK);
    shared_->attrs.push_back(attr);
  }
  auto* view = new ListView(parent, shared_);
  view->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  shared_->view = view;
  list_ = view;

  const auto tests = tests_of(config);
  titles_ = column_titles_for(table_dut_count(config));
  for (std::size_t i = 0; i < tests.size(); ++i) {
    std::vector<std::string> row{std::to_string(i + 1), tests[i].first, NOT_RUNNING};
    row.resize(titles_.size(), NOT_TESTED);
    initial_.text.push_back(std::move(row));
    initial_.colour.emplace_back(titles_.size());
    longest_test_ = std::max(longest_test_, tests[i].first.size());
    for (const auto& step : tests[i].second) longest_step_ = std::max(longest_step_, step.size());
  }
}

TestCaseTable::~TestCaseTable() = default;

void TestCaseTable::setup_testcase_table() {
  ListView* view = shared_->view.get();
  if (!view) return;
  const auto& heads = titles_;

  view->ClearAll();
  for (std::size_t c = 0; c < heads.size(); ++c)
    view->InsertColumn(static_cast<long>(c), wxString::FromUTF8(heads[c]), wxLIST_FORMAT_CENTRE);

  const int duts = static_cast<int>(heads.size()) - 3;
  const double min_width = (std::string("Test Number").size() + longest_test_ + longest_step_ +
                            std::string(NOT_TESTED).size() * static_cast<std::size_t>(std::max(duts, 0))) *
                           _LETTER_WIDTH;
  const double min_height = (static_cast<double>(initial_.text.size()) + 1) * _LETTER_HEIGHT;
  view->SetMinSize(wxSize(static_cast<int>(std::lround(min_width)), static_cast<int>(std::lround(min_height))));

  {
    std::lock_guard lk(m_);
    model_ = initial_;
  }
  shared_->shown = initial_;
  view->SetItemCount(static_cast<long>(initial_.text.size()));

  view->SetColumnWidth(1, static_cast<int>(std::lround(static_cast<double>(longest_test_) * _LETTER_WIDTH)));
  view->SetColumnWidth(2, static_cast<int>(std::lround(static_cast<double>(longest_step_) * _LETTER_WIDTH)));
  // The rest fit their widest text (a virtual list cannot measure its rows).
  for (std::size_t c = 3; c < heads.size(); ++c) {
    int width = view->GetTextExtent(wxString::FromUTF8(heads[c])).GetWidth();
    for (const auto& row : initial_.text)
      width = std::max(width, view->GetTextExtent(wxString::FromUTF8(row[c])).GetWidth());
    view->SetColumnWidth(static_cast<long>(c), width + 16);
  }
  view->Refresh();
}

void TestCaseTable::update_cell(int row, int col, const std::string& text) {
  std::lock_guard lk(m_);
  if (!model_.valid(row, col)) return;
  model_.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
  post_([shared = shared_, row, col, text] {
    if (!shared->shown.valid(row, col)) return;
    shared->shown.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
    if (auto* view = shared->view.get()) view->RefreshItem(row);
  });
}

void TestCaseTable::set_cell_colour(int row, int col, CellColour colour) {
  std::lock_guard lk(m_);
  if (!model_.valid(row, col)) return;
  model_.colour[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = colour;
  post_([shared = shared_, row, col, colour] {
    if (!shared->shown.valid(row, col)) return;
    shared->shown.colour[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = colour;
    if (auto* view = shared->view.get()) view->RefreshItem(row);
  });
}

std::string TestCaseTable::read_cell(int row, int col) {
  std::lock_guard lk(m_);
  if (!model_.valid(row, col)) return {};
  return model_.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TestCaseTable::reset_table_content() {
  std::lock_guard lk(m_);
  model_ = initial_;
  post_([shared = shared_, initial = initial_] {
    auto* view = shared->view.get();
    if (view) view->Freeze();
    shared->shown = Cells{};
    if (view) view->SetItemCount(0);
    shared->shown = initial;
    if (view) {
      view->SetItemCount(static_cast<long>(initial.text.size()));
      view->Refresh();
      view->Thaw();
    }
  });
}

int TestCaseTable::shown_rows() const { return static_cast<int>(shared_->shown.text.size()); }

int TestCaseTable::shown_columns() const {
  auto* view = shared_->view.get();
  return view ? view->GetColumnCount() : 0;
}

std::string TestCaseTable::shown_cell(int row, int col) const {
  const auto& c = shared_->shown;
  return c.valid(row, col) ? c.text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] : std::string();
}

std::optional<CellColour> TestCaseTable::shown_colour(int row, int col) const {
  const auto& c = shared_->shown;
  return c.valid(row, col) ? c.colour[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] : std::nullopt;
}

std::vector<std::string> TestCaseTable::column_titles() const {
  std::vector<std::string> titles;
  auto* view = shared_->view.get();
  if (!view) return titles;
  for (int c = 0; c < view->GetColumnCount(); ++c) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    view->GetColumn(c, item);
    titles.push_back(item.GetText().utf8_string());
  }
  return titles;
}

}  // namespace ombrix
