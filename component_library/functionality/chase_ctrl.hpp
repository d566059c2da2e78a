#pragma once
// The chase assistant: lights one DMX slot at a time at the chase level and
// walks that light across a span of slots, one step per pause, until the
// user stops it. The span comes from a manual range, from the fixtures of
// the Network's device list (patch) or from the fixtures the host panel has
// selected; the direction and the pause from two more option modules.
//
// Submit takes the settings and the host's selected fixtures on the GUI
// thread and runs the chase on a lane of the panel's line; the host hears
// when a chase starts and ends (to lock its own controls meanwhile). Frames
// go out through the DMX frame sender the host hands in, which the host also
// closes when it goes.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/dlg.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "component_library/functionality/options_modular_class.hpp"

namespace ombrix {

class DmxFrameSender;

enum class ChaseChannelMode { UNKNOWN = -1, MANUAL = 0, PATCH = 1, SELECTION = 2 };

// A half-open range [low, high) of frame indices; index k drives slot k + 1.
using ChaseSpan = std::pair<int, int>;

// The span of a set of fixtures: from the lowest start address to the
// highest last slot; (0, 0) when there is none. Asks the fixtures (worker).
ChaseSpan fixtures_span(const std::vector<std::shared_ptr<Device>>& devices);

class ChaseChannelCtrl final : public OptionsModularClass {
 public:
  static constexpr const char* PATCH_LABEL = "Chase Patch";
  static constexpr const char* SELECTION_LABEL = "Chase Selection";
  static constexpr const char* MANUAL_LABEL = "Chase Manual:";

  explicit ChaseChannelCtrl(wxWindow* parent);

  ChaseChannelMode mode() const { return mode_; }
  // The mode a label stands for.
  static ChaseChannelMode mode_of(const std::string& label);
  wxTextCtrl* min_field() const { return min_field_; }
  wxTextCtrl* max_field() const { return max_field_; }

  // What the span needs from the controls, read on the GUI thread.
  struct Choice {
    ChaseChannelMode mode = ChaseChannelMode::PATCH;
    std::string min_text, max_text;
  };
  Choice choice() const;

  // The span for `choice` (any thread; patch and selection ask the
  // fixtures). Invalid manual fields show the validator's error through
  // `dlg` and give (-1, -1).
  ChaseSpan get_min_max_channel_cnt(const Choice& choice, const std::vector<std::shared_ptr<Device>>& selected,
                                    Dlg& dlg) const;

 protected:
  void _setup_gui() override;
  void _do_selected_option_action(const std::string& label) override;

 private:
  ChaseChannelMode mode_ = ChaseChannelMode::PATCH;
  wxTextCtrl* min_field_ = nullptr;
  wxTextCtrl* max_field_ = nullptr;
};

class ChaseDirectionCtrl final : public OptionsModularClass {
 public:
  explicit ChaseDirectionCtrl(wxWindow* parent);
  // "Chase Left" walks upwards through the slots.
  bool left() const { return left_; }

 protected:
  void _do_selected_option_action(const std::string& label) override;

 private:
  bool left_ = true;
};

class ChaseSpeedCtrl final : public OptionsModularClass {
 public:
  static constexpr double SLOW_S = 3.0;
  static constexpr double FAST_S = 0.1;
  explicit ChaseSpeedCtrl(wxWindow* parent);
  double step_delay_s() const { return delay_s_; }

 protected:
  void _do_selected_option_action(const std::string& label) override;

 private:
  double delay_s_ = SLOW_S;
};

class ChaseCtrl final : public ModularBaseClass {
 public:
  static constexpr int DEFAULT_LEVEL = 25;
  // The lane of the panel's line a chase runs on.
  static constexpr const char* LANE = "chase";
  using Handler = std::function<void()>;
  // GUI thread, at Submit: the fixtures a "Chase Selection" covers. The
  // chase gets them then, never reading the host's table while it runs.
  using DevicesSource = std::function<std::vector<std::shared_ptr<Device>>()>;
  // GUI thread: a chase started (true) or is over (false).
  using RunningHandler = std::function<void(bool running)>;

  ChaseCtrl(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender);

  void set_enable_chase_handler(Handler h) { enable_chase_handler_ = std::move(h); }
  void set_chase_devices(DevicesSource source) { devices_ = std::move(source); }
  void set_running_handler(RunningHandler h) { running_handler_ = std::move(h); }

  // Submit and the three option modules.
  void enable_feature(bool on);
  bool is_enable() const;
  void refresh_power_level(int level) { level_ = level; }
  int level() const { return level_; }

  // Stops a running chase: the frame handed over goes out whole, no other
  // follows. `block` is kept for callers; nothing is waited for.
  void stop(bool block = false);
  // A chase runs (GUI thread).
  bool running() const { return running_; }

  // The pause between steps runs on this clock (tests drive it).
  void set_clock(Clock& clock) { clock_ = &clock; }

  wxCheckBox* enable_box() const { return enable_box_; }
  wxButton* submit_button() const { return submit_; }
  ChaseChannelCtrl& channel() { return *channel_; }
  ChaseDirectionCtrl& direction() { return *direction_; }
  ChaseSpeedCtrl& speed() { return *speed_; }

 protected:
  void _setup_gui() override;

 private:
  struct Settings {
    ChaseChannelCtrl::Choice channel;
    bool left = true;
    double delay_s = ChaseSpeedCtrl::SLOW_S;
    int level = DEFAULT_LEVEL;
  };

  void on_submit_();
  // GUI thread: the controls back to idle once a chase is over.
  void show_idle_();
  void run_chase_(const Settings& s, const std::vector<std::shared_ptr<Device>>& devices);

  std::shared_ptr<DmxFrameSender> sender_;
  Dlg dlg_;
  Clock* clock_;
  int level_ = DEFAULT_LEVEL;
  Handler enable_chase_handler_ = [] {};
  DevicesSource devices_ = [] { return std::vector<std::shared_ptr<Device>>{}; };
  RunningHandler running_handler_ = [](bool) {};
  bool running_ = false;

  wxCheckBox* enable_box_ = nullptr;
  wxButton* submit_ = nullptr;
  std::unique_ptr<ChaseChannelCtrl> channel_;
  std::unique_ptr<ChaseDirectionCtrl> direction_;
  std::unique_ptr<ChaseSpeedCtrl> speed_;
};

}  // namespace ombrix
