#include "ui/common/dmxui.hpp"

#include <wx/sizer.h>

#include <algorithm>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/validation.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

namespace {
// Wide enough for "255" in the toolkit's entry padding.
const wxSize kLevelFieldSize{56, -1};
}  // namespace

// Universe -------------------------------------------------------------------

DmxUniverse::DmxUniverse() : levels_(DMX_DATA_SZ, 0) {}

Bytes DmxUniverse::levels() const {
  std::lock_guard lk(m_);
  return levels_;
}

void DmxUniverse::apply(const DmxFrame& frame) {
  std::lock_guard lk(m_);
  switch (frame.kind) {
    case DmxFrame::Kind::Pattern:
      if (frame.data.empty()) return;
      for (std::size_t i = 0; i < levels_.size(); ++i) levels_[i] = frame.data[i % frame.data.size()];
      return;
    case DmxFrame::Kind::Partial:
    case DmxFrame::Kind::Full:
      // The slots a short frame leaves out keep what the fixtures last got.
      std::copy_n(frame.data.begin(), std::min(frame.data.size(), levels_.size()), levels_.begin());
      return;
  }
}

// Slider view ----------------------------------------------------------------

wxString DmxShowChPane::channel_label(int channel_count, int channel) {
  static const char* const colours[] = {"R", "G", "B", "W/A"};
  if (channel_count == 1) return "Master";
  if (channel_count == 4 && channel >= 0 && channel < 4) return colours[channel];
  return wxString::Format("CH%d", channel + 1);
}

DmxShowChPane::DmxShowChPane(wxWindow* parent, int channel_count, std::shared_ptr<DmxFrameSender> sender,
                             std::shared_ptr<DmxUniverse> universe)
    : wxPanel(parent),
      sender_(std::move(sender)),
      universe_(std::move(universe)),
      logger_(log::get("DmxShowChPane")),
      dlg_(parent),
      channel_count_(channel_count),
      rows_((channel_count + MAX_N_SLIDERS_H - 1) / MAX_N_SLIDERS_H),
      values_(static_cast<std::size_t>(channel_count), 0) {
  const int visible = std::min(channel_count, MAX_N_SLIDERS_H * MAX_N_SLIDERS_V);
  auto* column = new wxBoxSizer(wxVERTICAL);
  if (rows_ > MAX_N_SLIDERS_V) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    go_to_field_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, kLevelFieldSize, wxTE_PROCESS_ENTER);
    go_to_field_->SetToolTip("Type a channel number (1 - 512) and press Enter");
    go_to_button_ = new wxButton(this, wxID_ANY, "Go");
    row->Add(new wxStaticText(this, wxID_ANY, GO_TO_CHANNEL), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(go_to_field_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(go_to_button_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxLEFT | wxTOP, 5);
    go_to_field_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_go_to_(); });
    go_to_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_go_to_(); });
  }

  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* grid = new wxGridSizer(0, std::min(visible, MAX_N_SLIDERS_H), 0, 10);
  for (int i = 0; i < visible; ++i) {
    // Vertical, 0 at the bottom and 255 at the top, showing its value.
    auto* slider = new wxSlider(this, wxID_ANY, DMX_PARAMS.min, DMX_PARAMS.min, DMX_PARAMS.max, wxDefaultPosition,
                                wxSize(-1, SLIDER_SZ_V - 80), wxSL_VERTICAL | wxSL_INVERSE | wxSL_VALUE_LABEL);
    auto* label = new wxStaticText(this, wxID_ANY, channel_label(channel_count, i));
    auto* field = new wxTextCtrl(this, wxID_ANY, "0", wxDefaultPosition, kLevelFieldSize,
                                 wxTE_PROCESS_ENTER | wxTE_CENTRE);
    field->SetToolTip("Type a level (0 - 255) and press Enter");
    auto* cell = new wxBoxSizer(wxVERTICAL);
    cell->Add(slider, 1, wxALIGN_CENTER_HORIZONTAL);
    cell->Add(label, 0, wxALIGN_CENTER_HORIZONTAL);
    cell->Add(field, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
    cell->SetMinSize(-1, SLIDER_SZ_V);
    grid->Add(cell, 0, wxALIGN_CENTER);
    const auto index = static_cast<std::size_t>(i);
    slider->Bind(wxEVT_SLIDER, [this, index](wxCommandEvent&) { on_slider_(index); });
    field->Bind(wxEVT_TEXT_ENTER, [this, index](wxCommandEvent&) { on_level_entered_(index); });
    sliders_.push_back(slider);
    labels_.push_back(label);
    level_fields_.push_back(field);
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
  column->Add(outer, 0);
  SetSizer(column);
}

void DmxShowChPane::show_levels() {
  const Bytes levels = universe_->levels();
  for (std::size_t i = 0; i < values_.size() && i < levels.size(); ++i) values_[i] = levels[i];
  show_offset_();
}

void DmxShowChPane::scroll_to(int offset) {
  offset = std::clamp(offset, 0, std::max(0, rows_ - MAX_N_SLIDERS_V));
  if (scroll_bar_ && scroll_bar_->GetThumbPosition() != offset) scroll_bar_->SetThumbPosition(offset);
  if (offset == offset_) return;
  offset_ = offset;
  show_offset_();
}

void DmxShowChPane::go_to_channel(int channel) {
  const int index = std::clamp(channel, 1, channel_count_) - 1;
  scroll_to(index / MAX_N_SLIDERS_H);
  const auto visible = static_cast<std::size_t>(index - MAX_N_SLIDERS_H * offset_);
  if (visible < level_fields_.size()) {
    level_fields_[visible]->SetFocus();
    level_fields_[visible]->SelectAll();
    reveal_(level_fields_[visible]);
  }
}

void DmxShowChPane::reveal_(wxWindow* window) {
  // The panel does not follow the focus by itself (a click would make it
  // jump), but a field jumped to must be in sight on a small screen.
  auto* panel = OmbrixPanel::of(this);
  if (!panel) return;
  const wxSize visible = panel->GetClientSize();
  const wxRect rect(panel->ScreenToClient(window->GetScreenPosition()), window->GetSize());
  if (rect.GetTop() >= 0 && rect.GetBottom() < visible.GetHeight()) return;
  int unit_x = 0, unit_y = 0;
  panel->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  if (unit_y <= 0) return;
  const int top = panel->CalcUnscrolledPosition(rect.GetPosition()).y;
  // Above the visible area: its top at the top; below: its bottom at the
  // bottom, rounded up to whole scroll units.
  const int y = rect.GetTop() < 0 ? top / unit_y : (top + rect.GetHeight() - visible.GetHeight() + unit_y) / unit_y;
  panel->Scroll(-1, std::max(0, y));
}

void DmxShowChPane::on_go_to_() {
  ombrix::Validate check(&dlg_);
  const auto text = go_to_field_->GetValue().utf8_string();
  if (!check.strIntValue(text, 1, channel_count_, "Go to channel")) return;
  go_to_channel(static_cast<int>(*ombrix::Validate::parse_int(text)));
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
    level_fields_[i]->Show(shown);
    if (!shown) continue;
    const int value = values_[static_cast<std::size_t>(channel)];
    sliders_[i]->SetValue(value);
    level_fields_[i]->ChangeValue(wxString::Format("%d", value));
    labels_[i]->SetLabel(channel_label(channel_count_, channel));
  }
  Layout();
}

