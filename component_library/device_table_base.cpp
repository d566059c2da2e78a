/*
 * Implements a device table on top of wxGrid. DeviceGridModel is the grid's table: rows of UTF-8
 * cell strings, each with the fixture's current texts, a set of columns a save updated, a
 * personality count and limits, and it asks a state callback for each cell's colour and read-only
 * flag. DeviceTableBase builds the window, grid and model, and keeps a UID-to-DeviceRowData map
 * under data_m_. update_table, update_row_by_uid and save_rows hold work_m_, read fixture data and
 * pass copies to the GUI thread through post_gui, where rows are found by UID, filled, recoloured
 * and resorted. Address overlaps are cached and rebuilt only after overlaps_dirty_ is set.
 */
#include "component_library/device_table_base.hpp"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <sstream>

#include "OmbrixLib/address_plan.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_table/cell_values.hpp"
#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

namespace {

// Case-insensitive equality: the lengths must match, then each byte pair is compared after
// tolower, so "ab12" matches "AB12". The cast to unsigned char keeps bytes above 127 from reaching
// tolower as negative values, which is undefined.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A missing colour becomes wxNullColour, whose IsOk() is false; GetAttr reads that as "leave the
// background alone".
wxColour to_wx(const std::optional<Rgb>& c) {
  return c ? wxColour(c->r, c->g, c->b) : wxNullColour;
}

// An absent column yields an empty string rather than an exception, so update_row leaves columns
// the fixture did not report blank.
std::string text_of(const RowValues& values, const std::string& col) {
  auto it = values.find(col);
  return it == values.end() ? std::string() : cell_text(it->second);
}

}  // namespace

// Returns one of two UTF-8 byte strings that are appended to a column label: DOWN picks the first,
// any other value the second.
const char* sort_arrow(SortingCol s) { return s == SortingCol::DOWN ? "\xe2\x86\x93" : "\xe2\x86\x91"; }

// ---- model -------------------------------------------------------------------

DeviceGridModel::DeviceGridModel(std::vector<std::string> columns, int checkbox_col, StateFn state_of)
    : columns_(std::move(columns)), checkbox_col_(checkbox_col), state_of_(std::move(state_of)) {
  // Every label starts with the DOWN suffix, matching arrows_, which DeviceTableBase also fills
  // with DOWN.
  for (const auto& c : columns_) labels_.push_back(wxString::FromUTF8(c) + wxString::FromUTF8(sort_arrow(SortingCol::DOWN)));
}

// Coordinates out of range give an empty string instead of indexing past rows_ or a row's cells.
wxString DeviceGridModel::GetValue(int row, int col) {
  if (row < 0 || row >= GetNumberRows() || col < 0 || col >= GetNumberCols()) return {};
  return wxString::FromUTF8(rows_[row].cells[col]);
}

// An editor commit lands only in cells; the row's current texts stay as the fixture reported them,
// which is how the state colouring tells an edit from the stored value.
void DeviceGridModel::SetValue(int row, int col, const wxString& value) {
  if (row < 0 || row >= GetNumberRows() || col < 0 || col >= GetNumberCols()) return;
  rows_[row].cells[col] = value.utf8_string();
}

// Out of range gives an empty label rather than indexing labels_.
wxString DeviceGridModel::GetColLabelValue(int col) {
  return col >= 0 && col < GetNumberCols() ? labels_[col] : wxString();
}

// Out-of-range columns are ignored; sort_by calls this to swap the arrow suffix.
void DeviceGridModel::SetColLabelValue(int col, const wxString& label) {
  if (col >= 0 && col < GetNumberCols()) labels_[col] = label;
}

// Reporting the check-box column as bool makes the grid draw a check box there and use its bool
// editor; this code stores a tick as "1" and no tick as an empty string.
wxString DeviceGridModel::GetTypeName(int, int col) {
  return col == checkbox_col_ ? wxString(wxGRID_VALUE_BOOL) : wxString(wxGRID_VALUE_STRING);
}

// Each new row gets one empty cell per column, with its other members left at their defaults.
// Without the notification the view would not grow by n rows.
bool DeviceGridModel::AppendRows(size_t n) {
  for (size_t i = 0; i < n; ++i) rows_.push_back({std::vector<std::string>(columns_.size()), {}, {}});
  if (GetView()) {
    // The view learns the count of added rows, so it can lay out scroll bars and row labels.
    wxGridTableMessage msg(this, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, static_cast<int>(n));
    GetView()->ProcessTableMessage(msg);
  }
  return true;
}

// A start past the end fails; n is clipped to the rows that exist: with 5 rows, pos 3 and n 10
// gives n 2, erasing rows 3 and 4.
bool DeviceGridModel::DeleteRows(size_t pos, size_t n) {
  if (pos >= rows_.size()) return false;
  n = std::min(n, rows_.size() - pos);
  rows_.erase(rows_.begin() + static_cast<long>(pos), rows_.begin() + static_cast<long>(pos + n));
  if (GetView()) {
    wxGridTableMessage msg(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, static_cast<int>(pos), static_cast<int>(n));
    GetView()->ProcessTableMessage(msg);
  }
  return true;
}

// Empties the text of every cell but keeps the rows, their current texts, limits and update marks.
void DeviceGridModel::Clear() {
  for (auto& r : rows_) std::fill(r.cells.begin(), r.cells.end(), std::string());
}

