#pragma once
// The DMX utility panel: raw DMX levels on the selected interface without
// any RDM. One master level for the whole universe, a four-channel pattern
// repeated over it, 512 single-channel sliders, or a timed chase or level
// gradient, chosen in a feature box; on an Art-Net interface, the node and
// universe to drive.
//
// Sliders post their frames to the panel's DMX frame sender and the chase
// sends through it from its worker, so the GUI thread never waits on the
// line. Leaving the panel stops a chase and drops its frames not yet sent,
// but the last frame a slider or level field posted still goes out: the
// line ends up as the screen showed it, and stays so.
//
// Every view shows, when it is shown, the levels the panel last put on the
// line (whichever view or the chase sent them); Blackout sets all 512 slots
// to 0 from any view.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <memory>

#include "OmbrixLib/clock.hpp"
#include "component_library/functionality/artnet_device_disc_selection.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class ChaseGradientPane;
class DmxFrameSender;
class DmxShowChPane;
class DmxUniverse;

// The features, in the order of the feature box.
enum DmxFeature { MASTER_CH = 0, RGBW_4CH = 1, CHASE_GRAD = 2, INDIVIDUAL_CH = 3 };

enum class ChannelType { MASTER_CHANNEL = 0, FOUR_CHANNELS = 1, INDIVIDUAL_CHANNEL = 2 };

// A channel view: the slider view for its channel count; the master view
// also has the partial-frame controls above it.
class ChannelPane final : public wxPanel {
 public:
  ChannelPane(wxWindow* parent, ChannelType type, std::shared_ptr<DmxFrameSender> sender,
              std::shared_ptr<DmxUniverse> universe);

  static int channel_count(ChannelType type);
  // Master view only: shows and enables the partial-frame controls, or
  // hides them and turns partial frames off.
  void enable_debug_mode(bool on);

  ChannelType type() const { return type_; }
  DmxShowChPane* slider_view() const { return sliders_; }
  wxCheckBox* partial_box() const { return partial_box_; }
  wxTextCtrl* partial_field() const { return partial_field_; }

 private:
  void on_partial_box_();

  ChannelType type_;
  DmxShowChPane* sliders_ = nullptr;
  wxCheckBox* partial_box_ = nullptr;
  wxTextCtrl* partial_field_ = nullptr;
};

class DmxUtilityPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "DMX Utility";
  static constexpr const char* FEATURE_LABELS[] = {"Master Channel", "4 Channel RGBW/A", "Chase/Gradient",
                                                   "Individual Channel"};

  explicit DmxUtilityPane(wxWindow* parent);
  ~DmxUtilityPane() override;

  bool on_open() override;
  void on_close() override;

  // Frame pacing and chase pauses on this clock (tests drive it).
  void set_clock(Clock& clock);

  wxChoice* feature_choice() const { return features_; }
  wxButton* blackout_button() const { return blackout_; }
  ChannelPane* channel_view(ChannelType type) const;
  ChaseGradientPane* chase_view() const { return chase_; }
  wxWindow* shown_view() const { return shown_; }
  DmxFrameSender& sender() const { return *sender_; }
  ArtnetDeviceDiscSelection& artnet_selection() const { return *artnet_; }

 private:
  wxWindow* view_of_(int feature) const;
  void switch_view_(bool forced);
  void refresh_artnet_selection_();
  void on_blackout_();

  std::shared_ptr<DmxFrameSender> sender_;
  std::shared_ptr<DmxUniverse> universe_;
  wxChoice* features_ = nullptr;
  wxButton* blackout_ = nullptr;
  std::unique_ptr<ArtnetDeviceDiscSelection> artnet_;
  ChannelPane* master_ = nullptr;
  ChannelPane* four_ = nullptr;
  ChannelPane* individual_ = nullptr;
  ChaseGradientPane* chase_ = nullptr;
  wxWindow* shown_ = nullptr;
};

}  // namespace ombrix
