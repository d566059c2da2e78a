#pragma once
// The fixture grid: one row per fixture, read from the fixture over RDM,
// edited in place, written back, every cell coloured by its state.
//
// The grid reads from a model (DeviceGridModel), never from data copied
// into cells. Line work (reading rows, saving) runs on the caller's worker:
// each fixture's row is read there and handed to the GUI thread, which puts
// it into the model and refreshes that one row. The row data of the
// fixtures (DeviceRowData) belong to the worker side; the GUI side keeps, per
// row, the texts of the values last read or written, which is all the
// colour rule needs.

#include <wx/grid.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/device_table/device_row_data.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class Device;

enum class SortingCol { DOWN, UP };
const char* sort_arrow(SortingCol s);  // "↓", "↑"

// One grid row as the GUI shows it.
struct TableRowView {
  std::vector<std::string> cells;              // one text per column
  std::map<std::string, std::string> current;  // column -> text of the value last read or written
  std::set<std::string> updated;               // columns written since the last read
  int personality_count = 0;                   // as the fixture told at the last read; 0 unknown
};

class DeviceGridModel : public wxGridTableBase {
 public:
  using StateFn = std::function<CellState(int row, int col)>;
  DeviceGridModel(std::vector<std::string> columns, int checkbox_col, StateFn state_of);

  int GetNumberRows() override { return static_cast<int>(rows_.size()); }
  int GetNumberCols() override { return static_cast<int>(columns_.size()); }
  wxString GetValue(int row, int col) override;
  void SetValue(int row, int col, const wxString& value) override;
  bool IsEmptyCell(int row, int col) override { return GetValue(row, col).empty(); }
  wxString GetColLabelValue(int col) override;
  void SetColLabelValue(int col, const wxString& label) override;
  wxString GetTypeName(int row, int col) override;
  bool AppendRows(size_t n = 1) override;
  bool DeleteRows(size_t pos = 0, size_t n = 1) override;
  void Clear() override;
  wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) override;
  bool CanHaveAttributes() override { return true; }

  std::vector<TableRowView>& rows() { return rows_; }
  const std::vector<TableRowView>& rows() const { return rows_; }

 private:
  std::vector<std::string> columns_;
  std::vector<wxString> labels_;
  int checkbox_col_;
  StateFn state_of_;
  std::vector<TableRowView> rows_;
};

class DeviceTableBase {
 public:
  DeviceTableBase(wxWindow* parent, wxSize size, std::shared_ptr<const DeviceTableHeaderBase> columns,
                  const std::string& logger_name = "DeviceTableBase");
  virtual ~DeviceTableBase();
  DeviceTableBase(const DeviceTableBase&) = delete;
  DeviceTableBase& operator=(const DeviceTableBase&) = delete;

  // Creates the grid (no rows, one column per name) inside the scrolled window.
  void setup_table();
  wxSizer* component() const { return sizer_; }
  wxGrid* grid() const { return grid_.get(); }
  wxScrolledWindow* window() const { return window_.get(); }
  const DeviceTableHeaderBase& columns() const { return *columns_; }
  void enable(bool on);

  // ---- worker side (blocking RDM reads) --------------------------------
  // Reads every device's row, in list order; each row is shown as soon as
  // its fixture has answered. Rows of UIDs no longer listed lose their row
  // data. Stops between rows at the worker's stop point.
  void update_table(const std::vector<std::shared_ptr<Device>>& devices);
  void update_row_by_uid(const std::string& uid);
  // Writes `rows` (column -> value, each with its UID) to their fixtures,
  // row by row, showing each result as it comes: written cells green,
  // failed ones light red. A value the device model cannot send stops the
  // save with the box "Invalid {column}! Please enter a valid input.".
  // Returns the UIDs whose rows failed.
  std::vector<std::string> save_rows(const std::vector<RowValues>& rows);

  // ---- GUI thread -------------------------------------------------------
  // Puts `values` into grid row `row` (appending rows as needed); forgets
  // earlier writes and clears the row's check box.
  void update_row(int row, const RowValues& values, int personality_count = 0);
  // One map per grid row, column -> cell; integer columns as integers (-1
  // for a cell that holds no whole number).
  std::vector<RowValues> get_table_info() const;
  std::vector<RowValues> get_all_checked_row_data() const;
  std::vector<std::shared_ptr<Device>> get_checked_devices() const;
  std::map<std::string, Json> get_checked_dev_info(std::string_view col) const;
  std::pair<int, int> get_current_row_col() const;
  virtual void select_all_devices(bool select);
  // Editable values of rows matched by UID, shown as unsaved edits.
  void modify_table_data(const std::vector<RowValues>& rows);
  void reset_gui();
  void reset();
  void set_checkbox_action_handler(std::function<void(bool, int)> handler) { checkbox_handler_ = std::move(handler); }

  // Column index of a name (case-insensitive); -1 with an error log.
  int col_index(std::string_view name) const;
  std::string cell(int row, std::string_view col) const;
  void set_cell(int row, std::string_view col, const std::string& text);
  int row_of_uid(std::string_view uid) const;
  int rows() const;
  // Texts of the values last read or written; the fixture's personality count.
  std::map<std::string, std::string> current_texts(int row) const;
  int personality_count(int row) const;
  CellState cell_state(int row, std::string_view col) const { return _get_cell_state_color(row, col_index(col)); }
  // The row data of a UID (worker side); null when there is none.
  std::shared_ptr<DeviceRowData> row_data_of(const std::string& uid) const;
  // Sorts by a column as a click on its label does.
  void sort_by(int col);

 protected:
  virtual CellState _get_cell_state_color(int row, int col) const;
  virtual std::shared_ptr<DeviceRowData> init_device_row_data(std::shared_ptr<Device> device);
  // Runs `fn` on the GUI thread if the grid still exists then.
  void post_gui(std::function<void()> fn) const;
  void refresh_row(int row);
  void fit_row(int row);
  void swap_rows(int a, int b);

  wxWindow* parent_;
  log::Logger logger;
  std::shared_ptr<const DeviceTableHeaderBase> columns_;
  std::vector<std::string> names_;
  int checkbox_col_ = -1;
  SortingCol sort_dir_ = SortingCol::DOWN;
  std::vector<SortingCol> arrows_;
  // One line job at a time: a refresh and a save never meet in a row.
  std::mutex work_m_;

 private:
  void on_label_click_(wxGridEvent& e);
  void on_cell_click_(wxGridEvent& e);
  void on_cell_changed_(wxGridEvent& e);
  // The model row of a UID after the save of that UID (GUI thread).
  void show_save_result_(const std::string& uid, const std::map<std::string, bool>& result, const RowValues& written);

  wxSize size_;
  wxBoxSizer* sizer_ = nullptr;
  wxWeakRef<wxScrolledWindow> window_;
  wxWeakRef<wxGrid> grid_;
  DeviceGridModel* model_ = nullptr;  // owned by the grid
  std::function<void(bool, int)> checkbox_handler_;
  mutable std::mutex data_m_;
  std::map<std::string, std::shared_ptr<DeviceRowData>> row_data_;
  // Expires with the table (on the GUI thread, once no line work of its
  // panel runs); posted calls test it there.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace ombrix