// Starts from the base attribute and returns it untouched for out-of-range cells, the check-box
// column, or a state with no colour that is also editable. Otherwise it clones, so a shared
// attribute is never changed, drops its own reference to the original (attributes are reference
// counted) and returns the clone, whose reference the grid takes over.
wxGridCellAttr* DeviceGridModel::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) {
  wxGridCellAttr* attr = wxGridTableBase::GetAttr(row, col, kind);
  if (row < 0 || col < 0 || row >= GetNumberRows() || col >= GetNumberCols() || col == checkbox_col_) return attr;
  CellState state = state_of_(row, col);
  wxColour colour = to_wx(cell_state_color(state));
  bool read_only = state == CellState::NON_EDITABLE;
  if (!colour.IsOk() && !read_only) return attr;
  wxGridCellAttr* out = attr ? attr->Clone() : new wxGridCellAttr;
  if (attr) attr->DecRef();
  if (colour.IsOk()) out->SetBackgroundColour(colour);
  // Set in both directions, so a clone of a read-only attribute becomes editable again when the
  // state allows it.
  out->SetReadOnly(read_only);
  return out;
}

// ---- table -------------------------------------------------------------------

DeviceTableBase::DeviceTableBase(wxWindow* parent, wxSize size, std::shared_ptr<const DeviceTableHeaderBase> columns,
                                 const std::string& logger_name)
    : parent_(parent),
      logger(log::get(logger_name)),
      columns_(std::move(columns)),
      names_(columns_->get_headers()),
      arrows_(names_.size(), SortingCol::DOWN),
      size_(size) {
  // The last header the column set marks as a check box wins; with none, checkbox_col_ keeps its
  // initializer, and the rest of the code treats a negative index as "no check-box column".
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (columns_->is_checkbox_col(names_[i])) checkbox_col_ = static_cast<int>(i);
}

DeviceTableBase::~DeviceTableBase() {
  // Queued post_gui calls hold only a weak_ptr to this token; once it is reset they find it
  // expired and do nothing, so none of them reaches a destroyed table.
  alive_.reset();
  // The grid is the parent's child and may outlive the table: its handlers
  // call into this object, so they go first.
  if (wxGrid* g = grid_.get()) {
    // Unbind finds a handler only by the same event type, method pointer and object used in
    // setup_table; this list must stay in step with the Bind calls there.
    g->Unbind(wxEVT_GRID_LABEL_LEFT_CLICK, &DeviceTableBase::on_label_click_, this);
    g->Unbind(wxEVT_GRID_CELL_LEFT_CLICK, &DeviceTableBase::on_cell_click_, this);
    g->Unbind(wxEVT_GRID_CELL_CHANGED, &DeviceTableBase::on_cell_changed_, this);
    g->GetGridWindow()->Unbind(wxEVT_MOTION, &DeviceTableBase::on_grid_motion_, this);
    g->Unbind(wxEVT_KEY_DOWN, &DeviceTableBase::on_key_, this);
  }
}

// Builds the scrolled window, the grid inside it and the model, in that order, and binds the
// handlers; before it runs, grid_ is empty and rows() reports zero.
void DeviceTableBase::setup_table() {
  auto* win = new wxScrolledWindow(parent_, wxID_ANY, wxDefaultPosition, size_);
  win->SetScrollRate(10, 10);
  window_ = win;
  auto* grid = new wxGrid(win, wxID_ANY);
  grid_ = grid;
  // The model calls back into this table for every cell it paints, so the state logic in
  // _get_cell_state_color decides colours and read-only flags.
  model_ = new DeviceGridModel(names_, checkbox_col_, [this](int r, int c) { return _get_cell_state_color(r, c); });
  // With true the grid owns the model and deletes it; model_ is only a pointer for this class's
  // own access.
  grid->SetTable(model_, true);
  grid->SetRowLabelSize(40);
  grid->DisableDragRowSize();
  // The grid fills the window and scrolls by itself, so it draws only the
  // rows in view: a long table costs no more to refresh than a short one.
  grid->SetMinSize(wxSize(std::min(size_.x, 200), std::min(size_.y, 100)));
  // The vertical scroll bar is there from the start: its first appearance
  // while rows arrive would relayout the window in the middle of a fill.
  grid->ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_ALWAYS);
  // The grid is the sole, stretching child of the window; sizer_ puts the window with a 10 pixel
  // border on every side.
  auto* inner = new wxBoxSizer(wxVERTICAL);
  inner->Add(grid, 1, wxEXPAND);
  win->SetSizer(inner);
  sizer_ = new wxBoxSizer(wxVERTICAL);
  sizer_->Add(win, 1, wxEXPAND | wxALL, 10);
  // With no rows yet this sizes columns to their labels; false keeps those widths from becoming
  // minimums, and fit_row later only widens them.
  grid->AutoSizeColumns(false);
  grid->Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &DeviceTableBase::on_label_click_, this);
  grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &DeviceTableBase::on_cell_click_, this);
  grid->Bind(wxEVT_GRID_CELL_CHANGED, &DeviceTableBase::on_cell_changed_, this);
  grid->GetGridWindow()->Bind(wxEVT_MOTION, &DeviceTableBase::on_grid_motion_, this);
  grid->Bind(wxEVT_KEY_DOWN, &DeviceTableBase::on_key_, this);
}

// Handles only Ctrl+V with no other modifier and no cell editor open; every other key is skipped
// on to the grid. A handled paste is not skipped, so the grid does not act on it too.
void DeviceTableBase::on_key_(wxKeyEvent& e) {
  wxGrid* g = grid_.get();
  if (!g || e.GetModifiers() != wxMOD_CONTROL || e.GetKeyCode() != 'V' || g->IsCellEditControlEnabled()) {
    e.Skip();
    return;
  }
  std::string text;
  // The clipboard is closed again whenever it was opened; only Unicode text is read, so other
  // formats paste nothing.
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) text = data.GetText().utf8_string();
    wxTheClipboard->Close();
  }
  if (!text.empty()) paste_text(text);
}

