#pragma once
// The DMX utility panel's timed chase and level gradient. One level in the
// level field makes a chase: slots 1 to the channel count lit in turn at that
// level. Two or three numbers ("from-to" or "from-to-step") make a gradient
// on the one slot the channel count names. Either runs the given number of
// loops with a pause after each frame, on this view's worker; Stop ends it at
// the next step.

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/dlg.hpp"
#include "function_library/basic_func/panel_line.hpp"

namespace ombrix {

class DmxFrameSender;
class DmxUniverse;
class OmbrixBackend;

// The labels of the view's fields.
struct LabelStr {
  static constexpr const char* DMX_LEVEL = "DMX Level (1 - 255):";
  static constexpr const char* NO_OF_LOOPS = "No. of Loops:";
  static constexpr const char* DELAY = "Delay (seconds):";
  static constexpr const char* CHANNEL_COUNT = "Channel Count (1 - 512):";
};

class ChaseGradientPane final : public wxPanel {
 public:
  // The lane of the host panel's line a run takes.
  static constexpr const char* LANE = "chase";

  // `universe` learns every frame the run put on the line.
  ChaseGradientPane(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender, std::shared_ptr<DmxUniverse> universe);

  // The most loops and the longest pause between steps a run takes.
  static constexpr long long MAX_LOOPS = 1'000'000;
  static constexpr double MAX_DELAY_S = 3600.0;

  // Puts `default_level` into the level field (empty for 0).
  void refresh(int default_level);
  // Stops a chase or gradient: the frame handed over goes out whole, no
  // other follows. `block` is kept for callers; nothing is waited for.
  void stop(bool block = false);
  // A run is under way.
  bool running() const;
  // The pauses run on this clock (tests drive it).
  void set_clock(Clock& clock) { clock_ = &clock; }

  wxTextCtrl* field(const std::string& label) const;
  wxButton* start_button() const { return start_; }

 private:
  struct Fields {
    std::string level, loops, delay, count;
  };
  struct Plan {
    std::vector<int> levels;  // one: chase; two or three: from, to, step
    int loops = 0;
    double delay_s = 0;
    int count = 0;
  };

  void on_start_();
  void run_(const Fields& fields);
  // The field checks, in order; a failed one has told the user.
  std::optional<Plan> check_(const Fields& fields);
  void set_idle_();
  PanelLine& line_() const;

  std::shared_ptr<DmxFrameSender> sender_;
  std::shared_ptr<DmxUniverse> universe_;
  OmbrixBackend& backend_;
  log::Logger logger_;
  Dlg dlg_;
  Clock* clock_;
  std::map<std::string, wxTextCtrl*> fields_;
  wxButton* start_ = nullptr;
};

}  // namespace ombrix
