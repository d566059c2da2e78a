#include "component_library/luminaire_table.hpp"

#include <wx/button.h>
#include <wx/sizer.h>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/dlg.hpp"

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;
constexpr int COL_WIDTH = 100;
constexpr int ROW_HEIGHT = 40;
constexpr int VISIBLE_ROWS = 10;

}  // namespace

// ---- LuminareTable -----------------------------------------------------------

LuminareTable::LuminareTable(wxWindow* parent, wxSize size)
    : DeviceTableBase(parent, size, std::make_shared<LuminareTableHeader>(), "LuminareTable") {
  setup_table();
  popup_ = new PersonalityDetailPopup(parent);
  grid()->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, [this](wxGridEvent& e) {
    if (e.GetCol() == col_index(H::PERSONALITY)) show_personalities(e.GetRow());
    else e.Skip();
  });
}

LuminareTable::~LuminareTable() {
  if (auto* p = popup_.get()) p->Destroy();
}

void LuminareTable::show_personalities(int row) {
  auto data = row_data_of(cell(row, H::UID));
  PersonalityDetailPopup* popup = popup_.get();
  if (!data || !popup) return;
  std::vector<std::string> descriptions;
  {
    BusyContext busy("Fetching Personality Details...");
    if (wxGrid* g = grid()) g->SetGridCursor(row, col_index(H::PERSONALITY));
    // A read or save running on a worker has the fixture now; this short
    // read waits for none of it.
    std::unique_lock work(work_m_, std::try_to_lock);
    if (!work.owns_lock()) {
      logger->info("The table is busy with the fixtures. Try again when it is done.");
      return;
    }
    descriptions = data->device()->get_personalities_description();
  }
  std::string uid = cell(row, H::UID);
  for (auto& c : uid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  popup->SetTitle(wxString::FromUTF8(fmt::format("#{}. {} : Personality Details", row + 1, uid)));
  popup->update_details(descriptions, cell(row, H::PERSONALITY));
  if (popup->ShowModal() == wxID_OK && popup->selected_personality() > 0) {
    set_cell(row, H::PERSONALITY, std::to_string(popup->selected_personality()));
    refresh_row(row);
  }
}

// ---- PersonalityDetailPopup ------------------------------------------------------

PersonalityDetailPopup::PersonalityDetailPopup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Personality Details", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Note: Double-click the detail to make a selection"), 0, wxALL, 6);
  grid_ = new wxGrid(this, wxID_ANY);
  grid_->CreateGrid(0, 1);
  grid_->SetColLabelValue(0, "Detail");
  grid_->EnableEditing(false);
  sizer->Add(grid_, 1, wxEXPAND | wxALL, 6);
  SetSizer(sizer);
  grid_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& e) { choose_row(e.GetRow()); });
}

void PersonalityDetailPopup::update_details(const std::vector<std::string>& descriptions, const std::string& current) {
  if (descriptions != shown_) {
    if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
    grid_->AppendRows(static_cast<int>(descriptions.size()));
    for (std::size_t i = 0; i < descriptions.size(); ++i)
      grid_->SetCellValue(static_cast<int>(i), 0, wxString::FromUTF8(descriptions[i]));
    shown_ = descriptions;
  }
  Json n = typed_cell_value(H::PERSONALITY, Json(current));
  selected_ = n.get<int>() >= 1 && n.get<int>() <= static_cast<int>(shown_.size()) ? n.get<int>() : -1;
  paint_selection_();
  grid_->AutoSizeColumn(0);
}

void PersonalityDetailPopup::paint_selection_() {
  for (int r = 0; r < grid_->GetNumberRows(); ++r)
    grid_->SetCellBackgroundColour(r, 0, r + 1 == selected_ ? wxColour(0, 255, 0) : grid_->GetDefaultCellBackgroundColour());
  grid_->ForceRefresh();
}

void PersonalityDetailPopup::choose_row(int row) {
  if (row < 0 || row >= grid_->GetNumberRows()) return;
  selected_ = row + 1;
  paint_selection_();
  if (IsModal()) EndModal(wxID_OK);
}

