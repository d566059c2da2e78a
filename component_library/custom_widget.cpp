#include "component_library/custom_widget.hpp"

#include <wx/valnum.h>

#include <algorithm>
#include <climits>

namespace ombrix {

int CustomWidgetLibrary::round_to_step(int value, int step) {
  if (step <= 1) return value;
  // Floor division, so that negative values round the same way.
  int q = value / step;
  int rem = value % step;
  if (rem < 0) {
    rem += step;
    --q;
  }
  if (2 * rem > step || (2 * rem == step && q % 2 != 0)) ++q;
  return q * step;
}

ConnectedSlider CustomWidgetLibrary::get_connected_slider_txt_clt(wxWindow* parent, const std::string& label, int min,
                                                                  int max, int step) {
  auto* text = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(label), wxDefaultPosition, wxSize(120, -1));
  auto* slider = new wxSlider(parent, wxID_ANY, min, min, max, wxDefaultPosition, wxSize(250, -1),
                              wxSL_HORIZONTAL | wxSL_MIN_MAX_LABELS | wxSL_TOP | wxSL_AUTOTICKS);
  slider->SetTickFreq(5);
  wxIntegerValidator<long> digits;
  auto* field = new wxTextCtrl(parent, wxID_ANY, wxString::Format("%d", min), wxDefaultPosition, wxSize(40, -1),
                               wxTE_PROCESS_ENTER, digits);
  // The toolkit's own padding takes most of a fixed width: size the field
  // for the longest value of the range, with room for the caret.
  wxString widest = wxString::Format("%d", min);
  if (wxString::Format("%d", max).length() > widest.length()) widest = wxString::Format("%d", max);
  field->SetInitialSize(field->GetSizeFromTextSize(field->GetTextExtent(widest + "0").x));

  // A value past the end of the range cannot be shown by the slider; the
  // field must not claim it either.
  auto snap = [min, max, step](int v) { return std::clamp(round_to_step(std::clamp(v, min, max), step), min, max); };

  auto on_scroll = [slider, field, snap](wxScrollEvent& event) {
    int value = snap(slider->GetValue());
    auto type = event.GetEventType();
    if (type == wxEVT_SCROLL_CHANGED || type == wxEVT_SCROLL_THUMBRELEASE) slider->SetValue(value);
    field->ChangeValue(wxString::Format("%d", value));
    event.Skip();
  };
  for (auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                    wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
                    wxEVT_SCROLL_CHANGED}) {
    slider->Bind(type, on_scroll);
  }

  auto apply_field = [slider, field, snap, min] {
    long typed = min;
    if (!field->GetValue().ToLong(&typed)) typed = min;
    typed = std::clamp<long>(typed, INT_MIN, INT_MAX);
    int value = snap(static_cast<int>(typed));
    field->ChangeValue(wxString::Format("%d", value));
    slider->SetValue(value);
  };
  field->Bind(wxEVT_TEXT_ENTER, [apply_field](wxCommandEvent& event) {
    apply_field();
    event.Skip();
  });
  field->Bind(wxEVT_KILL_FOCUS, [apply_field](wxFocusEvent& event) {
    apply_field();
    event.Skip();
  });
  return {text, slider, field};
}

}  // namespace ombrix
