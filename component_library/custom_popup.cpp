#include "component_library/custom_popup.hpp"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/common/pictures.hpp"

namespace ombrix {

CustomPopup::CustomPopup(wxWindow* parent, const std::string& title, const std::string& text,
                         const std::string& picture)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxSize(450, 450)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* message = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text));
  message->Wrap(450);
  sizer->Add(message, 0, wxALIGN_LEFT | wxALL, 10);
  sizer->Add(new wxStaticBitmap(this, wxID_ANY, get_scaled_bitmap(picture, wxSize(300, 300))), 0,
             wxALIGN_CENTER | wxALL, 10);
  proceed_ = new wxButton(this, wxID_ANY, "Proceed");
  sizer->Add(proceed_, 0, wxALIGN_CENTER | wxALL, 10);
  proceed_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
  SetSizer(sizer);
}

}  // namespace ombrix