// Splits the text into lines and each line at tabs, stripping a trailing carriage return:
// "1\t2\r\n3\t4\r\n" becomes [["1","2"],["3","4"]].
void DeviceTableBase::paste_text(const std::string& text) {
  wxGrid* g = grid_.get();
  if (!g || rows() == 0) return;
  // An open editor is saved first; otherwise its text would be written over the pasted value when
  // it closes.
  commit_editor();
  std::vector<std::vector<std::string>> block;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      cells.push_back(line.substr(from, tab - from));
    cells.push_back(line.substr(from));
    block.push_back(std::move(cells));
  }
  // A spreadsheet ends its copy with a line end: no empty row from that.
  while (!block.empty() && block.back().size() == 1 && block.back()[0].empty()) block.pop_back();
  if (block.empty()) return;
  // The target is the cursor cell, replaced by the first selected block when there is one; later
  // blocks are ignored.
  int top = g->GetGridCursorRow(), left = g->GetGridCursorCol(), bottom = top, right = left;
  const wxGridBlocks selected = g->GetSelectedBlocks();
  for (const wxGridBlockCoords& b : selected) {
    top = b.GetTopRow();
    left = b.GetLeftCol();
    bottom = b.GetBottomRow();
    right = b.GetRightCol();
    break;
  }
  // No cursor and no selection leaves -1 here, and nothing is pasted.
  if (top < 0 || left < 0) return;
  // A single value fills the whole selection: "5" with rows 2 to 4 and columns 1 to 2 selected
  // goes into six cells. Otherwise the block is laid down from the top-left corner and rows past
  // the table's end are dropped.
  const bool fill = block.size() == 1 && block[0].size() == 1;
  const int height = fill ? bottom - top + 1 : static_cast<int>(block.size());
  for (int i = 0; i < height && top + i < rows(); ++i) {
    const auto& src = fill ? block[0] : block[static_cast<std::size_t>(i)];
    int col = left;
    const int width = fill ? right - left + 1 : static_cast<int>(src.size());
    // A hidden column (width 0) is skipped before j advances, so it takes no source value; a
    // non-editable column does take one, keeping the values aligned with the visible columns they
    // came from.
    for (int j = 0; j < width && col < static_cast<int>(names_.size()); ++col) {
      if (g->GetColSize(col) == 0) continue;  // hidden: the copy never showed it
      const std::string& value = src[fill ? 0 : static_cast<std::size_t>(j)];
      ++j;
      const std::string& name = names_[static_cast<std::size_t>(col)];
      if (!columns_->is_editable_col(name)) continue;
      set_cell(top + i, name, trimmed_text(value));
    }
    // Each touched row may need wider columns.
    fit_row(top + i);
  }
}

// Collects the rows of every selected block into a set, so the result is sorted and has no
// duplicates; with no selection it is the cursor row, and with no grid or cursor it is empty.
std::vector<int> DeviceTableBase::selected_rows() const {
  std::set<int> out;
  if (wxGrid* g = grid_.get()) {
    for (const wxGridBlockCoords& b : g->GetSelectedBlocks())
      for (int r = b.GetTopRow(); r <= b.GetBottomRow(); ++r) out.insert(r);
    if (out.empty() && g->GetGridCursorRow() >= 0) out.insert(g->GetGridCursorRow());
  }
  return {out.begin(), out.end()};
}

// Puts each editable cell back to the fixture's current text; rows out of range are skipped, as
// are columns the row has no current text for.
void DeviceTableBase::discard_edits(const std::vector<int>& rows_to_reset) {
  commit_editor();
  for (int row : rows_to_reset) {
    if (row < 0 || row >= rows()) continue;
    auto now = current_texts(row);
    for (const auto& col : columns_->editable_cols())
      if (now.count(col)) set_cell(row, col, now[col]);
  }
}

void DeviceTableBase::enable(bool on) {
  if (auto* w = window_.get()) w->Enable(on);
}

// Window pointers stay on the GUI thread: the call carries only a weak token and runs through the
// panel's line when the parent belongs to an OmbrixPanel, else through the application's
// CallAfter. With neither, the call is dropped.
void DeviceTableBase::post_gui(std::function<void()> fn) const {
  // Window references belong to the GUI thread: from a worker only the
  // table's own token goes along, and the panel's line carries the call.
  auto guarded = [alive = std::weak_ptr<char>(alive_), fn = std::move(fn)] {
    // The token expires when the destructor resets alive_, so fn never runs against a destroyed
    // table.
    if (alive.lock()) fn();
  };
  if (OmbrixPanel* panel = OmbrixPanel::of(parent_)) {
    panel->line().on_gui(std::move(guarded));
  } else if (wxTheApp) {
    wxTheApp->CallAfter(std::move(guarded));
  }
}

// Each row's data is bound to the table's column set.
std::shared_ptr<DeviceRowData> DeviceTableBase::init_device_row_data(std::shared_ptr<Device> device) {
  return std::make_shared<DeviceRowData>(std::move(device), columns_);
}

// Lock-guarded lookup; null for an unknown UID.
std::shared_ptr<DeviceRowData> DeviceTableBase::row_data_of(const std::string& uid) const {
  std::lock_guard lock(data_m_);
  auto it = row_data_.find(uid);
  return it == row_data_.end() ? nullptr : it->second;
}

