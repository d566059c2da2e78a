#pragma once
// A file chooser row for panels: a label, a field showing the chosen path and
// a button that opens the file dialog.

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrix {

class OmbrixPanel;

class FileSelectionWidget {
 public:
  // Shows the dialog; the chosen paths, or none when the user cancelled.
  // Tests put in one that answers without a person.
  using DialogRunner = std::function<std::vector<std::string>(wxFileDialog&)>;

  // Without `border` the label starts a new content row of the panel and
  // the field and button follow in the next columns; with it the three sit
  // in a small grid of their own spanning three columns.
  FileSelectionWidget(OmbrixPanel* panel, const std::string& label, bool border = false);
  virtual ~FileSelectionWidget();

  void enable(bool enable = true);
  // The chooser's file filter.
  virtual std::string get_file_extension() const { return "All files (*.*)|*.*"; }
  std::string get_selection() const;

  void set_dialog_runner(DialogRunner runner) { runner_ = std::move(runner); }

  wxStaticText* label() const { return label_.get(); }
  wxTextCtrl* field() const { return field_.get(); }
  wxBitmapButton* button() const { return button_.get(); }

 protected:
  void on_choose_(wxCommandEvent& event);

 private:
  // The controls are the panel's children: they may outlive this helper
  // (the button's handler is unbound then) or go before it.
  wxWeakRef<wxStaticText> label_;
  wxWeakRef<wxTextCtrl> field_;
  wxWeakRef<wxBitmapButton> button_;
  DialogRunner runner_;
};

}  // namespace ombrix
