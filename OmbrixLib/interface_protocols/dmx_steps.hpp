#pragma once
// Chases and gradients: DMX frames sent one step at a time with a pause
// after each, on a worker thread, until the sequence ends or the worker is
// asked to stop. The pause runs on a clock the caller gives (tests drive
// it) and ends at once when the worker's exit flag is set, so a stop takes
// effect at the next step and no frame follows it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"

namespace ombrix {

// A full frame of zeros with `level` at frame index `index` (slot index + 1).
DmxFrame single_slot_frame(std::size_t index, std::uint8_t level);

// The levels of a gradient from `from` to `to` in steps of `step` (at least
// 1), downwards when `to` < `from`; `to` itself only when a step lands on it.
std::vector<int> gradient_levels(int from, int to, int step);

enum class DmxStepsEnd {
  Finished,    // every loop ran
  Stopped,     // the exit flag was set
  SendFailed,  // the line did not take a frame
};

struct DmxSteps {
  std::size_t steps_per_loop = 0;
  std::function<DmxFrame(std::size_t step)> frame;
  std::optional<std::size_t> loops;  // none: until stopped
  Clock::duration pause{};
  std::function<void(std::size_t step)> before_step;  // may be empty
};

// On a worker: for each loop, for each step, sends the step's frame; ends
// when the exit flag is set, otherwise pauses. Ends at the first frame that
// `send` reports as not sent.
DmxStepsEnd run_dmx_steps(const DmxSteps& steps, const std::function<RETURNVAL(const DmxFrame&)>& send,
                          Clock& clock);

}  // namespace ombrix
