#pragma once
// What a pty server serves: a simulated USB device that takes the host's
// bytes and answers with its own, keeping time by what it is handed.

#include <functional>
#include <optional>
#include <span>

#include "sim/lib/line_timing.hpp"
#include "sim/lib/sim_codec.hpp"

namespace ombrix::sim {

class SimDevice {
 public:
  virtual ~SimDevice() = default;
  // Host bytes in, device bytes out (answers that are due at once).
  virtual Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) = 0;
  // Answers that have become due.
  virtual Bytes poll(TimePoint now) = 0;
  // When poll() next has something to do.
  virtual std::optional<TimePoint> next_event() const = 0;

  // Every DMX frame the host sends (start code first, any start code but
  // RDM's), once, as it arrives.
  std::function<void(const Bytes& frame, TimePoint now)> on_host_dmx;
};

}  // namespace ombrix::sim
