#include "component_library/custom_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace ombrix {

namespace {
// The values as the error line shows them: ['A', 'B', None].
std::string row_text(const CustomTableCtrl::Row& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += values[i] ? "'" + *values[i] + "'" : std::string("None");
  }
  return out + "]";
}
}  // namespace

CustomTableCtrl::CustomTableCtrl(wxWindow* parent, std::vector<std::string> headers, const wxSize& size)
    : logger_(log::get("CustomTableCtrl")),
      table_(new wxListCtrl(parent, wxID_ANY, wxDefaultPosition, size, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES)),
      headers_(std::move(headers)) {
  table_->SetMinSize(size);
  table_->Bind(wxEVT_SIZE, &CustomTableCtrl::on_size_, this);
}

CustomTableCtrl::~CustomTableCtrl() {
  if (table_) table_->Unbind(wxEVT_SIZE, &CustomTableCtrl::on_size_, this);
}

void CustomTableCtrl::on_size_(wxSizeEvent& event) {
  event.Skip();
  fit_main_column();
}

void CustomTableCtrl::disable_index() { index_ = false; }

void CustomTableCtrl::initialise(int header_align_val) {
  std::vector<std::string> titles;
  if (index_) titles.push_back("Index");
  titles.insert(titles.end(), headers_.begin(), headers_.end());
  std::string pad(std::max(0, header_align_val), ' ');
  for (size_t i = 0; i < titles.size(); ++i) {
    table_->InsertColumn(static_cast<long>(i), wxString::FromUTF8(pad + titles[i] + pad), wxLIST_FORMAT_CENTRE);
    table_->SetColumnWidth(static_cast<int>(i), wxLIST_AUTOSIZE_USEHEADER);
  }
  if (table_->GetColumnCount() > main_column()) main_title_width_ = table_->GetColumnWidth(main_column());
  initialised_ = true;
  fit_main_column();
}

void CustomTableCtrl::fit_main_column() {
  if (!initialised_ || table_->GetColumnCount() <= main_column()) return;
  int others = 0;
  for (int i = 0; i < table_->GetColumnCount(); ++i) {
    if (i != main_column()) others += table_->GetColumnWidth(i);
  }
  // Never narrower than its title.
  int width = std::max(main_title_width_, table_->GetClientSize().GetWidth() - others);
  if (width != table_->GetColumnWidth(main_column())) table_->SetColumnWidth(main_column(), width);
}

void CustomTableCtrl::reset() { table_->DeleteAllItems(); }

void CustomTableCtrl::update_row(long row, const Row& values) {
  try {
    Row cells;
    if (index_) cells.push_back(std::to_string(row));
    cells.insert(cells.end(), values.begin(), values.end());
    if (static_cast<int>(cells.size()) > table_->GetColumnCount()) {
      throw std::out_of_range(fmt::format("{} values for {} columns", cells.size(), table_->GetColumnCount()));
    }
    if (row < 0) throw std::out_of_range("negative row");
    long item = row;
    if (row >= table_->GetItemCount()) {
      item = table_->InsertItem(row, wxString::FromUTF8(cells.empty() || !cells[0] ? std::string() : *cells[0]));
      if (item < 0) throw std::runtime_error("row could not be inserted");
    }
    for (size_t col = 0; col < cells.size(); ++col) {
      if (!cells[col]) continue;
      if (!table_->SetItem(item, static_cast<int>(col), wxString::FromUTF8(*cells[col]))) {
        throw std::runtime_error(fmt::format("cell {} could not be written", col));
      }
    }
  } catch (const std::exception& e) {
    logger_->error("Error Updating row no: {} Info: {}", row, row_text(values));
    logger_->debug("{}", e.what());
  }
}

void CustomTableCtrl::update_table(const std::vector<Row>& rows) {
  reset();
  for (size_t i = 0; i < rows.size(); ++i) update_row(static_cast<long>(i), rows[i]);
}

void CustomTableCtrl::setup_item_selected_handler(std::function<void(wxListEvent&)> handler) {
  table_->Bind(wxEVT_LIST_ITEM_SELECTED, std::move(handler));
}

void CustomTableCtrl::setup_item_right_click_handler(std::function<void(wxListEvent&)> handler) {
  table_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, std::move(handler));
}

void CustomTableCtrl::enable(bool enable) { table_->Enable(enable); }

std::vector<std::vector<std::string>> CustomTableCtrl::texts(int first_column) const {
  std::vector<std::vector<std::string>> out;
  for (long r = 0; r < table_->GetItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = first_column; c < table_->GetColumnCount(); ++c) row.push_back(table_->GetItemText(r, c).utf8_string());
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace ombrix
