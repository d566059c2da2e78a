#pragma once
// A report-style result table: titled, centred columns, an optional leading
// "Index" column, and a main column that takes the width left over.

#include <wx/listctrl.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class CustomTableCtrl {
 public:
  using Row = std::vector<std::optional<std::string>>;  // a null value leaves its cell as it is

  CustomTableCtrl(wxWindow* parent, std::vector<std::string> headers, const wxSize& size = wxDefaultSize);
  virtual ~CustomTableCtrl();

  // No index column; call before initialise().
  void disable_index();
  // Creates the columns; each title has `header_align_val` spaces on both sides.
  void initialise(int header_align_val = 10);
  bool initialised() const { return initialised_; }

  void reset();
  // Overwrites the row when it exists, otherwise inserts it.
  void update_row(long row, const Row& values);
  void update_table(const std::vector<Row>& rows);

  void setup_item_selected_handler(std::function<void(wxListEvent&)> handler);
  void setup_item_right_click_handler(std::function<void(wxListEvent&)> handler);
  void enable(bool enable = true);

  wxListCtrl* table() const { return table_.get(); }
  // The cells' texts, row by row, from column `first_column` on.
  std::vector<std::vector<std::string>> texts(int first_column = 0) const;
  // The column that takes the remaining width.
  int main_column() const { return index_ ? 1 : 0; }
  // The main column's width for the table's current client width.
  void fit_main_column();

 private:
  void on_size_(wxSizeEvent& event);

  log::Logger logger_;
  // The list control is the panel's child and may outlive this helper (its
  // own handler is unbound then) or go before it.
  wxWeakRef<wxListCtrl> table_;
  std::vector<std::string> headers_;
  bool index_ = true;
  bool initialised_ = false;
  int main_title_width_ = 0;
};

}  // namespace ombrix
