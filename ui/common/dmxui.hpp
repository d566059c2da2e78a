#pragma once
// A view of DMX level sliders: 1, 4 or 512 channels, ten sliders to a row
// and two rows visible at a time, with a scroll bar (and the mouse wheel)
// moving through the rows when there are more. Moving a slider sends at
// once: one frame per move, posted to a DMX frame sender, so the GUI thread
// never waits on the line and a drag puts at most one frame per line frame
// time on the line. Each slider has a level field below it: a level typed
// there and confirmed with Enter is sent as a move of the slider would be.
// The 512-channel view also has a field that jumps to a channel.
//
// What a move sends: in partial-frame mode, a frame of the length typed in
// the partial-frame field, every slot at the moved slider's value; a view of
// 1 or 4 channels repeats its values over the universe; the 512-channel view
// sends all 512 values.
//
// The views of a panel share one DmxUniverse: what the panel last put on
// the line. A view shown again takes its levels from there (the master view
// slot 1, the four-channel view slots 1 to 4), so it starts from what the
// line holds, not from what it sent itself last.

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class DmxFrameSender;
struct DmxFrame;

// The 512 levels a panel last sent. The chase worker writes it too, hence
// the lock.
class DmxUniverse {
 public:
  DmxUniverse();
  Bytes levels() const;
  // Takes what `frame` puts on the line: a partial frame only its slots.
  void apply(const DmxFrame& frame);

 private:
  mutable std::mutex m_;
  Bytes levels_;
};

class DmxShowChPane final : public wxPanel {
 public:
  static constexpr int MAX_N_SLIDERS_H = 10;  // sliders per row
  static constexpr int MAX_N_SLIDERS_V = 2;   // rows visible
  static constexpr int SLIDER_SZ_V = 250;     // height of a row
  static constexpr const char* INVALID_FRAME_SIZE = "Invalid frame size: please enter a value between 1 and 512";
  static constexpr const char* GO_TO_CHANNEL = "Go to channel:";

  DmxShowChPane(wxWindow* parent, int channel_count, std::shared_ptr<DmxFrameSender> sender,
                std::shared_ptr<DmxUniverse> universe);

  // The name under a slider: "Master", the colour of a four-channel view,
  // or the channel number.
  static wxString channel_label(int channel_count, int channel);

  // Partial-frame mode reads its length from `field` (the master view's).
  void set_partial_frame(bool on) { partial_frame_ = on; }
  bool partial_frame() const { return partial_frame_; }
  void set_partial_frame_field(wxTextCtrl* field) { partial_field_ = field; }

  // Takes the levels of the shared universe into the sliders and fields.
  void show_levels();

  int channel_count() const { return channel_count_; }
  int rows() const { return rows_; }
  // Stored level of each channel (index 0 is channel 1).
  const std::vector<int>& values() const { return values_; }
  // First visible row; 0 to rows() - MAX_N_SLIDERS_V.
  int scroll_offset() const { return offset_; }
  void scroll_to(int offset);
  // Shows the row of `channel` (1-based) and puts the focus in its level
  // field.
  void go_to_channel(int channel);

  const std::vector<wxSlider*>& sliders() const { return sliders_; }
  const std::vector<wxStaticText*>& labels() const { return labels_; }
  const std::vector<wxTextCtrl*>& level_fields() const { return level_fields_; }
  wxScrollBar* scroll_bar() const { return scroll_bar_; }
  // The jump to a channel; null in views that show all their channels.
  wxTextCtrl* go_to_field() const { return go_to_field_; }
  wxButton* go_to_button() const { return go_to_button_; }

 private:
  void on_slider_(std::size_t visible_index);
  void on_level_entered_(std::size_t visible_index);
  void on_go_to_();
  void on_wheel_(wxMouseEvent& event);
  void show_offset_();
  // Scrolls the enclosing panel until `window` is within its visible area.
  void reveal_(wxWindow* window);
  void set_level_(std::size_t visible_index, int value);
  void send_(int moved_value);
  void post_(DmxFrame frame);

  std::shared_ptr<DmxFrameSender> sender_;
  std::shared_ptr<DmxUniverse> universe_;
  log::Logger logger_;
  Dlg dlg_;
  int channel_count_;
  int rows_;
  int offset_ = 0;
  std::vector<int> values_;
  bool partial_frame_ = false;
  wxTextCtrl* partial_field_ = nullptr;
  std::vector<wxSlider*> sliders_;
  std::vector<wxStaticText*> labels_;
  std::vector<wxTextCtrl*> level_fields_;
  wxScrollBar* scroll_bar_ = nullptr;
  wxTextCtrl* go_to_field_ = nullptr;
  wxButton* go_to_button_ = nullptr;
};

}  // namespace ombrix
