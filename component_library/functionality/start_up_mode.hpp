#pragma once
// The start-up look of the selected fixtures: four channel levels that the
// fixtures show while the user moves the sliders (sent as a DMX pattern), and
// the DMX start-up mode. "Set" makes each fixture capture the look it
// receives as its preset and stores the mode.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <wx/tglbtn.h>

#include "component_library/functionality/sliders_modular_class.hpp"

namespace ombrix {

class StartUpModeCtrl final : public SlidersModularClass {
 public:
  static constexpr const char* DMX_STARTUP = "DMX startup";
  // Pause between capturing the preset and storing the mode.
  static constexpr double CAPTURE_PAUSE_S = 0.1;

  explicit StartUpModeCtrl(wxWindow* parent);

  // Reads the start-up mode of the first fixture: "On" pressed for on,
  // "Off" for off, neither when unreadable; the sliders go to 0.
  void refresh_values(RefreshDone done = {}) override;
  // Sliders to 0, both buttons released.
  void clear();

  wxToggleButton* on_button() const { return on_; }
  // The newest levels the sliders asked for.
  Bytes pattern() const;
  wxToggleButton* off_button() const { return off_; }

 protected:
  void _setup_gui() override;
  bool _set_slider_value(Device& device, const std::string& label, int value) override;
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
  // The start-up sequence: capture the preset, pause, store the mode.
  void _write_device(Device& device, const std::map<std::string, int>& values) override;

 private:
  // The four levels as the fields show them, to the fixtures as a pattern.
  void send_pattern_();
  void press_(wxToggleButton* pressed);

  wxToggleButton* on_ = nullptr;
  wxToggleButton* off_ = nullptr;
  std::atomic<bool> startup_on_{false};
  // Slider moves come faster than the line takes them: one send waits at a
  // time and takes the newest levels.
  mutable std::mutex pattern_m_;
  Bytes pattern_;
  bool pattern_queued_ = false;
};

}  // namespace ombrix
