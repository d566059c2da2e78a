/*
 * Sets up and runs a DMX chase that lights one slot at a time across a span of a universe. Three
 * option modules pick the span (all patched fixtures, the selected ones or a manual range), the
 * direction and the step delay. ChaseCtrl copies their choices when Submit is pressed and runs the
 * chase on its own lane of the line. run_chase_ turns the choice into a zero-based, end-exclusive
 * slot span, checks it and the step delay, then drives run_dmx_steps with single-slot frames sent
 * through the sender, reporting a failed send.
 */
#include "component_library/functionality/chase_ctrl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/dmx_steps.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/validation.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

// Only the text is lowercased, so the word must be given in lower case, as every caller here does.
bool contains_nocase(std::string text, std::string word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
}

}  // namespace

// Returns the zero-based, end-exclusive span covering every fixture with a footprint; e.g. a
// fixture at address 1 with 4 slots and one at 10 with 3 give {0, 12}. With no such fixture it
// returns {0, 0}, which run_chase_ treats as nothing to chase.
ChaseSpan fixtures_span(const std::vector<std::shared_ptr<Device>>& devices) {
  int low = INT_MAX, high = INT_MIN;
  for (const auto& d : devices) {
    if (!d) continue;
    int start = d->get_start_address();
    int footprint = d->get_footprint();
    // A fixture without DMX slots takes no part in a chase.
    if (footprint <= 0) continue;
    low = std::min(low, start - 1);
    high = std::max(high, start + footprint - 1);
  }
  if (low == INT_MAX) return {0, 0};
  return {low, high};
}

// Channel ------------------------------------------------------------------

ChaseChannelCtrl::ChaseChannelCtrl(wxWindow* parent) : OptionsModularClass(parent, "ChaseChannelCtrl") {
  TITLE = "Chase Chanel";
  OPTIONS = {PATCH_LABEL, SELECTION_LABEL, MANUAL_LABEL};
  setup_gui();
  _set_default_option(0);
}

void ChaseChannelCtrl::_setup_gui() {
  OptionsModularClass::_setup_gui();
  // On the row of "Chase Manual:".
  min_field_ = new wxTextCtrl(box(), wxID_ANY, "0", wxDefaultPosition, TextCtrlSize::SMALL);
  max_field_ = new wxTextCtrl(box(), wxID_ANY, "512", wxDefaultPosition, TextCtrlSize::SMALL);
  add_content_widget_next_col(min_field_);
  add_content_widget_next_col(new wxStaticText(box(), wxID_ANY, "-"));
  add_content_widget_next_col(max_field_);
  // The range fields are enabled only while the manual option is chosen.
  min_field_->Enable(false);
  max_field_->Enable(false);
}

ChaseChannelMode ChaseChannelCtrl::mode_of(const std::string& label) {
  // "manual" is tested first, so a label holding more than one of these words maps to manual.
  if (contains_nocase(label, "manual")) return ChaseChannelMode::MANUAL;
  if (contains_nocase(label, "patch")) return ChaseChannelMode::PATCH;
  if (contains_nocase(label, "selection")) return ChaseChannelMode::SELECTION;
  return ChaseChannelMode::UNKNOWN;
}

void ChaseChannelCtrl::_do_selected_option_action(const std::string& label) {
  mode_ = mode_of(label);
  bool manual = mode_ == ChaseChannelMode::MANUAL;
  min_field_->Enable(manual);
  max_field_->Enable(manual);
}

ChaseChannelCtrl::Choice ChaseChannelCtrl::choice() const {
  return {mode_, min_field_->GetValue().utf8_string(), max_field_->GetValue().utf8_string()};
}

