#include "ui/common/dmxui.hpp"

#include <wx/sizer.h>

#include <algorithm>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/validation.hpp"

namespace ombrix {

DmxShowChPane::DmxShowChPane(wxWindow* parent, int channel_count, std::shared_ptr<DmxFrameSender> sender)
    : wxPanel(parent),
      sender_(std::move(sender)),
      logger_(log::get("DmxShowChPane")),
      channel_count_(channel_count),
      rows_((channel_count + MAX_N_SLIDERS_H - 1) / MAX_N_SLIDERS_H),
      values_(static_cast<std::size_t>(channel_count), 0) {
  const int visible = std::min(channel_count, MAX_N_SLIDERS_H * MAX_N_SLIDERS_V);
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* grid = new wxGridSizer(0, std::min(visible, MAX_N_SLIDERS_H), 0, 10);
  for (int i = 0; i < visible; ++i) {
    // Vertical, 0 at the bottom and 255 at the top, showing its value.
    auto* slider = new wxSlider(this, wxID_ANY, DMX_PARAMS.min, DMX_PARAMS.min, DMX_PARAMS.max, wxDefaultPosition,
                                wxSize(-1, SLIDER_SZ_V - 40), wxSL_VERTICAL | wxSL_INVERSE | wxSL_VALUE_LABEL);
    auto* label = new wxStaticText(this, wxID_ANY, wxString::Format("CH%d", i + 1));
    auto* cell = new wxBoxSizer(wxVERTICAL);
    cell->Add(slider, 1, wxALIGN_CENTER_HORIZONTAL);
    cell->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
    cell->SetMinSize(-1, SLIDER_SZ_V);
    grid->Add(cell, 0, wxALIGN_CENTER);
    slider->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent&) { on_slider_(static_cast<std::size_t>(i)); });
    sliders_.push_back(slider);
    labels_.push_back(label);
  }
  outer->Add(grid, 0, wxALL, 5);

  if (rows_ > MAX_N_SLIDERS_V) {
    scroll_bar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxSize(15, MAX_N_SLIDERS_V * SLIDER_SZ_V),
                                  wxSB_VERTICAL);
    // One position per row offset: 0 to rows - 2.
    scroll_bar_->SetScrollbar(0, 1, rows_ - MAX_N_SLIDERS_V + 1, 1);
    for (auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                      wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
                      wxEVT_SCROLL_CHANGED}) {
      scroll_bar_->Bind(type, [this](wxScrollEvent& event) {
        scroll_to(scroll_bar_->GetThumbPosition());
        event.Skip();
      });
    }
    outer->Add(scroll_bar_, 0, wxALL, 5);
    // The wheel over the view moves through the rows, also over a slider
    // (which would otherwise take it as a change of level).
    Bind(wxEVT_MOUSEWHEEL, &DmxShowChPane::on_wheel_, this);
    for (auto* s : sliders_) s->Bind(wxEVT_MOUSEWHEEL, &DmxShowChPane::on_wheel_, this);
    for (auto* l : labels_) l->Bind(wxEVT_MOUSEWHEEL, &DmxShowChPane::on_wheel_, this);
  }
  SetSizer(outer);
}

void DmxShowChPane::scroll_to(int offset) {
  offset = std::clamp(offset, 0, std::max(0, rows_ - MAX_N_SLIDERS_V));
  if (scroll_bar_ && scroll_bar_->GetThumbPosition() != offset) scroll_bar_->SetThumbPosition(offset);
  if (offset == offset_) return;
  offset_ = offset;
  show_offset_();
}

void DmxShowChPane::on_wheel_(wxMouseEvent& event) {
  // Towards the user (a negative rotation) shows the next row.
  int rotation = event.GetWheelRotation();
  if (rotation < 0) scroll_to(offset_ + 1);
  else if (rotation > 0) scroll_to(offset_ - 1);
}

void DmxShowChPane::show_offset_() {
  for (std::size_t i = 0; i < sliders_.size(); ++i) {
    int channel = static_cast<int>(i) + MAX_N_SLIDERS_H * offset_;  // 0-based
    bool shown = channel < channel_count_;
    sliders_[i]->Show(shown);
    labels_[i]->Show(shown);
    if (!shown) continue;
    sliders_[i]->SetValue(values_[static_cast<std::size_t>(channel)]);
    labels_[i]->SetLabel(wxString::Format("CH%d", channel + 1));
  }
  Layout();
}

void DmxShowChPane::on_slider_(std::size_t visible_index) {
  int channel = static_cast<int>(visible_index) + MAX_N_SLIDERS_H * offset_;
  if (channel >= channel_count_) return;
  int value = sliders_[visible_index]->GetValue();
  values_[static_cast<std::size_t>(channel)] = value;
  send_(value);
}

void DmxShowChPane::send_(int moved_value) {
  auto level = static_cast<std::uint8_t>(std::clamp(moved_value, DMX_PARAMS.min, DMX_PARAMS.max));
  if (partial_frame_) {
    auto length = partial_field_ ? ombrix::Validate::parse_int(partial_field_->GetValue().utf8_string()) : std::nullopt;
    if (!length || *length < 1 || *length > static_cast<long long>(DMX_DATA_SZ)) {
      logger_->error(INVALID_FRAME_SIZE);
      return;
    }
    sender_->post(DmxFrame::partial(Bytes(static_cast<std::size_t>(*length), level)));
    return;
  }
  Bytes levels;
  levels.reserve(values_.size());
  for (int v : values_) levels.push_back(static_cast<std::uint8_t>(v));
  if (channel_count_ <= 4) sender_->post(DmxFrame::pattern(std::move(levels)));
  else sender_->post(DmxFrame::full(std::move(levels)));
}

}  // namespace ombrix