// For each device, its row data is reused or created, read and posted to the GUI thread as one row
// update. Row data of UIDs not in the list is then dropped, and finish_refresh_ is posted with the
// listed UIDs to remove their grid rows and resort.
void DeviceTableBase::update_table(const std::vector<std::shared_ptr<Device>>& devices) {
  std::lock_guard work(work_m_);
  std::set<std::string> listed;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    stop_point();
    const auto& dev = devices[i];
    // Lookup and insert take data_m_ separately; work_m_, held for the whole refresh, keeps other
    // updates and saves from running between them.
    std::shared_ptr<DeviceRowData> data = row_data_of(dev->get_uid_str());
    if (data) {
      data->set_device(dev);
    } else {
      data = init_device_row_data(dev);
      std::lock_guard lock(data_m_);
      row_data_[dev->get_uid_str()] = data;
    }
    listed.insert(dev->get_uid_str());
    RowValues values = data->fetch_latest_data();
    // The grid row is found by the UID: the user may have sorted or moved
    // rows, and list positions say nothing about grid rows.
    values[std::string(DeviceTableHeaderName::UID)] = dev->get_uid_str();
    // Values and limits go by copy: the GUI call runs later, when the row data may already hold
    // newer values.
    post_gui([this, values, limits = data->limits()] { update_row_of_uid(values, limits); });
  }
  {
    std::lock_guard lock(data_m_);
    // erase returns the next iterator, so unlisted entries are removed in one pass.
    for (auto it = row_data_.begin(); it != row_data_.end();)
      it = listed.count(it->first) ? std::next(it) : row_data_.erase(it);
  }
  post_gui([this, listed] { finish_refresh_(listed); });
}

// Refreshes one known row. Unlike update_row_of_uid, the GUI side skips a UID that has no grid row
// instead of appending it, and afterwards forgets all kept typed texts.
void DeviceTableBase::update_row_by_uid(const std::string& uid) {
  std::lock_guard work(work_m_);
  auto data = row_data_of(uid);
  if (!data) return;
  RowValues values = data->fetch_latest_data();
  values[std::string(DeviceTableHeaderName::UID)] = uid;
  post_gui([this, uid, values, limits = data->limits()] {
    if (row_of_uid(uid) >= 0) update_row_of_uid(values, limits);
    typed_during_refresh_.clear();
  });
}

void DeviceTableBase::commit_editor() { commit_editor_(false); }

// Closes an open editor. With keep_through_refresh, the text it saved is remembered per UID and
// column when the column is editable and the text differs from the fixture's current value, so
// update_row_of_uid can put it back after rewriting the row.
void DeviceTableBase::commit_editor_(bool keep_through_refresh) {
  wxGrid* g = grid_.get();
  if (!g || !g->IsCellEditControlEnabled()) return;
  int row = g->GetGridCursorRow(), col = g->GetGridCursorCol();
  // The UID is read before the editor closes: if the editor sits on the UID cell, afterwards that
  // cell would hold the typed text.
  std::string uid = cell(row, DeviceTableHeaderName::UID);
  g->DisableCellEditControl();  // saves the text into its row
  if (!keep_through_refresh || uid.empty() || col < 0 || col >= static_cast<int>(names_.size())) return;
  const std::string& name = names_[static_cast<std::size_t>(col)];
  std::string typed = model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
  auto now = current_texts(row);
  if (columns_->is_editable_col(name) && now[name] != typed) typed_during_refresh_[uid][name] = typed;
}

// A UID with no grid row is appended at the end; update_row grows the model to reach that index.
void DeviceTableBase::update_row_of_uid(const RowValues& values, const FixtureLimits& limits) {
  // An editor open now belongs to a row about to change: its text goes to
  // its own fixture first, and stays there through the refresh of its row.
  commit_editor_(true);
  std::string uid = text_of(values, std::string(DeviceTableHeaderName::UID));
  int row = row_of_uid(uid);
  if (row < 0) row = rows();
  update_row(row, values, limits.personality_count, limits);
  auto typed = typed_during_refresh_.find(uid);
  if (typed != typed_during_refresh_.end()) {
    // Only texts that still differ from the refreshed current value are put back; the rest already
    // show the same text.
    for (const auto& [col, text] : typed->second)
      if (current_texts(row)[col] != text) set_cell(row, col, text);
    typed_during_refresh_.erase(typed);
  }
}

// Walks backwards so deleting a row does not shift rows not yet visited; a row whose UID matches
// no listed UID, ignoring case, is deleted: rows A, B, C with listed {a, c} lose B.
void DeviceTableBase::finish_refresh_(const std::set<std::string>& listed) {
  commit_editor();
  typed_during_refresh_.clear();
  for (int r = rows() - 1; r >= 0; --r) {
    std::string uid = cell(r, DeviceTableHeaderName::UID);
    bool known = std::any_of(listed.begin(), listed.end(), [&](const std::string& u) { return same_name(u, uid); });
    if (!known) model_->DeleteRows(static_cast<std::size_t>(r), 1);
  }
  overlaps_dirty_ = true;
  // A refresh keeps the user's chosen sort; after swap_rows, sorted_col_ is negative and the order
  // is left alone.
  if (sorted_col_ >= 0) apply_sort_();
  if (wxGrid* g = grid_.get()) g->ForceRefresh();
}

// Rewrites a row from fresh values: current texts are replaced and update marks cleared, so
// earlier save colours vanish. The check-box cell is set empty, so a refresh unticks the row.
void DeviceTableBase::update_row(int row, const RowValues& values, int personality_count, const FixtureLimits& limits) {
  wxGrid* g = grid_.get();
  if (row < 0 || !g) return;
  auto& rows = model_->rows();
  if (row >= static_cast<int>(rows.size())) model_->AppendRows(static_cast<std::size_t>(row) + 1 - rows.size());
  TableRowView& view = rows[static_cast<std::size_t>(row)];
  view.current.clear();
  view.updated.clear();
  view.personality_count = personality_count;
  view.limits = limits;
  for (std::size_t c = 0; c < names_.size(); ++c) {
    view.cells[c] = static_cast<int>(c) == checkbox_col_ ? std::string() : text_of(values, names_[c]);
    view.current[names_[c]] = view.cells[c];
  }
  refresh_row(row);
  fit_row(row);
}

