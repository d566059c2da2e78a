/*
 * A wxSplitterWindow that keeps its sash at a stored fraction of its extent. The constructor
 * checks the fraction, places the sash and binds three handlers. Every resize moves the sash back
 * to that fraction, a user drag stores a new fraction, and the first paint corrects the sash once
 * if early sizes placed it elsewhere.
 */
#include "ui/common/proportional_splitter.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ombrix {

namespace {
double checked(double proportion) {
  // The negated form also rejects NaN, which would pass a plain range test.
  if (!(proportion > 0.0 && proportion < 1.0)) {
    throw std::invalid_argument("proportion value for ProportionalSplitter must be between 0 and 1.");
  }
  return proportion;
}
}  // namespace

ProportionalSplitter::ProportionalSplitter(wxWindow* parent, wxWindowID id, double proportion, const wxSize& size)
    : wxSplitterWindow(parent, id, wxDefaultPosition, size, wxSP_3D | wxSP_LIVE_UPDATE), proportion_(checked(proportion)) {
  SetMinimumPaneSize(MIN_PANE_SIZE);
  SetSashPosition(GetExpectedSashPosition());
  Bind(wxEVT_SIZE, &ProportionalSplitter::on_size_, this);
  Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &ProportionalSplitter::on_sash_changed_, this);
  Bind(wxEVT_PAINT, &ProportionalSplitter::on_paint_, this);
}

int ProportionalSplitter::total_() const {
  // The splitter's own extent once it has one: its parent's may lag behind
  // while the window system applies a resize. Before its first size, the
  // parent's client area it is about to fill.
  const bool horizontal = GetSplitMode() == wxSPLIT_HORIZONTAL;
  const wxSize own = GetSize();
  int extent = horizontal ? own.GetHeight() : own.GetWidth();
  // At or below the minimum pane size the splitter has not been laid out yet, so the parent's
  // client area is used instead.
  if (extent <= MIN_PANE_SIZE) {
    wxWindow* parent = GetParent();
    if (!parent) return MIN_PANE_SIZE;
    const wxSize client = parent->GetClientSize();
    extent = horizontal ? client.GetHeight() : client.GetWidth();
  }
  return std::max(MIN_PANE_SIZE, extent);
}

int ProportionalSplitter::GetExpectedSashPosition() const {
  // For example, an extent of 900 with proportion 0.66 gives round(594.0) = 594.
  return static_cast<int>(std::lround(total_() * proportion_));
}

void ProportionalSplitter::ResetSash() { SetSashPosition(GetExpectedSashPosition()); }

bool ProportionalSplitter::SplitVertically(wxWindow* left, wxWindow* right) {
  wxWindow* parent = GetParent();
  if (!parent) return false;
  int position = static_cast<int>(std::lround(parent->GetClientSize().GetWidth() * proportion_));
  return wxSplitterWindow::SplitVertically(left, right, position);
}

bool ProportionalSplitter::SplitHorizontally(wxWindow* top, wxWindow* bottom) {
  wxWindow* parent = GetParent();
  if (!parent) return false;
  int position = static_cast<int>(std::lround(parent->GetClientSize().GetHeight() * proportion_));
  return wxSplitterWindow::SplitHorizontally(top, bottom, position);
}

void ProportionalSplitter::on_size_(wxSizeEvent& event) {
  // Skipping lets the base splitter lay out its panes; the sash is then moved to the stored
  // fraction.
  event.Skip();
  ResetSash();
}

void ProportionalSplitter::on_sash_changed_(wxSplitterEvent& event) {
  event.Skip();
  // Keeps the user's choice for later resizes.
  proportion_ = static_cast<double>(event.GetSashPosition()) / total_();
}

void ProportionalSplitter::on_paint_(wxPaintEvent& event) {
  event.Skip();
  // Runs only once, on the first paint after construction.
  if (!first_paint_) return;
  first_paint_ = false;
  if (GetSashPosition() != GetExpectedSashPosition()) ResetSash();
}

}  // namespace ombrix
