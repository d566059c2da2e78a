#pragma once
// The one-line strip at the top of the main pane that names the selected
// interface ("Interface: {name}").

#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

#include "OmbrixLib/logging_config.hpp"
#include "backend/ombrix_backend.hpp"

namespace ombrix {

class WxBackendPanel final : public wxPanel, public BackendPanel {
 public:
  explicit WxBackendPanel(wxWindow* parent);
  ~WxBackendPanel() override;

  // Sets the text to "Interface: {name}" and lays the strip out again.
  void set_interface_name(const std::string& name);
  void show_interface_name(const std::string& name) override { set_interface_name(name); }

  wxString text() const { return label_->GetLabel(); }

 private:
  log::Logger logger_;
  wxStaticText* label_;
};

}  // namespace ombrix