// Marks overlaps stale even when no grid is present, since any row change may move an address or
// footprint.
void DeviceTableBase::refresh_row(int row) {
  overlaps_dirty_ = true;
  wxGrid* g = grid_.get();
  if (!g || row < 0 || row >= g->GetNumberRows()) return;
  g->RefreshBlock(row, 0, row, g->GetNumberCols() - 1);
}

// Columns only grow to fit the new row: measuring one row is cheap, while
// sizing the whole grid on every row would cost as much as the grid is long.
void DeviceTableBase::fit_row(int row) {
  wxGrid* g = grid_.get();
  if (!g || row < 0 || row >= g->GetNumberRows()) return;
  bool grew = false;
  wxClientDC dc(g->GetGridWindow());
  dc.SetFont(g->GetDefaultCellFont());
  for (int c = 0; c < g->GetNumberCols(); ++c) {
    if (g->GetColSize(c) == 0) continue;  // hidden by the column filter
    // 16 pixels of padding on top of the text: text 84 pixels wide needs 100, so a 90 pixel column
    // widens to 100 and a 120 pixel column stays.
    int w = dc.GetTextExtent(g->GetCellValue(row, c)).GetWidth() + 16;
    if (w > g->GetColSize(c)) {
      g->SetColSize(c, w);
      grew = true;
    }
  }
  // Only a widening redraws the whole grid.
  if (grew) g->ForceRefresh();
}

// Integer columns are read through typed_cell_value; all others, the check-box column included,
// keep their stored text.
std::vector<RowValues> DeviceTableBase::get_table_info() const {
  std::vector<RowValues> out;
  for (const auto& r : model_->rows()) {
    RowValues m;
    for (std::size_t c = 0; c < names_.size(); ++c) {
      auto type = DeviceTableHeaderName::data_type(names_[c]);
      if (type == ColDataType::INTEGER) m[names_[c]] = typed_cell_value(names_[c], Json(r.cells[c]));
      else m[names_[c]] = r.cells[c];
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Row i of get_table_info matches model row i, so the tick is read from the model by the same
// index.
std::vector<RowValues> DeviceTableBase::get_all_checked_row_data() const {
  std::vector<RowValues> out;
  auto all = get_table_info();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (checkbox_col_ >= 0 && !model_->rows()[i].cells[static_cast<std::size_t>(checkbox_col_)].empty())
      out.push_back(all[i]);
  return out;
}

// Checked rows whose UID has no row data any more are skipped.
std::vector<std::shared_ptr<Device>> DeviceTableBase::get_checked_devices() const {
  std::vector<std::shared_ptr<Device>> out;
  for (const auto& r : get_all_checked_row_data())
    if (auto d = row_data_of(cell_text(r.at(std::string(DeviceTableHeaderName::UID))))) out.push_back(d->device());
  return out;
}

// Maps the UID of each checked row to its value in col; rows without that column are left out.
std::map<std::string, Json> DeviceTableBase::get_checked_dev_info(std::string_view col) const {
  std::map<std::string, Json> out;
  for (const auto& r : get_all_checked_row_data()) {
    auto it = r.find(std::string(col));
    if (it != r.end()) out[cell_text(r.at(std::string(DeviceTableHeaderName::UID)))] = it->second;
  }
  return out;
}

std::pair<int, int> DeviceTableBase::get_current_row_col() const {
  wxGrid* g = grid_.get();
  if (!g) return {-1, -1};
  return {g->GetGridCursorRow(), g->GetGridCursorCol()};
}

// Sets every tick directly without calling the check-box handler.
void DeviceTableBase::select_all_devices(bool select) {
  if (checkbox_col_ < 0) return;
  for (auto& r : model_->rows()) r.cells[static_cast<std::size_t>(checkbox_col_)] = select ? "1" : "";
  if (wxGrid* g = grid_.get()) g->ForceRefresh();
}

// External data is matched to rows by trimmed UID; rows without a UID, with an unknown UID or
// without row data are logged and skipped. Only editable columns are written, and they show as
// edits until saved.
void DeviceTableBase::modify_table_data(const std::vector<RowValues>& rows) {
  for (const auto& r : rows) {
    auto uid = r.find(std::string(DeviceTableHeaderName::UID));
    if (uid == r.end()) {
      logger->error("UID is not provided in the data. Skip.");
      continue;
    }
    int row = row_of_uid(trimmed_text(cell_text(uid->second)));
    if (row < 0 || !row_data_of(cell(row, DeviceTableHeaderName::UID))) {
      logger->error("UID: {} is not found in the table. Skip.", cell_text(uid->second));
      continue;
    }
    for (const auto& [col, value] : r)
      if (columns_->is_editable_col(col)) set_cell(row, col, cell_text(value));
    refresh_row(row);
    fit_row(row);
  }
}

// Closes any editor and deletes every grid row through the grid, which also notifies the model;
// row data is kept, unlike in reset.
void DeviceTableBase::reset_gui() {
  overlaps_dirty_ = true;
  if (wxGrid* g = grid_.get()) {
    if (g->IsCellEditControlEnabled()) g->DisableCellEditControl();
    if (g->GetNumberRows() > 0) g->DeleteRows(0, g->GetNumberRows());
  }
}

void DeviceTableBase::reset() {
  reset_gui();
  std::lock_guard lock(data_m_);
  row_data_.clear();
}

// Case-insensitive header lookup; a miss is logged and gives -1, which every caller treats as "no
// such column".
int DeviceTableBase::col_index(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (same_name(names_[i], name)) return static_cast<int>(i);
  logger->error("Couldn't find the header in the table: {}", name);
  return -1;
}

// Empty for a bad row or unknown column.
std::string DeviceTableBase::cell(int row, std::string_view col) const {
  int c = col_index(col);
  if (row < 0 || row >= rows() || c < 0) return {};
  return model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(c)];
}

// Writes the cell without touching current, so the cell shows as an edit relative to the fixture.
void DeviceTableBase::set_cell(int row, std::string_view col, const std::string& text) {
  int c = col_index(col);
  if (row < 0 || row >= rows() || c < 0) return;
  model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(c)] = text;
  refresh_row(row);
}

int DeviceTableBase::rows() const { return model_ ? static_cast<int>(model_->rows().size()) : 0; }

// A copy: callers may read it after the row changes.
std::map<std::string, std::string> DeviceTableBase::current_texts(int row) const {
  if (row < 0 || row >= rows()) return {};
  return model_->rows()[static_cast<std::size_t>(row)].current;
}

FixtureLimits DeviceTableBase::limits_of(int row) const {
  if (row < 0 || row >= rows()) return {};
  return model_->rows()[static_cast<std::size_t>(row)].limits;
}

bool DeviceTableBase::ticked(int row) const {
  if (row < 0 || row >= rows() || checkbox_col_ < 0) return false;
  return !model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(checkbox_col_)].empty();
}

