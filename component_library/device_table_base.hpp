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
#include <optional>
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
  // What the fixture takes, as the worker found at the last read or save:
  // the grid checks typed values against it without reaching the line.
  FixtureLimits limits;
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
  // its fixture has answered, in the grid row of its UID (a new UID gets a
  // new row at the end), so the user's order stays. Rows of UIDs no longer
  // listed go, with their row data; the sort in force is applied again once
  // every row is in. Stops between rows at the worker's stop point.
  void update_table(const std::vector<std::shared_ptr<Device>>& devices);
  void update_row_by_uid(const std::string& uid);
  // Writes `rows` (column -> value, each with its UID) to their fixtures,
  // row by row, showing each result as it comes: written cells green,
  // failed ones light red. A row whose values its fixture refuses sends
  // nothing; the others are still written, and one box lists what was not
  // sent and why. Returns the UIDs whose rows failed.
  std::vector<std::string> save_rows(const std::vector<RowValues>& rows);

  // ---- GUI thread -------------------------------------------------------
  // Puts `values` into grid row `row` (appending rows as needed); forgets
  // earlier writes and clears the row's check box.
  void update_row(int row, const RowValues& values, int personality_count = 0, const FixtureLimits& limits = {});
  // The same into the row of the UID in `values`, a new last row for a UID
  // not shown yet.
  void update_row_of_uid(const RowValues& values, const FixtureLimits& limits);
  // Why the value typed into a cell would be refused by its fixture, from
  // what the last read told about it (the check a save makes); nothing for
  // a value it takes or a cell that is no edit. Sends nothing.
  std::optional<std::string> refusal(int row, std::string_view col) const;
  // The fixtures the row's DMX slots overlap, as the address planner words
  // it; nothing when they overlap none. Fixtures may share slots on purpose,
  // so this only warns.
  std::optional<std::string> overlap(int row) const;
  // What the pointer over a cell shows: the refusal, or the overlap for a
  // DMX Addr cell, or nothing.
  std::string cell_tip(int row, int col) const;
  // Commits an open cell editor into its own row, before rows change under it.
  void commit_editor();
  // Text copied from a spreadsheet (rows by line, cells by tab) into the
  // cells from the selection's top-left corner (the cursor without one); a
  // single value fills the whole selection. Cells the user does not edit and
  // hidden columns are passed over. The cells become edits Save writes,
  // checked as typed ones are. Sends nothing.
  void paste_text(const std::string& text);
  // The rows the user selected (the cursor's without a selection).
  std::vector<int> selected_rows() const;
  // Puts the values last read back into the editable cells of `rows`,
  // without reading the line.
  void discard_edits(const std::vector<int>& rows);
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
  // The check-box column's header ticks or clears every row only while
  // enabled (it is not while a discovery rebuilds the device list).
  void enable_select_all(bool on) { select_all_enabled_ = on; }
  bool select_all_enabled() const { return select_all_enabled_; }

  // Column index of a name (case-insensitive); -1 with an error log.
  int col_index(std::string_view name) const;
  std::string cell(int row, std::string_view col) const;
  void set_cell(int row, std::string_view col, const std::string& text);
  int row_of_uid(std::string_view uid) const;
  int rows() const;
  // Texts of the values last read or written; the fixture's personality count.
  std::map<std::string, std::string> current_texts(int row) const;
  int personality_count(int row) const;
  FixtureLimits limits_of(int row) const;
  bool ticked(int row) const;
  CellState cell_state(int row, std::string_view col) const { return _get_cell_state_color(row, col_index(col)); }
  // The row data of a UID (worker side); null when there is none.
  std::shared_ptr<DeviceRowData> row_data_of(const std::string& uid) const;
  // Sorts by a column as a click on its label does.
  void sort_by(int col);
  // The column the rows are sorted by, -1 when the user's own order stands.
  int sorted_col() const { return sorted_col_; }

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
  // The sort a refresh keeps: -1 once the user moved a row by hand.
  int sorted_col_ = -1;
  bool sorted_descending_ = false;
  std::vector<SortingCol> arrows_;
  // One line job at a time: a refresh and a save never meet in a row.
  std::mutex work_m_;

 private:
  void on_label_click_(wxGridEvent& e);
  void on_cell_click_(wxGridEvent& e);
  void on_cell_changed_(wxGridEvent& e);
  void on_grid_motion_(wxMouseEvent& e);
  void on_key_(wxKeyEvent& e);
  // With `keep_through_refresh`, the committed text is put back when a
  // refresh then reads its row.
  void commit_editor_(bool keep_through_refresh);
  void tick_changed_(int row);
  void apply_sort_();
  // GUI thread, once a refresh has read every row: rows of other UIDs go,
  // the sort in force is applied again.
  void finish_refresh_(const std::set<std::string>& listed);
  // The model row of a UID after the save of that UID (GUI thread).
  void show_save_result_(const std::string& uid, const std::map<std::string, bool>& result, const RowValues& written);

  wxSize size_;
  wxBoxSizer* sizer_ = nullptr;
  wxWeakRef<wxScrolledWindow> window_;
  wxWeakRef<wxGrid> grid_;
  DeviceGridModel* model_ = nullptr;  // owned by the grid
  std::function<void(bool, int)> checkbox_handler_;
  // Text an editor committed while a refresh ran, kept as an edit of its
  // own fixture: UID -> column -> text.
  std::map<std::string, std::map<std::string, std::string>> typed_during_refresh_;
  std::string tip_shown_;
  bool select_all_enabled_ = true;
  // Overlaps by UID, worked out again after the cells changed.
  mutable bool overlaps_dirty_ = true;
  mutable std::map<std::string, std::string> overlap_of_;
  mutable std::mutex data_m_;
  std::map<std::string, std::shared_ptr<DeviceRowData>> row_data_;
  // Expires with the table (on the GUI thread, once no line work of its
  // panel runs); posted calls test it there.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace ombrix
