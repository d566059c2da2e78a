#pragma once
// A splitter whose sash stays at a fraction of its parent's size when the
// window is resized; dragging the sash changes the fraction.

#include <wx/splitter.h>

namespace ombrix {

class ProportionalSplitter final : public wxSplitterWindow {
 public:
  static constexpr int MIN_PANE_SIZE = 50;

  // Throws std::invalid_argument unless 0 < proportion < 1.
  explicit ProportionalSplitter(wxWindow* parent, wxWindowID id = wxID_ANY, double proportion = 0.66,
                                const wxSize& size = wxDefaultSize);

  // Split with the sash at the parent's full width (height) × proportion.
  // False without a parent.
  bool SplitVertically(wxWindow* left, wxWindow* right);
  bool SplitHorizontally(wxWindow* top, wxWindow* bottom);

  // The parent's client width (height for a horizontal split), at least
  // 50, × proportion, rounded to the nearest pixel.
  int GetExpectedSashPosition() const;
  void ResetSash();

  double proportion() const { return proportion_; }

 private:
  int total_() const;
  void on_size_(wxSizeEvent& event);
  void on_sash_changed_(wxSplitterEvent& event);
  void on_paint_(wxPaintEvent& event);

  double proportion_;
  bool first_paint_ = true;
};

}  // namespace ombrix