int DeviceTableBase::personality_count(int row) const {
  if (row < 0 || row >= rows()) return 0;
  return model_->rows()[static_cast<std::size_t>(row)].personality_count;
}

// First an exact, case-insensitive text match; then both sides are parsed as fixture UIDs, so two
// spellings of the same UID find the same row. An unparsable query gives -1.
int DeviceTableBase::row_of_uid(std::string_view uid) const {
  int c = col_index(DeviceTableHeaderName::UID);
  if (c < 0) return -1;
  const auto& rs = model_->rows();
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (same_name(rs[i].cells[static_cast<std::size_t>(c)], uid)) return static_cast<int>(i);
  // A UID as people type it ("7A70:00000001", with blanks) is the same fixture.
  auto wanted = parse_fixture_uid(uid);
  if (!wanted) return -1;
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (parse_fixture_uid(rs[i].cells[static_cast<std::size_t>(c)]) == wanted) return static_cast<int>(i);
  return -1;
}

// Precedence: out-of-range and check-box cells get DEFAULT; non-editable cells get SAVED_SUCCESS
// if a save updated them, else NON_EDITABLE; then a refused value, an edit, an address overlap, a
// saved update, and DEFAULT last.
CellState DeviceTableBase::_get_cell_state_color(int row, int col) const {
  if (row < 0 || col < 0 || row >= rows() || col >= static_cast<int>(names_.size())) return CellState::DEFAULT;
  const std::string& name = names_[static_cast<std::size_t>(col)];
  if (col == checkbox_col_) return CellState::DEFAULT;
  const TableRowView& r = model_->rows()[static_cast<std::size_t>(row)];
  // A column the user does not edit turns green only when a save changed
  // it on the fixture (the footprint after a new personality).
  if (!columns_->is_editable_col(name)) return r.updated.count(name) ? CellState::SAVED_SUCCESS : CellState::NON_EDITABLE;
  // A value its fixture would refuse never reaches it: it looks like a
  // failed write, and its tooltip says why.
  if (refusal(row, name)) return CellState::SAVED_FAILED;
  auto cur = r.current.find(name);
  // A cell compares as the table reads it: an integer column by its number.
  Json shown = typed_cell_value(name, Json(r.cells[static_cast<std::size_t>(col)]));
  std::string now = cur == r.current.end() ? std::string() : cur->second;
  // Counts as an edit only when both the typed reading and the raw text differ from the current
  // value; either one matching means no edit.
  if (cell_text(shown) != now && r.cells[static_cast<std::size_t>(col)] != now) return CellState::CHANGED;
  if (name == DeviceTableHeaderName::DMX_ADDR && overlap(row)) return CellState::WARNING;
  if (r.updated.count(name)) return CellState::SAVED_SUCCESS;
  return CellState::DEFAULT;
}

// Nothing to refuse out of range, in a non-editable or unknown column, or when the cell still
// equals the fixture's text; otherwise the value is checked against the row's limits and only a
// REFUSED result yields its reason.
std::optional<std::string> DeviceTableBase::refusal(int row, std::string_view col) const {
  if (row < 0 || row >= rows() || !columns_->is_editable_col(col)) return std::nullopt;
  int c = col_index(col);
  if (c < 0) return std::nullopt;
  const TableRowView& r = model_->rows()[static_cast<std::size_t>(row)];
  const std::string& typed = r.cells[static_cast<std::size_t>(c)];
  auto cur = r.current.find(names_[static_cast<std::size_t>(c)]);
  // As the row's save sees it: a cell that still shows the fixture's value
  // is no edit, whatever it reads as.
  if (cur != r.current.end() && cur->second == typed) return std::nullopt;
  auto checked = check_cell_value(names_[static_cast<std::size_t>(c)], Json(typed), r.limits);
  if (checked.kind != CellCheck::Kind::REFUSED) return std::nullopt;
  return checked.reason;
}

// A refusal reason takes precedence; only the address column also shows overlap text.
std::string DeviceTableBase::cell_tip(int row, int col) const {
  if (col < 0 || col >= static_cast<int>(names_.size())) return {};
  const std::string& name = names_[static_cast<std::size_t>(col)];
  if (auto why = refusal(row, name)) return *why;
  if (name == DeviceTableHeaderName::DMX_ADDR) return overlap(row).value_or(std::string());
  return {};
}

