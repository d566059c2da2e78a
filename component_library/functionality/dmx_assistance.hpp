#pragma once
// The DMX testing assistant: a colour switch board that sends a four-value
// pattern (red, green, blue, white) repeated over the universe, a power
// level choice, and the chase assistant. The switch board and the chase
// exclude each other.
//
// The assistant sends through a DMX frame sender of its own, so the
// controls (on the GUI thread) never wait on the line; the host calls
// close() when its panel is left, which stops a chase and drops whatever has
// not gone out yet, and open() when it is shown again.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "component_library/functionality/chase_ctrl.hpp"
#include "component_library/functionality/options_modular_class.hpp"

namespace ombrix {

class RGBWChannelCtrl final : public OptionsModularClass {
 public:
  static constexpr int DEFAULT_LEVEL = 25;

  RGBWChannelCtrl(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender);

  // Stores the level; while enabled, applies every ticked option again, in
  // option order, with it.
  void refresh_power_level(int level);
  // Unticks every box and sends the zero pattern.
  void clear();

  int level() const { return level_; }
  // Red, green, blue, white.
  const std::array<std::uint8_t, 4>& pattern() const { return pattern_; }

 protected:
  void _do_selected_option_action(const std::string& label) override;
  void _do_deselected_option_action(const std::string& label) override;

 private:
  void set_colours_(std::uint8_t value);
  void send_(const std::string& verb, const std::string& option);

  std::shared_ptr<DmxFrameSender> sender_;
  int level_ = DEFAULT_LEVEL;
  std::array<std::uint8_t, 4> pattern_{};
};

class PowerCtrl final : public OptionsModularClass {
 public:
  static constexpr int DEFAULT_LEVEL = 25;

  explicit PowerCtrl(wxWindow* parent);

  // 255 times the option's percentage, fraction dropped.
  static int level_of(const std::string& label);
  int level() const { return level_; }
  // Called with the new level when the user chooses one.
  void set_level_handler(std::function<void(int)> handler) { level_handler_ = std::move(handler); }

 protected:
  void _do_selected_option_action(const std::string& label) override;

 private:
  int level_ = DEFAULT_LEVEL;
  std::function<void(int)> level_handler_ = [](int) {};
};

class DMXAssistant final : public ModularBaseClass {
 public:
  explicit DMXAssistant(wxWindow* parent);
  ~DMXAssistant() override;

  // GUI thread at Submit: the fixtures a "Chase Selection" covers.
  void set_chase_devices(ChaseCtrl::DevicesSource source);
  // GUI thread: a chase started or is over.
  void set_chase_running_handler(ChaseCtrl::RunningHandler h);
  // Clears the colour switch board.
  void reset();

  // The host's panel is left: stops a chase, sends the last frame a control
  // posted, and nothing more until open().
  void close(bool block);
  void open();

  // Chase pauses and frame pacing on this clock (tests drive it).
  void set_clock(Clock& clock);

  RGBWChannelCtrl& rgbw() { return *rgbw_; }
  PowerCtrl& power() { return *power_; }
  ChaseCtrl& chase() { return *chase_; }
  DmxFrameSender& sender() { return *sender_; }

 protected:
  void _setup_gui() override;

 private:
  void on_enable_chase_();

  std::shared_ptr<DmxFrameSender> sender_;
  std::unique_ptr<RGBWChannelCtrl> rgbw_;
  std::unique_ptr<PowerCtrl> power_;
  std::unique_ptr<ChaseCtrl> chase_;
};

}  // namespace ombrix
