/*
 * Builds a DMX test panel from three controls. The RGBW board keeps a four-byte pattern: ticking a
 * colour sets its slot to the current level, unticking sets it to 0, and every change posts the
 * whole pattern through the shared sender. The power control reads the percentage from its option
 * label, scales it to 0–255 and passes it to a handler. DMXAssistant wires that handler to both
 * the RGBW board and the chase. Enabling the chase disables and clears the RGBW board. close, open
 * and set_clock are forwarded to the chase and the sender.
 */
#include "component_library/functionality/dmx_assistance.hpp"

#include <algorithm>

#include "backend/ombrix_backend.hpp"

namespace ombrix {

namespace {
constexpr const char* kColours[] = {"Red", "Green", "Blue", "White"};
constexpr const char* kAll = "All";
}  // namespace

// Colour switch board ---------------------------------------------------------

RGBWChannelCtrl::RGBWChannelCtrl(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender)
    : OptionsModularClass(parent, "RGBWChannelCtrl"), sender_(std::move(sender)) {
  TITLE = "RGBW";
  // Indices 0–3 match the pattern_ slots and "All" is last. refresh_power_level relies on OPTIONS
  // having the same order as check_boxes().
  OPTIONS = {kColours[0], kColours[1], kColours[2], kColours[3], kAll};
  MULTIPLE_SELECTION = true;
  setup_gui();
}

void RGBWChannelCtrl::set_colours_(std::uint8_t value) {
  // Only the four colour boxes are unticked; "All" keeps its state.
  for (std::size_t i = 0; i < 4; ++i) check_boxes()[i]->SetValue(false);
  pattern_.fill(value);
}

void RGBWChannelCtrl::_do_selected_option_action(const std::string& label) {
  // The level is clamped to the byte range, so 300 becomes 255 and -5 becomes 0.
  auto level = static_cast<std::uint8_t>(std::clamp(level_, 0, 255));
  if (label == kAll) {
    set_colours_(level);
  } else {
    for (std::size_t i = 0; i < 4; ++i)
      if (label == kColours[i]) pattern_[i] = level;
  }
  // Every change sends the complete four-value pattern, not just the slot that changed.
  send_("Setting", label);
}

void RGBWChannelCtrl::_do_deselected_option_action(const std::string& label) {
  if (label == kAll) {
    set_colours_(0);
  } else {
    for (std::size_t i = 0; i < 4; ++i)
      if (label == kColours[i]) pattern_[i] = 0;
  }
  send_("Clear", label);
}

void RGBWChannelCtrl::send_(const std::string& verb, const std::string& option) {
  // The result comes back on the sender's thread, possibly after this
  // module has gone: only the logger is kept.
  sender_->post(DmxFrame::pattern(Bytes(pattern_.begin(), pattern_.end())),
               [log = logger, text = verb + " RGBW color - " + option](bool sent) {
                 // Only the logger and the text are captured, so the callback does not touch the
                 // module.
                 log->info("{}: {}", text, sent ? "Successful" : "Failed");
               });
}

void RGBWChannelCtrl::refresh_power_level(int level) {
  level_ = level;
  // While disabled, for example during a chase, the level is only stored for later.
  if (!enabled()) return;
  // Each ticked option is applied again and each one sends a frame. When "All" is ticked it comes
  // last, and it sets all four slots and unticks the colour boxes.
  for (std::size_t i = 0; i < OPTIONS.size(); ++i)
    if (check_boxes()[i]->GetValue()) _do_selected_option_action(OPTIONS[i]);
}

void RGBWChannelCtrl::clear() {
  // Unlike set_colours_, this also unticks "All".
  for (auto* box : check_boxes()) box->SetValue(false);
  pattern_.fill(0);
  send_("Clear", kAll);
}

// Power level -----------------------------------------------------------------

PowerCtrl::PowerCtrl(wxWindow* parent) : OptionsModularClass(parent, "PowerCtrl") {
  TITLE = "Power";
  OPTIONS = {"All OFF 0%", "All ON 20%", "All ON 50%", "All ON 80%", "All ON 100%"};
  setup_gui();
}

int PowerCtrl::level_of(const std::string& label) {
  // The percentage is the number in the label.
  auto digits = label.find_first_of("0123456789");
  // std::stoi stops at the first non-digit, so "All ON 80%" gives 80. A label with no digit gives
  // 0.
  int percent = digits == std::string::npos ? 0 : std::stoi(label.substr(digits));
  // Integer division drops the fraction: 80% gives 204, 50% gives 127 (from 127.5) and 100% gives
  // 255.
  return 255 * percent / 100;
}

void PowerCtrl::_do_selected_option_action(const std::string& label) {
  level_ = level_of(label);
  level_handler_(level_);
}

// Assistant -------------------------------------------------------------------

DMXAssistant::DMXAssistant(wxWindow* parent)
    : ModularBaseClass(parent, "DMXAssistant"),
      sender_(std::make_shared<DmxFrameSender>([b = &backend] { return b->network(); }, "DMXAssistant")) {
  TITLE = "DMX Testing Assistant";
  setup_gui();
}

DMXAssistant::~DMXAssistant() = default;

void DMXAssistant::_setup_gui() {
  // The RGBW board and the chase share one sender. sender_ is already set because setup_gui runs
  // in the constructor body, after the member initialisers.
  rgbw_ = std::make_unique<RGBWChannelCtrl>(box(), sender_);
  power_ = std::make_unique<PowerCtrl>(box());
  chase_ = std::make_unique<ChaseCtrl>(box(), sender_);
  add_content_widget_next_row(rgbw_->component(), 0, wxALIGN_TOP);
  add_content_widget_next_col(power_->component(), 1, wxALIGN_TOP);
  add_content_widget_next_col(chase_->component(), 1, wxALIGN_TOP);

  // A power choice updates both the RGBW board and the chase.
  power_->set_level_handler([this](int level) {
    rgbw_->refresh_power_level(level);
    chase_->refresh_power_level(level);
  });
  chase_->set_enable_chase_handler([this] { on_enable_chase_(); });
}

void DMXAssistant::on_enable_chase_() {
  bool chase = chase_->is_enable();
  chase_->enable_feature(chase);
  // The chase and the switch board exclude each other: one is enabled only when the other is not.
  rgbw_->enable(!chase);
  // Clearing sends a zero frame whether the chase was just turned on or off.
  rgbw_->clear();
}

void DMXAssistant::set_chase_devices(ChaseCtrl::DevicesSource source) { chase_->set_chase_devices(std::move(source)); }

void DMXAssistant::set_chase_running_handler(ChaseCtrl::RunningHandler h) {
  chase_->set_running_handler(std::move(h));
}

void DMXAssistant::reset() { rgbw_->clear(); }

void DMXAssistant::close(bool block) {
  // The chase is stopped before the sender is closed.
  chase_->stop(block);
  sender_->close();
}

void DMXAssistant::open() { sender_->open(); }

void DMXAssistant::set_clock(Clock& clock) {
  // The sender and the chase share the same clock.
  sender_->set_clock(clock);
  chase_->set_clock(clock);
}

}  // namespace ombrix