// Overlap texts are cached by UID and rebuilt only after something set overlaps_dirty_.
std::optional<std::string> DeviceTableBase::overlap(int row) const {
  if (row < 0 || row >= rows() || !columns_->has_col(DeviceTableHeaderName::DMX_ADDR) ||
      !columns_->has_col(DeviceTableHeaderName::FOOTPRINT))
    return std::nullopt;
  if (overlaps_dirty_) {
    // The addresses as the cells show them, edits included: what Save would
    // leave on the line.
    const std::size_t a = static_cast<std::size_t>(col_index(DeviceTableHeaderName::DMX_ADDR));
    const std::size_t f = static_cast<std::size_t>(col_index(DeviceTableHeaderName::FOOTPRINT));
    std::vector<int> addresses;
    std::vector<AddressPlanRow> plan_rows;
    for (const auto& r : model_->rows()) {
      auto addr = whole_number(Json(r.cells[a]));
      auto fp = whole_number(Json(r.cells[f]));
      bool known = addr && *addr >= AddressPlanner::FIRST_SLOT && *addr <= AddressPlanner::LAST_SLOT && fp &&
                   *fp > 0 && *fp <= AddressPlanner::LAST_SLOT;
      // A row with an unreadable or out-of-range address or footprint goes in with address 0 and
      // footprint 0.
      addresses.push_back(known ? static_cast<int>(*addr) : 0);
      plan_rows.push_back({r.cells[static_cast<std::size_t>(col_index(DeviceTableHeaderName::UID))],
                           known ? static_cast<int>(*fp) : 0});
    }
    overlap_of_.clear();
    for (const auto& shared : AddressPlanner::overlaps(addresses, plan_rows))
      for (std::size_t i : {shared.row, shared.other}) {
        auto& text = overlap_of_[plan_rows[i].uid];
        // Each pair appends its message to both rows: a row overlapping two others gets two lines,
        // separated by a newline.
        text += (text.empty() ? "" : "\n") + shared.message;
      }
    overlaps_dirty_ = false;
  }
  auto it = overlap_of_.find(cell(row, DeviceTableHeaderName::UID));
  if (it == overlap_of_.end()) return std::nullopt;
  return it->second;
}

void DeviceTableBase::on_grid_motion_(wxMouseEvent& e) {
  // Skipped first so the grid still gets the motion.
  e.Skip();
  wxGrid* g = grid_.get();
  if (!g) return;
  wxGridCellCoords at = g->XYToCell(g->CalcUnscrolledPosition(e.GetPosition()));
  std::string tip = cell_tip(at.GetRow(), at.GetCol());
  // The tooltip is set only when its text changes, not on every mouse move.
  if (tip == tip_shown_) return;
  tip_shown_ = tip;
  if (tip.empty()) g->GetGridWindow()->UnsetToolTip();
  else g->GetGridWindow()->SetToolTip(wxString::FromUTF8(tip));
}

// Writes each row whose UID has row data and returns the UIDs whose save was refused or had any
// column fail; refusals are gathered into one error message after the loop.
std::vector<std::string> DeviceTableBase::save_rows(const std::vector<RowValues>& rows) {
  std::lock_guard work(work_m_);
  std::vector<std::string> failed;
  std::vector<std::string> refused;
  for (const auto& r : rows) {
    stop_point();
    auto uid_it = r.find(std::string(DeviceTableHeaderName::UID));
    if (uid_it == r.end()) continue;
    std::string uid = cell_text(uid_it->second);
    auto data = row_data_of(uid);
    if (!data) continue;  // a row left over from a longer list: nothing to write to
    std::string invalid, reason;
    std::optional<std::map<std::string, bool>> result;
    {
      // A row is written whole; a stop (the panel left) waits for it and
      // keeps the next row from beginning. Rows not reached keep their edits.
      PanelLine::WriteSection row_write("saving the row of " + uid, 4);
      result = data->save(r, &invalid, &reason);
    }
    if (!result) {
      // One fixture's refusal is no reason to leave the others unwritten.
      refused.push_back(fmt::format("{}: {}", uid, reason.empty() ? "invalid " + invalid : reason));
      failed.push_back(uid);
      continue;
    }
    RowValues written = data->current_data();
    // Every reported column must be true; an empty result counts as success.
    bool ok = std::all_of(result->begin(), result->end(), [](const auto& kv) { return kv.second; });
    if (!ok) failed.push_back(uid);
    // The GUI side shows the outcome and stores the limits the save left, which refusal checks
    // use.
    post_gui([this, uid, res = *result, written, limits = data->limits()] {
      show_save_result_(uid, res, written);
      int row = row_of_uid(uid);
      if (row >= 0) model_->rows()[static_cast<std::size_t>(row)].limits = limits;
    });
  }
  if (!refused.empty()) {
    std::string text = "Nothing was sent to these fixtures:";
    for (const auto& line : refused) text += "\n" + line;
    Dlg().showmsgbox("Error", text, DlgIcon::Error);
  }
  return failed;
}

// For each written column the fixture's text becomes current and the column is marked updated,
// which colours it green; failed columns keep their old current text, so they still show as edits.
void DeviceTableBase::show_save_result_(const std::string& uid, const std::map<std::string, bool>& result,
                                        const RowValues& written) {
  int row = row_of_uid(uid);
  if (row < 0) return;
  TableRowView& view = model_->rows()[static_cast<std::size_t>(row)];
  for (const auto& [col, ok] : result) {
    if (!ok) continue;
    view.current[col] = text_of(written, col);
    view.updated.insert(col);
    // A column the user does not edit (the footprint after a new
    // personality) shows the value the fixture now has.
    if (!columns_->is_editable_col(col)) set_cell(row, col, text_of(written, col));
  }
  refresh_row(row);
}

