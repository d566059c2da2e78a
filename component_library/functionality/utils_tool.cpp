#include "component_library/functionality/utils_tool.hpp"

#include <wx/artprov.h>
#include <wx/filefn.h>

#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/dlg.hpp"

namespace ombrix {

UtilsTool::UtilsTool(wxWindow* parent) : ModularBaseClass(parent, "UtilsTool") {
  HEIGHT = 0;
  WIDTH = 4;
  setup_gui();
  // No border gap around the three buttons.
  if (auto* item = component()->GetItem(grid())) item->SetBorder(0);
}

void UtilsTool::initialise(Handler export_handler, Handler import_handler, Handler filter_handler) {
  if (export_handler) export_handler_ = std::move(export_handler);
  if (import_handler) import_handler_ = std::move(import_handler);
  if (filter_handler) filter_handler_ = std::move(filter_handler);
}

void UtilsTool::_setup_gui() {
  wxWindow* b = box();
  auto icon = [](const wxArtID& id) { return wxArtProvider::GetBitmapBundle(id, wxART_BUTTON, wxSize(16, 16)); };
  export_ = new wxBitmapButton(b, wxID_ANY, icon(wxART_FILE_SAVE_AS));
  import_ = new wxBitmapButton(b, wxID_ANY, icon(wxART_FILE_OPEN));
  filter_ = new wxBitmapButton(b, wxID_ANY, icon(wxART_LIST_VIEW));
  export_->SetToolTip("Export Table data to excel file");
  import_->SetToolTip("Import data from excel file");
  filter_->SetToolTip("Filter Table columns");
  add_content_widget_next_row(export_.get());
  add_content_widget_next_col(import_.get());
  add_content_widget_next_col(filter_.get());
  export_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { export_handler_(); });
  import_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { import_handler_(); });
  filter_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { filter_handler_(); });
}

std::optional<std::filesystem::path> UtilsTool::export_data_to_excel(const std::vector<RowValues>& rows,
                                                                     const std::vector<std::string>& columns) {
  Dlg dlg;
  if (rows.empty()) {
    dlg.showmsgbox("Error", "No data to export", DlgIcon::Error);
    return std::nullopt;
  }
  // The user picks the place; the time-stamped name is the default.
  const std::string name = export_file_name(std::chrono::system_clock::now());
  wxString folder = last_export_.empty() ? wxGetCwd() : wxString::FromUTF8(last_export_.parent_path().string());
  wxFileDialog dialog(box(), "Export the table", folder, wxString::FromUTF8(name), "Excel files (*.xlsx)|*.xlsx",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  std::optional<std::string> chosen;
  if (runner_) {
    chosen = runner_(dialog);
  } else if (dialog.ShowModal() == wxID_OK) {
    chosen = dialog.GetPath().utf8_string();
  }
  if (!chosen) return std::nullopt;
  std::filesystem::path file = *chosen;
  last_export_ = file;
  try {
    write_table_file(file, columns, rows);
  } catch (const std::exception& e) {
    dlg.showmsgbox("Error", fmt::format("Error occurred while exporting file: {}", e.what()), DlgIcon::Error);
    return std::nullopt;
  }
  logger->info("Data exported to {}", file.string());
  dlg.showmsgbox("Success", fmt::format("Data exported to {}", file.string()), DlgIcon::Information);
  return file;
}

std::optional<std::filesystem::path> UtilsTool::import_data_from_excel() {
  wxString folder = last_import_.empty() ? wxString() : wxString(last_import_.parent_path().string());
  wxFileDialog dialog(box(), "Choose a file", folder, wxEmptyString, "Excel files (*.xlsx)|*.xlsx",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  std::optional<std::string> chosen;
  if (runner_) {
    chosen = runner_(dialog);
  } else if (dialog.ShowModal() == wxID_OK) {
    chosen = dialog.GetPath().utf8_string();
  }
  if (!chosen) return std::nullopt;
  last_import_ = *chosen;
  return last_import_;
}

}  // namespace ombrix
