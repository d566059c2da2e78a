#include "component_library/functionality/start_up_mode.hpp"

#include <wx/stattext.h>

#include <algorithm>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

StartUpModeCtrl::StartUpModeCtrl(wxWindow* parent) : SlidersModularClass(parent, "StartUpModeCtrl") {
  TITLE = "Startup Mode";
  SLIDERS_LABELS = {"CH 1:", "CH 2:", "CH 3:", "CH 4:"};
  SLIDERS_MIN = 0;
  SLIDERS_MAX = 255;
  SLIDERS_STEP = 1;
  // The levels are what the fixtures are sent, not values read from them.
  UNREAD_SHOWS_NONE = false;
  READ_BACK_AFTER_SET = false;
  setup_gui();
}

void StartUpModeCtrl::_setup_gui() {
  SlidersModularClass::_setup_gui();
  // The mode row goes between the sliders and "Set".
  const wxGBPosition set_at = grid()->GetItemPosition(set_button());
  grid()->SetItemPosition(set_button(), wxGBPosition(set_at.GetRow() + 1, set_at.GetCol()));
  auto* label = new wxStaticText(box(), wxID_ANY, DMX_STARTUP);
  on_ = new wxToggleButton(box(), wxID_ANY, "On");
  off_ = new wxToggleButton(box(), wxID_ANY, "Off");
  grid()->Add(label, wxGBPosition(set_at.GetRow(), 0), wxGBSpan(1, 1), wxALIGN_CENTER_VERTICAL);
  grid()->Add(on_, wxGBPosition(set_at.GetRow(), 1), wxGBSpan(1, 1), wxALIGN_CENTER_VERTICAL);
  grid()->Add(off_, wxGBPosition(set_at.GetRow(), 2), wxGBSpan(1, 1), wxALIGN_CENTER_VERTICAL);
  on_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { press_(on_); });
  off_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { press_(off_); });

  for (const auto& label_text : SLIDERS_LABELS) {
    auto parts = slider(label_text);
    // The connected slider's own handlers run after these and bring the
    // field up to date; the send reads the fields once they have.
    auto later = [this] { call_on_gui([this] { send_pattern_(); }); };
    parts.slider->Bind(wxEVT_SLIDER, [later](wxCommandEvent& e) {
      e.Skip();
      later();
    });
    parts.field->Bind(wxEVT_TEXT_ENTER, [later](wxCommandEvent& e) {
      e.Skip();
      later();
    });
    parts.field->Bind(wxEVT_KILL_FOCUS, [later](wxFocusEvent& e) {
      e.Skip();
      later();
    });
  }
}

void StartUpModeCtrl::press_(wxToggleButton* pressed) {
  wxToggleButton* other = pressed == on_ ? off_ : on_;
  // The two exclude each other, and one of them always shows the choice.
  pressed->SetValue(true);
  other->SetValue(false);
  startup_on_ = pressed == on_;
}

void StartUpModeCtrl::send_pattern_() {
  Bytes levels;
  for (const auto& label : SLIDERS_LABELS) {
    long v = -1;
    if (!slider(label).field->GetValue().ToLong(&v) || v < 0 || v > 255) {
      logger->error("Invalid DMX value");
      levels.assign(SLIDERS_LABELS.size(), 0);
      break;
    }
    levels.push_back(static_cast<uint8_t>(v));
  }
  {
    std::lock_guard lk(pattern_m_);
    pattern_ = levels;
    if (pattern_queued_) return;
    pattern_queued_ = true;
  }
  write_on_line(
      "Sending the start-up levels",
      [this] {
        Bytes newest;
        {
          std::lock_guard lk(pattern_m_);
          newest = pattern_;
          pattern_queued_ = false;
        }
        if (auto nwk = _network()) nwk->dmxSendPattern(newest);
      },
      // A dropped send must not leave the flag up: every later move would
      // wait for a send that never comes.
      [this] {
        std::lock_guard lk(pattern_m_);
        pattern_queued_ = false;
      });
}

Bytes StartUpModeCtrl::pattern() const {
  std::lock_guard lk(pattern_m_);
  return pattern_;
}

void StartUpModeCtrl::refresh_values(RefreshDone done) {
  current_device_ = current_devices_.empty() ? nullptr : current_devices_.front();
  run_on_line([this, device = current_device_, done = std::move(done)] {
    std::optional<bool> mode;
    if (device) mode = device->get_dmx_startup_mode();
    call_on_gui([this, mode, done] {
      show_values({});
      on_->SetValue(mode == true);
      off_->SetValue(mode == false);
      if (mode) startup_on_ = *mode;
      if (done) done(true);
    });
  });
}

void StartUpModeCtrl::clear() {
  SlidersModularClass::clear();
  on_->SetValue(false);
  off_->SetValue(false);
  startup_on_ = false;
}

bool StartUpModeCtrl::_set_slider_value(Device&, const std::string&, int) {
  return false;  // the levels reach the fixtures as DMX; "Set" captures them (_write_device)
}

std::map<std::string, int> StartUpModeCtrl::_fetch_latest_values(const std::shared_ptr<Device>&) { return {}; }

void StartUpModeCtrl::_write_device(Device& device, const std::map<std::string, int>& values) {
  // The fixture captures what it receives: the look the sliders show goes
  // out first, whatever became of the sends while they moved.
  Bytes levels;
  for (const auto& label : SLIDERS_LABELS) {
    auto it = values.find(label);
    levels.push_back(static_cast<uint8_t>(it == values.end() ? 0 : std::clamp(it->second, 0, 255)));
  }
  if (auto nwk = _network()) nwk->dmxSendPattern(levels);
  logger->info("== Setting Startup Mode on the device: {}", device.get_uid_str());
  bool captured = device.set_capture_preset_mode(1);
  logger->info("Preset capture {}", captured ? "Successful" : "Failed");
  sleep_s(CAPTURE_PAUSE_S);
  bool stored = device.set_dmx_startup_mode(startup_on_ ? 1 : 0);
  logger->info("Set DMX startup mode {}", stored ? "Successful" : "Failed");
}

}  // namespace ombrix
