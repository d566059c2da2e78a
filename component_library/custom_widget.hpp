#pragma once
// Small compound widgets shared by the function modules.

#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace ombrix {

struct ConnectedSlider {
  wxStaticText* label;
  wxSlider* slider;
  wxTextCtrl* field;  // whole numbers only
};

class CustomWidgetLibrary {
 public:
  // A label, a horizontal slider from `min` to `max` and a number field,
  // kept in step with each other: moving the slider shows its value rounded
  // to `step` in the field; Enter in the field (or leaving it) clamps the
  // number to the range, rounds it and moves the slider. Every handler lets
  // the event go on to others.
  static ConnectedSlider get_connected_slider_txt_clt(wxWindow* parent, const std::string& label, int min, int max,
                                                      int step);

  // The nearest multiple of `step`; an exact half goes to the even multiple.
  static int round_to_step(int value, int step);
};

}  // namespace ombrix
