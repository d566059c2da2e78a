#pragma once
// The left side of the main window: the backend strip on top of the panel
// that is shown.

#include <wx/panel.h>
#include <wx/sizer.h>

#include "header.hpp"
#include "ui/main/backend_panel.hpp"

namespace ombrix {

class MainPane final : public wxPanel {
 public:
  MainPane(wxWindow* parent, BuildType build_type);

  WxBackendPanel* backend_panel() const { return backend_panel_; }

 private:
  BuildType build_type_;
  wxBoxSizer* sizer_;
  WxBackendPanel* backend_panel_;
};

}  // namespace ombrix
