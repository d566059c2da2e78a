/*
 * Builds a labelled path field with a browse button on a panel and binds the button to on_choose_.
 * A click opens an open-file dialog, or the injected runner, starting in the current path's
 * folder, and the first returned path replaces the field's text.
 */
#include "Utility/file_chooser.hpp"

#include <wx/gbsizer.h>

#include <filesystem>

#include "ui/common/ombrix_panel.hpp"
#include "ui/common/pictures.hpp"
#include "ui/common/sizes.hpp"

namespace ombrix {

FileSelectionWidget::FileSelectionWidget(OmbrixPanel* panel, const std::string& label, bool border) {
  auto* text = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(label));
  auto* field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1), wxTE_MULTILINE);
  auto* button = new wxBitmapButton(panel, wxID_ANY, get_scaled_bitmap("file_open_icon", IconSize::MEDIUM),
                                    wxDefaultPosition, IconSize::LARGE);
  label_ = text;
  field_ = field;
  button_ = button;
  if (border) {
    auto* grid = new wxGridBagSizer();
    grid->Add(text, wxGBPosition(0, 0), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(field, wxGBPosition(0, 1), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(button, wxGBPosition(0, 2), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    panel->add_content_widget_next_row(grid, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  } else {
    panel->add_content_widget_next_row(text, 0, 1, wxALIGN_CENTER_VERTICAL);
    panel->add_content_widget_next_col(field);
    panel->add_content_widget_next_col(button);
  }
  // The handler is bound with this, so the destructor must unbind it while the button lives on in
  // the panel.
  button->Bind(wxEVT_BUTTON, &FileSelectionWidget::on_choose_, this);
}

FileSelectionWidget::~FileSelectionWidget() {
  if (button_) button_->Unbind(wxEVT_BUTTON, &FileSelectionWidget::on_choose_, this);
}

void FileSelectionWidget::enable(bool enable) {
  field_->Enable(enable);
  button_->Enable(enable);
}

std::string FileSelectionWidget::get_selection() const { return field_->GetValue().utf8_string(); }

void FileSelectionWidget::on_choose_(wxCommandEvent&) {
  wxString start_dir;
  std::string current = get_selection();
  // Browsing starts where the current path lies: "/data/a.bin" gives "/data"; a bare "a.bin" has
  // no parent and leaves the start folder empty.
  if (!current.empty()) start_dir = wxString::FromUTF8(std::filesystem::path(current).parent_path().string());
  wxFileDialog dialog(field_->GetParent(), "Choose a file", start_dir, wxEmptyString,
                      wxString::FromUTF8(get_file_extension()), wxFD_OPEN);
  std::vector<std::string> paths;
  // A set runner replaces ShowModal but still gets the dialog with its filter and start folder.
  if (runner_) {
    paths = runner_(dialog);
  } else if (dialog.ShowModal() == wxID_OK) {
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const auto& p : chosen) paths.push_back(p.utf8_string());
  }
  // Cancel yields no paths and leaves the field as it was.
  if (!paths.empty()) field_->SetValue(wxString::FromUTF8(paths.front()));
}

}  // namespace ombrix