// Swaps two whole rows, with their current texts and limits.
void DeviceTableBase::swap_rows(int a, int b) {
  auto& rs = model_->rows();
  if (a < 0 || b < 0 || a >= static_cast<int>(rs.size()) || b >= static_cast<int>(rs.size())) return;
  commit_editor();
  // The user's own order from now on: a refresh keeps it as it is.
  sorted_col_ = -1;
  std::swap(rs[static_cast<std::size_t>(a)], rs[static_cast<std::size_t>(b)]);
  refresh_row(a);
  refresh_row(b);
}

// A click on the check-box column ticks every row unless all are ticked, then clears them all.
// Otherwise the shared direction flips, the column's own arrow flips and the rows are sorted,
// descending when the shared direction is UP.
void DeviceTableBase::sort_by(int col) {
  wxGrid* g = grid_.get();
  if (!g || col < 0 || col >= static_cast<int>(names_.size())) return;
  if (col == checkbox_col_) {
    bool all = rows() > 0 && std::all_of(model_->rows().begin(), model_->rows().end(), [&](const TableRowView& r) {
                 return !r.cells[static_cast<std::size_t>(col)].empty();
               });
    select_all_devices(!all);
    return;
  }
  commit_editor();
  sort_dir_ = sort_dir_ == SortingCol::DOWN ? SortingCol::UP : SortingCol::DOWN;
  auto& arrow = arrows_[static_cast<std::size_t>(col)];
  arrow = arrow == SortingCol::DOWN ? SortingCol::UP : SortingCol::DOWN;
  model_->SetColLabelValue(col, wxString::FromUTF8(names_[static_cast<std::size_t>(col)] + sort_arrow(arrow)));
  sorted_col_ = col;
  sorted_descending_ = sort_dir_ == SortingCol::UP;
  apply_sort_();
}

void DeviceTableBase::apply_sort_() {
  wxGrid* g = grid_.get();
  const int col = sorted_col_;
  if (!g || col < 0 || col >= static_cast<int>(names_.size())) return;
  commit_editor();
  const std::string& name = names_[static_cast<std::size_t>(col)];
  bool numeric = DeviceTableHeaderName::data_type(name) == ColDataType::INTEGER;
  bool descending = sorted_descending_;
  // Each row's key is read once: reading a number per comparison costs the
  // GUI thread n log n conversions on every click and after every refresh.
  auto& rs = model_->rows();
  // number is used only for integer columns, text only for the others; at is the row's old index.
  struct Keyed {
    int number;
    const std::string* text;
    std::size_t at;
  };
  std::vector<Keyed> keys;
  keys.reserve(rs.size());
  for (std::size_t i = 0; i < rs.size(); ++i) {
    const std::string& text = rs[i].cells[static_cast<std::size_t>(col)];
    // Text pointers into rs are used only by the comparator, before any row is moved out.
    keys.push_back({numeric ? typed_cell_value(name, Json(text)).get<int>() : 0, &text, i});
  }
  // Stable, so rows with equal keys keep their present order.
  std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
    if (numeric) return descending ? a.number > b.number : a.number < b.number;
    return descending ? *a.text > *b.text : *a.text < *b.text;
  });
  std::vector<TableRowView> sorted;
  sorted.reserve(rs.size());
  // Rows are moved out in sorted order, so no row is copied.
  for (const auto& k : keys) sorted.push_back(std::move(rs[k.at]));
  rs = std::move(sorted);
  overlaps_dirty_ = true;
  g->ForceRefresh();
}

// The check-box header does nothing while select_all_enabled_ is false; column -1 (the corner or
// row labels) is not sorted.
void DeviceTableBase::on_label_click_(wxGridEvent& e) {
  if (e.GetCol() == checkbox_col_ && !select_all_enabled_) return;
  if (e.GetCol() >= 0) sort_by(e.GetCol());
  if (parent_) parent_->Refresh();
}

// Other columns go on to the grid. A check-box click toggles the tick itself and is not skipped,
// so the grid's bool editor does not also toggle it.
void DeviceTableBase::on_cell_click_(wxGridEvent& e) {
  if (e.GetCol() != checkbox_col_ || checkbox_col_ < 0) {
    e.Skip();
    return;
  }
  int row = e.GetRow();
  if (row < 0 || row >= rows()) return;
  auto& c = model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(checkbox_col_)];
  c = c.empty() ? "1" : "";
  refresh_row(row);
  if (wxGrid* g = grid_.get()) g->SetGridCursor(row, checkbox_col_);
  tick_changed_(row);
}

// Exceptions from the handler are logged at debug level and kept out of the event loop.
void DeviceTableBase::tick_changed_(int row) {
  if (!checkbox_handler_ || row < 0 || row >= rows()) return;
  bool on = !model_->rows()[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(checkbox_col_)].empty();
  try {
    checkbox_handler_(on, row);
  } catch (const std::exception& ex) {
    logger->debug("Failed to handle checkbox action: {}", ex.what());
  }
}

// Any committed edit recolours its row.
void DeviceTableBase::on_cell_changed_(wxGridEvent& e) {
  refresh_row(e.GetRow());
  // A tick by keyboard comes through the grid's own check-box editor: it
  // is the same tick as a click.
  if (checkbox_col_ >= 0 && e.GetCol() == checkbox_col_) tick_changed_(e.GetRow());
  e.Skip();
}

}  // namespace ombrix