ChaseSpan ChaseChannelCtrl::get_min_max_channel_cnt(const Choice& choice,
                                                    const std::vector<std::shared_ptr<Device>>& selected,
                                                    Dlg& dlg) const {
  // Returns {-1, -1} when a manual value fails validation, after the validator has told the user.
  const int slots = static_cast<int>(DMX_DATA_SZ);
  switch (choice.mode) {
    case ChaseChannelMode::MANUAL: {
      Validate check(&dlg);
      // Min must lie in 0..slots and Max in Min..slots; each text is parsed only after passing its
      // check. E.g. "10" and "20" give {10, 20}, ten steps.
      if (!check.strIntValue(choice.min_text, 0, slots, "Min Channel")) return {-1, -1};
      int low = static_cast<int>(*Validate::parse_int(choice.min_text));
      if (!check.strIntValue(choice.max_text, low, slots, "Max Channel")) return {-1, -1};
      int high = static_cast<int>(*Validate::parse_int(choice.max_text));
      logger->info("\nPerform custom chase for min_channel : {} -> max channel : {}", low, high);
      return {low, high};
    }
    case ChaseChannelMode::PATCH:
    case ChaseChannelMode::SELECTION: {
      // Selection uses the fixtures handed over at submit; Patch replaces them with every device
      // of the Network, or none without one.
      std::vector<std::shared_ptr<Device>> devices = selected;
      if (choice.mode == ChaseChannelMode::PATCH) {
        auto network = _network();
        devices = network ? network->get_devices() : std::vector<std::shared_ptr<Device>>{};
      }
      auto span = fixtures_span(devices);
      logger->info("\nPerform chase from min_channel : {} -> max channel : {}", span.first, span.second);
      return span;
    }
    case ChaseChannelMode::UNKNOWN:
      break;
  }
  // An unknown mode falls back to the whole universe.
  return {0, slots};
}

// Direction and speed ------------------------------------------------------

ChaseDirectionCtrl::ChaseDirectionCtrl(wxWindow* parent) : OptionsModularClass(parent, "ChaseDirectionCtrl") {
  TITLE = "Chase Direction";
  OPTIONS = {"Chase Left", "Chase Right"};
  VERTICAL = false;
  setup_gui();
  _set_default_option(0);
}

// Any label other than exactly "Chase Left" chases right.
void ChaseDirectionCtrl::_do_selected_option_action(const std::string& label) { left_ = label == "Chase Left"; }

ChaseSpeedCtrl::ChaseSpeedCtrl(wxWindow* parent) : OptionsModularClass(parent, "ChaseSpeedCtrl") {
  TITLE = "Chase Speed";
  OPTIONS = {"Chase Slow", "Chase Fast"};
  VERTICAL = false;
  setup_gui();
  _set_default_option(0);
}

void ChaseSpeedCtrl::_do_selected_option_action(const std::string& label) {
  // Any label other than "Chase Fast" gives the slow delay.
  delay_s_ = label == "Chase Fast" ? FAST_S : SLOW_S;
}

// Chase assistant ----------------------------------------------------------

ChaseCtrl::ChaseCtrl(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender)
    : ModularBaseClass(parent, "ChaseCtrl"),
      sender_(std::move(sender)),
      dlg_(parent),
      clock_(&process_clock()) {
  TITLE = "Chase Assistant";
  setup_gui();
  // Submit and the three option modules start disabled.
  enable_feature(false);
}

void ChaseCtrl::_setup_gui() {
  enable_box_ = new wxCheckBox(box(), wxID_ANY, "Enable Chase");
  submit_ = new wxButton(box(), wxID_ANY, "Submit");
  channel_ = std::make_unique<ChaseChannelCtrl>(box());
  direction_ = std::make_unique<ChaseDirectionCtrl>(box());
  speed_ = std::make_unique<ChaseSpeedCtrl>(box());
  add_content_widget_next_row(enable_box_, 0, wxALIGN_CENTER_VERTICAL);
  add_content_widget_next_col(submit_);
  add_content_widget_next_row(channel_->component(), 0, wxEXPAND, wxGBSpan(1, 2));
  add_content_widget_next_row(direction_->component(), 0, wxEXPAND, wxGBSpan(1, 2));
  add_content_widget_next_row(speed_->component(), 0, wxEXPAND, wxGBSpan(1, 2));

  enable_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { enable_chase_handler_(); });
  submit_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_submit_(); });
}

void ChaseCtrl::enable_feature(bool on) {
  submit_->Enable(on);
  channel_->enable(on);
  direction_->enable(on);
  speed_->enable(on);
}

bool ChaseCtrl::is_enable() const { return enable_box_->GetValue(); }

