#include "ui/main/main_pane.hpp"

#include "backend/ombrix_backend.hpp"

namespace ombrix {

MainPane::MainPane(wxWindow* parent, BuildType build_type)
    : wxPanel(parent, wxID_ANY), build_type_(build_type), sizer_(new wxBoxSizer(wxVERTICAL)) {
  backend_panel_ = new WxBackendPanel(this);
  sizer_->Add(backend_panel_, 0, wxEXPAND | wxTOP | wxBOTTOM, 6);
  SetSizer(sizer_);
  OmbrixBackend::instance().set_backend_panel(backend_panel_);
}

}  // namespace ombrix
