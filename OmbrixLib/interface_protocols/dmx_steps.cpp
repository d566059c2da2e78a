/*
 * Builds the frames and level lists that chases and gradients use, and runs a step sequence,
 * checking the stop flag around each send and sleeping the pause on the given clock.
 */
#include "OmbrixLib/interface_protocols/dmx_steps.hpp"

#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

DmxFrame single_slot_frame(std::size_t index, std::uint8_t level) {
  Bytes slots(DMX_DATA_SZ, 0);
  // An index of 512 or more leaves the frame all zeros.
  if (index < slots.size()) slots[index] = level;
  return DmxFrame::full(std::move(slots));
}

std::vector<int> gradient_levels(int from, int to, int step) {
  std::vector<int> out;
  if (step < 1) return out;
  if (to < from) {
    // Example: 10 to 0 in steps of 4 gives 10, 6, 2; 0 itself is left out.
    for (int v = from; v >= to; v -= step) out.push_back(v);
  } else {
    for (int v = from; v <= to; v += step) out.push_back(v);
  }
  return out;
}

DmxStepsEnd run_dmx_steps(const DmxSteps& steps, const std::function<RETURNVAL(const DmxFrame&)>& send,
                          Clock& clock) {
  // With loops unset this runs until a stop; with loops at 0 nothing is sent and Finished is
  // returned.
  for (std::size_t loop = 0; !steps.loops || loop < *steps.loops; ++loop) {
    for (std::size_t step = 0; step < steps.steps_per_loop; ++step) {
      stop_point();
      if (stop_requested()) return DmxStepsEnd::Stopped;
      if (steps.before_step) steps.before_step(step);
      if (!send(steps.frame(step)).ok()) return stop_requested() ? DmxStepsEnd::Stopped : DmxStepsEnd::SendFailed;
      if (stop_requested()) return DmxStepsEnd::Stopped;
      if (sleep_unless_stop_requested(steps.pause, clock)) return DmxStepsEnd::Stopped;
    }
    // A sequence without steps would spin for ever.
    if (steps.steps_per_loop == 0) break;
  }
  return DmxStepsEnd::Finished;
}

}  // namespace ombrix