void LuminareTable::swap_row(int row1, int row2) {
  if (row2 < 0 || row2 >= rows() || row1 < 0 || row1 >= rows()) return;
  swap_rows(row1, row2);
  if (wxGrid* g = grid()) {
    int col = std::max(0, g->GetGridCursorCol());
    g->SetGridCursor(row2, col);
    g->SelectRow(row2);
  }
}

void LuminareTable::filter_table_col(const std::vector<std::string>& names) {
  wxGrid* g = grid();
  if (!g) return;
  for (int c = 0; c < g->GetNumberCols(); ++c) {
    if (c == checkbox_col_) continue;
    bool shown = std::find(names.begin(), names.end(), names_[static_cast<std::size_t>(c)]) != names.end();
    if (shown) g->AutoSizeColumn(c, false);
    else g->SetColSize(c, 0);
  }
  g->ForceRefresh();
}

std::vector<RowValues> LuminareTable::capture(bool selected_only, std::vector<std::string>* refused) const {
  // The cells' texts: the row data reads them as the table does, and a cell
  // still showing "None" is then no edit.
  std::vector<RowValues> out;
  for (int r = 0; r < rows(); ++r) {
    if (selected_only && cell(r, DeviceTableHeaderName::ID).empty()) continue;
    RowValues row;
    auto now = current_texts(r);
    for (const auto& c : names_) {
      auto why = refusal(r, c);
      if (!why) {
        row[c] = cell(r, c);
        continue;
      }
      // The rest of the row is still written: only this cell stays back.
      row[c] = now[c];
      if (refused) refused->push_back(fmt::format("{}: {}", cell(r, DeviceTableHeaderName::UID), *why));
    }
    out.push_back(std::move(row));
  }
  return out;
}

void LuminareTable::select_all_devices(bool select) {
  DeviceTableBase::select_all_devices(select);
  if (select_all_handler_) select_all_handler_(select);
}

// ---- FilterPopup ---------------------------------------------------------------

FilterPopup::FilterPopup(wxWindow* parent, const std::string& title, const std::vector<std::string>& options)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxSize(200, 300)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (const auto& o : options) {
    auto* box = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8(o));
    box->SetValue(true);
    boxes_.push_back(box);
    sizer->Add(box, 0, wxALL, 4);
  }
  save_ = new wxButton(this, wxID_ANY, "Save");
  sizer->Add(save_, 0, wxALIGN_RIGHT | wxALL, 6);
  SetSizer(sizer);
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    save_handler_();
    Hide();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
}

std::vector<std::string> FilterPopup::get_checked_options() const {
  std::vector<std::string> out;
  for (auto* b : boxes_)
    if (b->GetValue()) out.push_back(b->GetLabel().utf8_string());
  return out;
}

// ---- ReportWindow ----------------------------------------------------------------

ReportWindow::ReportWindow(wxWindow* parent, const std::string& title, const std::string& text, const std::string& yes)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxSize(760, 420),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Read-only, not disabled: the user selects and copies from it.
  text_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                         wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
  sizer->Add(text_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* copy = new wxButton(this, wxID_ANY, "Copy all");
  copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    text_->SelectAll();
    text_->Copy();
  });
  buttons->Add(copy, 0, wxRIGHT, 8);
  buttons->AddStretchSpacer();
  if (yes.empty()) {
    buttons->Add(new wxButton(this, wxID_OK, "Close"));
  } else {
    buttons->Add(new wxButton(this, wxID_OK, wxString::FromUTF8(yes)), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  }
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);
}

std::string ReportWindow::text() const { return text_->GetValue().utf8_string(); }

// ---- LuminareDetailTable ---------------------------------------------------------

LuminareDetailTable::LuminareDetailTable(wxWindow* parent) : ModularBaseClass(parent, "LuminareDetailTable") {
  TITLE = "Device Detail";
  HEIGHT = 5;
  WIDTH = 5;
  // Their frames sit inside this module's frame.
  tools_ = std::make_unique<BasicRdmTools>(box());
  utils_ = std::make_unique<UtilsTool>(box());
  setup_gui();
}

LuminareDetailTable::~LuminareDetailTable() {
  if (FilterPopup* f = filter_.get()) f->Destroy();
}