void ChaseCtrl::on_submit_() {
  if (!running_) {
    // The chase never reads the controls or the host's table: it gets
    // what they show now.
    Settings settings{channel_->choice(), direction_->left(), speed_->step_delay_s(), level_};
    auto devices = devices_();
    // The enable box and the settings are locked while the chase runs, and Submit becomes Stop.
    enable_box_->Disable();
    enable_feature(false);
    submit_->SetLabel("Stop");
    running_ = true;
    running_handler_(true);
    // The first callback runs the chase on lane LANE and posts the idle state back when it
    // returns; the second callback also restores the idle state.
    line().run_lane(
        LANE,
        [this, settings, devices] {
          run_chase_(settings, devices);
          call_on_gui([this] { show_idle_(); });
        },
        [this] { show_idle_(); }, this);
  } else {
    // Stop pressed: the button stays disabled until show_idle_ runs, and the lane is asked to
    // stop.
    submit_->Disable();
    stop();
  }
}

void ChaseCtrl::stop(bool) { line().stop_lane(LANE); }

void ChaseCtrl::show_idle_() {
  // Both callbacks of the lane lead here; the running_ guard restores the controls and calls
  // running_handler_ once per run.
  if (!running_) return;
  running_ = false;
  enable_box_->Enable();
  submit_->SetLabel("Submit");
  submit_->Enable();
  enable_feature(true);
  running_handler_(false);
}

void ChaseCtrl::run_chase_(const Settings& s, const std::vector<std::shared_ptr<Device>>& devices) {
  auto [low, high] = channel_->get_min_max_channel_cnt(s.channel, devices, dlg_);
  if (low == -1 && high == -1) return;  // the validator has told the user
  const int slots = static_cast<int>(DMX_DATA_SZ);
  // An empty span, e.g. {0, 0} from no fixtures or a manual 5 to 5, sends nothing.
  if (!(low < high)) {
    dlg_.error("Nothing to chase: the chase covers no DMX slot (no fixture, or an empty channel range). "
               "Nothing was sent.");
    return;
  }
  // The message gives slots one-based, e.g. a span of {500, 520} is shown as 501 to 520.
  if (low < 0 || high > slots) {
    dlg_.error(fmt::format("The chase would cover slots {} to {}, but a DMX universe has slots 1 to {}. Check the "
                           "fixtures' start addresses and footprints. Nothing was sent.",
                           low + 1, high, slots));
    return;
  }
  auto network = _network();
  // Without a Network the standard DMX frame time is used.
  double frame_time = network ? network->dmx_frame_time_s() : DMX_FRAME_TIME_S;
  // A step must last at least one frame time of the line.
  if (s.delay_s < frame_time) {
    dlg_.error(fmt::format("A chase step of {} s is shorter than the line's frame time of {:.3f} s. Choose a "
                           "slower speed. Nothing was sent.",
                           s.delay_s, frame_time));
    return;
  }

  DmxSteps steps;
  // One step per slot of the span.
  steps.steps_per_loop = static_cast<std::size_t>(high - low);
  const bool left = s.left;
  // The level is clamped into a DMX byte, e.g. 300 becomes 255.
  const auto level = static_cast<std::uint8_t>(std::clamp(s.level, 0, 255));
  steps.frame = [low, high, left, level](std::size_t i) {
    // Left walks up from low, right walks down from high - 1; e.g. {0, 4} gives slots 0,1,2,3 or
    // 3,2,1,0, each frame lighting one slot at level.
    int index = left ? low + static_cast<int>(i) : high - 1 - static_cast<int>(i);
    return single_slot_frame(static_cast<std::size_t>(index), level);
  };
  steps.pause = seconds(s.delay_s);
  auto end = run_dmx_steps(
      steps,
      [this](const DmxFrame& f) {
        // A frame handed over goes out whole; none begins after a stop.
        PanelLine::WriteSection frame("a chase frame");
        return sender_->send(f);
      },
      *clock_);
  // Only a failed send is reported; any other end of the steps passes without a message.
  if (end == DmxStepsEnd::SendFailed)
    dlg_.error("The chase has stopped: the DMX interface did not take a frame. Check that it is connected, "
               "then start the chase again.");
}

}  // namespace ombrix
