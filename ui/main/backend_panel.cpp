#include "ui/main/backend_panel.hpp"

#include <wx/gbsizer.h>

namespace ombrix {

WxBackendPanel::WxBackendPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY), logger_(log::get("BackendPanel")) {
  auto* grid = new wxGridBagSizer(20, 20);
  label_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  label_->SetFont(label_->GetFont().Bold());
  grid->Add(label_, wxGBPosition(0, 0), wxGBSpan(1, 3), wxALIGN_CENTER_VERTICAL | wxEXPAND);
  grid->Add(20, 1, wxGBPosition(0, 3));
  grid->AddGrowableCol(0);
  SetSizer(grid);
}

WxBackendPanel::~WxBackendPanel() {
  // The backend outlives the window; it must not write to a strip that is gone.
  OmbrixBackend::instance().set_backend_panel(nullptr);
}

void WxBackendPanel::set_interface_name(const std::string& name) {
  std::string text = "Interface: " + name;
  label_->SetLabel(wxString::FromUTF8(text));
  Layout();
  logger_->debug("Backend strip shows \"{}\"", text);
}

}  // namespace ombrix