void LuminareDetailTable::_setup_gui() {
  wxWindow* b = box();
  const auto& names = LuminareTableHeader().get_headers();
  table_ = std::make_unique<LuminareTable>(
      b, wxSize(COL_WIDTH * static_cast<int>(names.size()), ROW_HEIGHT * VISIBLE_ROWS));
  std::vector<std::string> options;
  for (const auto& n : names)
    if (n != H::ID) options.push_back(n);
  filter_ = new FilterPopup(b, "Filtering Column Options", options);
  filter_->set_save_handler([this] {
    table_->filter_table_col(filter_->get_checked_options());
    relayout_();
  });
  utils_->initialise([this] { export_table(); }, [this] { import_table(); },
                     [this] {
                       if (filter_) filter_->Show();
                     });
  table_->set_checkbox_action_handler([this](bool on, int row) {
    if (!identify_on_) return;
    auto data = table_->row_data_of(table_->cell(row, H::UID));
    // The GUI thread never sends: identify goes on the line.
    if (data) write_on_line(on ? "Identify ON" : "Identify OFF", [data, on] { data->set_identify(on); });
  });
  // Identify follows the ticks only while "Identify On Selection" is on:
  // the header's turning it off ends that too.
  table_->set_select_all_handler([this](bool) {
    identify_on_ = false;
    turn_off_identify();
  });
  tools_->set_discovery_running_handler([this](bool running) { table_->enable_select_all(!running); });
  // The basic RDM tools take their row when the host initialises them;
  // their frame is placed here already.
  add_content_widget_next_row(tools_->component(), 0, wxALIGN_LEFT, wxGBSpan(1, 2));
  add_content_widget_next_row(utils_->component(), 1, wxALIGN_RIGHT);
  add_content_widget_next_row(table_->component(), 0, wxEXPAND, wxGBSpan(1, 2));
  add_content_widget_next_row(
      new wxStaticText(b, wxID_ANY, "Note: Right-click on personality to view all available personalities for the selected device."));
  discard_ = new wxButton(b, wxID_ANY, "Discard edits");
  discard_->SetToolTip("Put the values last read back into the selected rows (nothing is read or sent)");
  add_content_widget_next_col(discard_.get(), 1, wxALIGN_RIGHT);
  discard_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { table_->discard_edits(table_->selected_rows()); });
}

void LuminareDetailTable::initialise(Handler disc_handler, Handler identify_handler, Handler update_handler,
                                     Handler save_handler) {
  tools_->initialise(std::move(disc_handler), std::move(identify_handler), std::move(update_handler),
                     std::move(save_handler));
  relayout_();
}

void LuminareDetailTable::relayout_() {
  if (parent) {
    parent->Layout();
    parent->Refresh();
  }
}

void LuminareDetailTable::update_table(const std::vector<std::shared_ptr<Device>>& devices) {
  if (devices.empty()) {
    call_on_gui([this] { reset(false); });
  } else {
    table_->update_table(devices);
  }
  tools_->show_count(static_cast<int>(devices.size()));
  call_on_gui([this] { relayout_(); });
}

std::vector<RowValues> LuminareDetailTable::capture_info(std::vector<std::string>* refused) {
  table_->commit_editor();
  bool any = !table_->get_all_checked_row_data().empty();
  if (any) logger->info("Selected Devices Detected. Only save selected devices..");
  return table_->capture(any, refused);
}

std::optional<std::filesystem::path> LuminareDetailTable::export_table() {
  std::vector<std::string> cols = filter_ ? filter_->get_checked_options() : std::vector<std::string>{};
  std::vector<RowValues> rows;
  // The cells as the table shows them, so an unread value goes out as "None".
  for (int r = 0; r < table_->rows(); ++r) {
    RowValues row;
    for (const auto& c : cols) row[c] = table_->cell(r, c);
    rows.push_back(std::move(row));
  }
  return utils_->export_data_to_excel(rows, cols);
}

