#include "ui/application/dmx_utility.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/application/chase_gradient_pane.hpp"
#include "ui/common/dmxui.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

// Channel views --------------------------------------------------------------

int ChannelPane::channel_count(ChannelType type) {
  switch (type) {
    case ChannelType::MASTER_CHANNEL:
      return 1;
    case ChannelType::FOUR_CHANNELS:
      return 4;
    case ChannelType::INDIVIDUAL_CHANNEL:
      break;
  }
  return 512;
}

ChannelPane::ChannelPane(wxWindow* parent, ChannelType type, std::shared_ptr<DmxFrameSender> sender,
                         std::shared_ptr<DmxUniverse> universe)
    : wxPanel(parent), type_(type) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  if (type == ChannelType::MASTER_CHANNEL) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    partial_box_ = new wxCheckBox(this, wxID_ANY, "Enable Partial frame");
    partial_field_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, TextCtrlSize::SMALL);
    partial_field_->SetToolTip("Enter partial frame value");
    partial_field_->Disable();
    row->Add(partial_box_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    row->Add(partial_field_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxBOTTOM, 10);
    partial_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_partial_box_(); });
  }
  sliders_ = new DmxShowChPane(this, channel_count(type), std::move(sender), std::move(universe));
  sliders_->set_partial_frame_field(partial_field_);
  column->Add(sliders_, 0);
  SetSizer(column);
  Hide();
}

void ChannelPane::on_partial_box_() {
  bool on = partial_box_->GetValue();
  partial_field_->Enable(on);
  sliders_->set_partial_frame(on);
}

void ChannelPane::enable_debug_mode(bool on) {
  if (type_ != ChannelType::MASTER_CHANNEL) return;
  partial_box_->Show(on);
  partial_field_->Show(on);
  partial_box_->Enable(on);
  partial_field_->Enable(on && partial_box_->GetValue());
  sliders_->set_partial_frame(on && partial_box_->GetValue());
  Layout();
}

// Panel ----------------------------------------------------------------------

DmxUtilityPane::DmxUtilityPane(wxWindow* parent)
    : OmbrixPanel(parent, TITLE, "DmxUtilityPane"),
      sender_(std::make_shared<DmxFrameSender>([b = &backend] { return b->network(); }, "DmxUtilityPane")),
      universe_(std::make_shared<DmxUniverse>()) {
  auto* label = new wxStaticText(this, wxID_ANY, "Select Feature:");
  features_ = new wxChoice(this, wxID_ANY);
  for (const char* f : FEATURE_LABELS) features_->Append(f);
  features_->SetSelection(MASTER_CH);
  features_->SetToolTip("Select which dmx feature to use");
  add_content_widget_next_row(label, 0, 1, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(features_);
  blackout_ = new wxButton(this, wxID_ANY, "Blackout");
  blackout_->SetToolTip("Set all 512 channels to 0");
  add_content_widget_next_col(blackout_);
  blackout_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_blackout_(); });

  // The Art-Net node and universe selection, its buttons hidden; it shows
  // itself only on an Art-Net interface.
  artnet_ = std::make_unique<ArtnetDeviceDiscSelection>(this);
  artnet_->disable_btn(true, true);
  artnet_->show(false);
  // The frames of this panel go to the node and universe it shows.
  artnet_->initialise([this] { sender_->set_target(artnet_->target()); });
  add_content_widget_next_row(artnet_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));

  master_ = new ChannelPane(this, ChannelType::MASTER_CHANNEL, sender_, universe_);
  four_ = new ChannelPane(this, ChannelType::FOUR_CHANNELS, sender_, universe_);
  individual_ = new ChannelPane(this, ChannelType::INDIVIDUAL_CHANNEL, sender_, universe_);
  chase_ = new ChaseGradientPane(this, sender_, universe_);
  chase_->Hide();

  features_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { switch_view_(false); });
}

DmxUtilityPane::~DmxUtilityPane() {
  // Whatever the views still post goes nowhere.
  sender_->close();
}

ChannelPane* DmxUtilityPane::channel_view(ChannelType type) const {
  switch (type) {
    case ChannelType::MASTER_CHANNEL:
      return master_;
    case ChannelType::FOUR_CHANNELS:
      return four_;
    case ChannelType::INDIVIDUAL_CHANNEL:
      break;
  }
  return individual_;
}

wxWindow* DmxUtilityPane::view_of_(int feature) const {
  switch (feature) {
    case RGBW_4CH:
      return four_;
    case CHASE_GRAD:
      return chase_;
    case INDIVIDUAL_CH:
      return individual_;
    default:
      return master_;
  }
}

void DmxUtilityPane::set_clock(Clock& clock) {
  sender_->set_clock(clock);
  chase_->set_clock(clock);
}

bool DmxUtilityPane::on_open() {
  sender_->open();
  switch_view_(true);
  refresh_artnet_selection_();
  return true;
}

void DmxUtilityPane::on_close() {
  // Called from the switch worker: no window work here.
  chase_->stop(true);
  sender_->close();
}

void DmxUtilityPane::switch_view_(bool forced) {
  wxWindow* next = view_of_(features_->GetSelection());
  if (next != shown_ || forced) {
    if (shown_ == chase_) chase_->stop(true);
    if (shown_) {
      shown_->Hide();
      content_grid()->Detach(shown_);
    }
    content_grid()->Add(next, wxGBPosition(4, 0), wxGBSpan(1, 3));
    next->Show();
    shown_ = next;
  }
  // Refreshing the shown view: the chase view takes the configured level,
  // the master view the configured debug mode; a channel view the levels on
  // the line, which another view or the chase may have changed meanwhile.
  if (shown_ == chase_) chase_->refresh(_config_reader().get_dmx_default_lvl());
  if (shown_ == master_) master_->enable_debug_mode(_config_reader().get_dmx_debug_mode());
  if (auto* channels = dynamic_cast<ChannelPane*>(shown_)) channels->slider_view()->show_levels();
  Layout();
  FitInside();
}

void DmxUtilityPane::on_blackout_() {
  auto black = [this] {
    auto dark = DmxFrame::full(Bytes(DMX_DATA_SZ, 0));
    universe_->apply(dark);
    sender_->post(std::move(dark));
  };
  auto show = [this] {
    if (auto* channels = dynamic_cast<ChannelPane*>(shown_)) channels->slider_view()->show_levels();
  };
  if (!chase_->running()) {
    black();
    show();
    return;
  }
  // A chase frame may be on its way to the sender as the chase is stopped;
  // the chase's lane starts the next job only once that frame is handed
  // over, so the dark frame comes after it.
  chase_->stop(true);
  line().run_lane(ChaseGradientPane::LANE, [this, black, show] {
    black();
    line().on_gui(show);
  });
}

void DmxUtilityPane::refresh_artnet_selection_() {
  artnet_->refresh();
  Layout();
}

}  // namespace ombrix
