#pragma once
// A view of DMX level sliders: 1, 4 or 512 channels, ten sliders to a row
// and two rows visible at a time, with a scroll bar (and the mouse wheel)
// moving through the rows when there are more. Moving a slider sends at
// once: one frame per move, posted to a DMX frame sender, so the GUI thread
// never waits on the line and a drag puts at most one frame per line frame
// time on the line.
//
// What a move sends: in partial-frame mode, a frame of the length typed in
// the partial-frame field, every slot at the moved slider's value; a view of
// 1 or 4 channels repeats its values over the universe; the 512-channel view
// sends all 512 values.

#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class DmxFrameSender;

class DmxShowChPane final : public wxPanel {
 public:
  static constexpr int MAX_N_SLIDERS_H = 10;  // sliders per row
  static constexpr int MAX_N_SLIDERS_V = 2;   // rows visible
  static constexpr int SLIDER_SZ_V = 210;     // height of a row
  static constexpr const char* INVALID_FRAME_SIZE = "Invalid frame size: please enter a value between 1 and 512";

  DmxShowChPane(wxWindow* parent, int channel_count, std::shared_ptr<DmxFrameSender> sender);

  // Partial-frame mode reads its length from `field` (the master view's).
  void set_partial_frame(bool on) { partial_frame_ = on; }
  bool partial_frame() const { return partial_frame_; }
  void set_partial_frame_field(wxTextCtrl* field) { partial_field_ = field; }

  int channel_count() const { return channel_count_; }
  int rows() const { return rows_; }
  // Stored level of each channel (index 0 is channel 1).
  const std::vector<int>& values() const { return values_; }
  // First visible row; 0 to rows() - MAX_N_SLIDERS_V.
  int scroll_offset() const { return offset_; }
  void scroll_to(int offset);

  const std::vector<wxSlider*>& sliders() const { return sliders_; }
  const std::vector<wxStaticText*>& labels() const { return labels_; }
  wxScrollBar* scroll_bar() const { return scroll_bar_; }

 private:
  void on_slider_(std::size_t visible_index);
  void on_wheel_(wxMouseEvent& event);
  void show_offset_();
  void send_(int moved_value);

  std::shared_ptr<DmxFrameSender> sender_;
  log::Logger logger_;
  int channel_count_;
  int rows_;
  int offset_ = 0;
  std::vector<int> values_;
  bool partial_frame_ = false;
  wxTextCtrl* partial_field_ = nullptr;
  std::vector<wxSlider*> sliders_;
  std::vector<wxStaticText*> labels_;
  wxScrollBar* scroll_bar_ = nullptr;
};

}  // namespace ombrix