void LuminareDetailTable::import_table() {
  Dlg dlg;
  if (table_->rows() == 0) {
    dlg.showmsgbox("Information", "Table is empty. Please perform discovery first.", DlgIcon::Information);
    return;
  }
  auto file = utils_->import_data_from_excel();
  if (!file) return;
  table_->commit_editor();
  // The fixtures as the table last read them.
  std::vector<LineFixture> line;
  for (int r = 0; r < table_->rows(); ++r) {
    std::string uid = table_->cell(r, H::UID);
    if (!table_->row_data_of(uid)) continue;
    LineFixture f{uid, {}, table_->personality_count(r), table_->limits_of(r).response_time};
    for (const auto& [col, text] : table_->current_texts(r)) f.current[col] = typed_cell_value(col, Json(text));
    line.push_back(std::move(f));
  }
  ImportPlan plan = plan_import(*file, line, table_->columns());
  std::string report;
  for (const auto& l : plan.report()) report += l + "\n";
  // The report is what Save will do: edits already in the table go too,
  // and a save of ticked rows leaves the unticked ones alone.
  for (const auto& l : save_scope_notes_(plan)) report += l + "\n";
  logger->info("Import of {}:\n{}", file->string(), report);
  if (plan.file_error) {
    dlg.showmsgbox("Error", fmt::format("Error occurred while importing file: {}", *plan.file_error), DlgIcon::Error);
    return;
  }
  if (plan.changes.empty()) {
    show_report_("Import", report);
    return;
  }
  if (!show_report_("Import",
                    report + "\nPut these changes into the table? They reach the fixtures with \"Save to Luminaire\".",
                    "Put into the table"))
    return;
  std::vector<RowValues> rows;
  for (const auto& c : plan.changes) {
    RowValues r = c.values;
    r[std::string(H::UID)] = c.uid;
    rows.push_back(std::move(r));
  }
  table_->modify_table_data(rows);
}

bool LuminareDetailTable::show_report_(const std::string& title, const std::string& text, const std::string& yes) {
  ReportWindow window(box(), title, text, yes);
  int answer = report_runner_ ? report_runner_(window) : window.ShowModal();
  return !yes.empty() && answer == wxID_OK;
}

std::vector<std::string> LuminareDetailTable::save_scope_notes_(const ImportPlan& plan) const {
  std::vector<std::string> out;
  const LuminareTable& t = *table_;
  bool ticked_only = false;
  for (int r = 0; r < t.rows(); ++r) ticked_only = ticked_only || t.ticked(r);
  std::map<std::string, const ImportChange*> imported;
  for (const auto& c : plan.changes) imported[c.uid] = &c;
  for (int r = 0; r < t.rows(); ++r) {
    std::string uid = t.cell(r, H::UID);
    auto change = imported.find(uid);
    if (ticked_only && !t.ticked(r)) {
      if (change != imported.end())
        out.push_back(fmt::format("Sheet row {} ({}): its table row is not ticked, so Save leaves it until it is",
                                  change->second->sheet_row, uid));
      continue;
    }
    auto now = t.current_texts(r);
    std::string what;
    for (const auto& col : t.columns().editable_cols()) {
      if (change != imported.end() && change->second->values.count(col)) continue;
      std::string typed = t.cell(r, col);
      if (typed == now[col] || is_no_value(Json(typed))) continue;
      if (auto why = t.refusal(r, col)) {
        out.push_back(fmt::format("Table row {} ({}): {} is not sent: {}", r + 1, uid, col, *why));
        continue;
      }
      what += fmt::format("{}{} {} -> {}", what.empty() ? "" : ", ", col, now[col], typed);
    }
    if (!what.empty()) out.push_back(fmt::format("Table row {} ({}), edited before, also saved: {}", r + 1, uid, what));
  }
  return out;
}

void LuminareDetailTable::switch_status_identify(bool on) {
  identify_on_ = on;
  // The ticked rows are taken here; the commands go on the line.
  auto devices = table_->get_checked_devices();
  if (devices.empty()) return;
  write_on_line(
      on ? "Identify ON" : "Identify OFF",
      [devices, on] {
        for (const auto& d : devices) d->set_identify(on ? 1 : 0);
      },
      {}, static_cast<int>(devices.size()));
}

void LuminareDetailTable::move_row(int step) {
  auto [row, col] = table_->get_current_row_col();
  (void)col;
  table_->swap_row(row, row + step);
}

void LuminareDetailTable::modified_table_data(const std::vector<RowValues>& rows) {
  if (!rows.empty()) table_->modify_table_data(rows);
}

void LuminareDetailTable::reset(bool gui_only) {
  if (gui_only) table_->reset_gui();
  else table_->reset();
  relayout_();
}

}  // namespace ombrix
