#pragma once
// Three icon buttons above the luminaire table: export the table to a
// workbook, import values from one, choose the visible columns. The host
// decides what each does and which rows and columns go out.

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/device_table/device_row_data.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class UtilsTool final : public ModularBaseClass {
 public:
  using Handler = std::function<void()>;
  // Shows the dialog; the chosen path, or nothing when the user cancelled.
  // Tests put in one that answers without a person.
  using DialogRunner = std::function<std::optional<std::string>(wxFileDialog&)>;

  explicit UtilsTool(wxWindow* parent);

  void initialise(Handler export_handler, Handler import_handler, Handler filter_handler);

  // With at least one row: writes them (only `columns`, in that order) to
  // the file the user chooses in a Save-as box, which offers
  // "devices detail - {timestamp}.xlsx" in the folder of the last export
  // (the working folder at first), shows "Data exported to {file}" and
  // returns it; nothing when the user cancels. Without rows: the box "No
  // data to export" and nothing.
  std::optional<std::filesystem::path> export_data_to_excel(const std::vector<RowValues>& rows,
                                                            const std::vector<std::string>& columns);
  // The workbook the user chooses, from the folder of the last one; nothing
  // when the user cancels.
  std::optional<std::filesystem::path> import_data_from_excel();

  void set_dialog_runner(DialogRunner runner) { runner_ = std::move(runner); }
  wxBitmapButton* export_button() const { return export_.get(); }
  wxBitmapButton* import_button() const { return import_.get(); }
  wxBitmapButton* filter_button() const { return filter_.get(); }

 protected:
  void _setup_gui() override;

 private:
  Handler export_handler_ = [] {}, import_handler_ = [] {}, filter_handler_ = [] {};
  wxWeakRef<wxBitmapButton> export_, import_, filter_;
  std::filesystem::path last_import_, last_export_;
  DialogRunner runner_;
};

}  // namespace ombrix