void DmxShowChPane::on_slider_(std::size_t visible_index) {
  set_level_(visible_index, sliders_[visible_index]->GetValue());
}

void DmxShowChPane::on_level_entered_(std::size_t visible_index) {
  ombrix::Validate check(&dlg_);
  const auto text = level_fields_[visible_index]->GetValue().utf8_string();
  const int channel = static_cast<int>(visible_index) + MAX_N_SLIDERS_H * offset_;
  if (!check.strIntValue(text, DMX_PARAMS.min, DMX_PARAMS.max,
                         (channel_label(channel_count_, channel) + " level").utf8_string()))
    return;
  const int value = static_cast<int>(*ombrix::Validate::parse_int(text));
  sliders_[visible_index]->SetValue(value);
  set_level_(visible_index, value);
}

void DmxShowChPane::set_level_(std::size_t visible_index, int value) {
  int channel = static_cast<int>(visible_index) + MAX_N_SLIDERS_H * offset_;
  if (channel >= channel_count_) return;
  values_[static_cast<std::size_t>(channel)] = value;
  level_fields_[visible_index]->ChangeValue(wxString::Format("%d", value));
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
    post_(DmxFrame::partial(Bytes(static_cast<std::size_t>(*length), level)));
    return;
  }
  Bytes levels;
  levels.reserve(values_.size());
  for (int v : values_) levels.push_back(static_cast<std::uint8_t>(v));
  if (channel_count_ <= 4) post_(DmxFrame::pattern(std::move(levels)));
  else post_(DmxFrame::full(std::move(levels)));
}

void DmxShowChPane::post_(DmxFrame frame) {
  // Kept as sent: since leaving the panel still sends the last frame posted,
  // what is posted is what the line ends up holding.
  universe_->apply(frame);
  sender_->post(std::move(frame));
}

}  // namespace ombrix
