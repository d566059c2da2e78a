#pragma once
// A modal information popup: a text, a picture and a "Proceed" button.

#include <wx/button.h>
#include <wx/dialog.h>

#include <string>

namespace ombrix {

class CustomPopup final : public wxDialog {
 public:
  // `picture` names one of the program's pictures (ui/common/pictures.hpp).
  CustomPopup(wxWindow* parent, const std::string& title, const std::string& text, const std::string& picture);

  wxButton* proceed_button() const { return proceed_; }

 private:
  wxButton* proceed_;
};

}  // namespace ombrix
