#pragma once
// The luminaire table: the device grid with the luminaire columns, row
// swapping, column hiding and saving to the fixtures; the column filter
// dialog; and the "Device Detail" module that puts the basic RDM tools, the
// export/import/filter buttons and the table together.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/weakref.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/device_table/table_exchange.hpp"
#include "component_library/device_table_base.hpp"
#include "component_library/functionality/basic_rdm_tools.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "component_library/functionality/utils_tool.hpp"

namespace ombrix {

// The personality descriptions of one fixture; a double-click chooses one.
class PersonalityDetailPopup final : public wxDialog {
 public:
  explicit PersonalityDetailPopup(wxWindow* parent);
  // Rebuilds the rows only when the descriptions differ from those shown,
  // then selects `current` (a text; one that is no number selects nothing).
  void update_details(const std::vector<std::string>& descriptions, const std::string& current);
  // The chosen personality (row 1 = personality 1); -1 for none.
  int selected_personality() const { return selected_; }
  wxGrid* detail_grid() const { return grid_; }
  // A double-click on `row`: choose it and end the dialog with OK.
  void choose_row(int row);

 private:
  void paint_selection_();

  wxGrid* grid_ = nullptr;
  std::vector<std::string> shown_;
  int selected_ = -1;
};

class LuminareTable final : public DeviceTableBase {
 public:
  LuminareTable(wxWindow* parent, wxSize size);
  ~LuminareTable() override;

  // Right-click on a Personality cell: the fixture's personality list; the
  // one chosen goes into the cell as an unsaved edit.
  void show_personalities(int row);
  PersonalityDetailPopup* personality_popup() const { return popup_.get(); }

  // Exchanges two rows (check boxes included) and moves the cursor to `row2`.
  void swap_row(int row1, int row2);
  // Shows the named columns at their automatic width, hides the others; the
  // check-box column always stays.
  void filter_table_col(const std::vector<std::string>& names);
  // The rows a save writes: in table order, only the checked ones when
  // `selected_only`. A cell its fixture would refuse goes as the value the
  // fixture has (no edit); `refused` hears "UID: reason" for each.
  std::vector<RowValues> capture(bool selected_only, std::vector<std::string>* refused = nullptr) const;
  void select_all_devices(bool select) override;
  void set_select_all_handler(std::function<void(bool)> h) { select_all_handler_ = std::move(h); }

 private:
  std::function<void(bool)> select_all_handler_;
  wxWeakRef<PersonalityDetailPopup> popup_;
};

// A small dialog of check boxes, all ticked at first; "Save" calls the save
// handler and hides it. Closing hides it too; it keeps its ticks.
class FilterPopup final : public wxDialog {
 public:
  FilterPopup(wxWindow* parent, const std::string& title, const std::vector<std::string>& options);
  std::vector<std::string> get_checked_options() const;
  void set_save_handler(std::function<void()> h) { save_handler_ = std::move(h); }
  const std::vector<wxCheckBox*>& boxes() const { return boxes_; }
  wxButton* save_button() const { return save_; }

 private:
  std::vector<wxCheckBox*> boxes_;
  wxButton* save_ = nullptr;
  std::function<void()> save_handler_ = [] {};
};

// A report the user reads at leisure: its text scrolls and can be selected
// and copied. With a question, the affirmative button ends it with wxID_OK
// and the other with wxID_CANCEL; without, one "Close" button.
class ReportWindow final : public wxDialog {
 public:
  ReportWindow(wxWindow* parent, const std::string& title, const std::string& text, const std::string& yes = {});
  std::string text() const;
  wxTextCtrl* text_ctrl() const { return text_; }

 private:
  wxTextCtrl* text_ = nullptr;
};

class LuminareDetailTable final : public ModularBaseClass {
 public:
  using Handler = std::function<void()>;
  // Shows a built report window modally; tests put in one that answers
  // without a person.
  using ReportRunner = std::function<int(ReportWindow&)>;

  explicit LuminareDetailTable(wxWindow* parent);
  ~LuminareDetailTable() override;

  void initialise(Handler disc_handler, Handler identify_handler, Handler update_handler, Handler save_handler);
  BasicRdmTools& basic_tool_ctrl() { return *tools_; }
  UtilsTool& utils_tool() { return *utils_; }
  LuminareTable& table() { return *table_; }
  FilterPopup& filter_popup() { return *filter_; }
  // Puts the values last read back into the selected rows, without the line.
  wxButton* discard_button() const { return discard_.get(); }

  // Worker side: reads the devices' rows into the table; an empty list
  // empties it.
  void update_table(const std::vector<std::shared_ptr<Device>>& devices);
  // GUI thread: the rows to save (only the checked ones when any is checked),
  // without the cells their fixtures would refuse, listed in `refused`.
  std::vector<RowValues> capture_info(std::vector<std::string>* refused = nullptr);
  // Worker side: writes them to the fixtures row by row.
  std::vector<std::string> save_to_fixtures(const std::vector<RowValues>& rows) { return table_->save_rows(rows); }

  // Export and import as the buttons do them.
  std::optional<std::filesystem::path> export_table();
  void import_table();
  void set_report_runner(ReportRunner runner) { report_runner_ = std::move(runner); }
  // Identify on or off for the checked rows now and for rows ticked later.
  void switch_status_identify(bool on);
  void turn_off_identify() { tools_->turn_off_identify(); }

  std::vector<RowValues> get_info_snapshot() const { return table_->get_table_info(); }
  void move_row(int step);
  std::vector<std::shared_ptr<Device>> get_checked_devices() const { return table_->get_checked_devices(); }
  void modified_table_data(const std::vector<RowValues>& rows);
  void reset(bool gui_only = true);

 protected:
  void _setup_gui() override;

 private:
  void relayout_();
  // What Save does beyond the import's own changes, as lines of the report.
  std::vector<std::string> save_scope_notes_(const ImportPlan& plan) const;
  // The report window; with `yes`, true when the user chose it.
  bool show_report_(const std::string& title, const std::string& text, const std::string& yes = {});

  ReportRunner report_runner_;

  std::unique_ptr<BasicRdmTools> tools_;
  std::unique_ptr<UtilsTool> utils_;
  std::unique_ptr<LuminareTable> table_;
  wxWeakRef<FilterPopup> filter_;
  wxWeakRef<wxButton> discard_;
  bool identify_on_ = false;
};

}  // namespace ombrix
