#include "sim/lib/line_timing.hpp"

#include <algorithm>

namespace ombrix::sim {

Duration to_duration(double seconds) {
  // Rounded, so that line times summed slot by slot land on whole nanoseconds.
  return std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
}

double to_seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

double rdm_packet_time(std::size_t slots) {
  return line::RDM_BREAK_S + line::RDM_MAB_S + static_cast<double>(slots) * line::SLOT_S;
}

double rdm_answer_time(std::size_t slots, bool discovery) {
  double data = static_cast<double>(slots) * line::SLOT_S;
  return discovery ? data : line::RDM_BREAK_S + line::RDM_MAB_S + data;
}

double dmx_frame_time(std::size_t slots, std::uint8_t break_units, std::uint8_t mab_units) {
  return (break_units + mab_units) * line::WIDGET_TIME_UNIT_S + static_cast<double>(slots) * line::SLOT_S;
}

double dmx_frame_period(std::size_t slots, std::uint8_t break_units, std::uint8_t mab_units, std::uint8_t rate) {
  double period = rate > 0 ? 1.0 / rate : 0.0;
  return std::max({period, dmx_frame_time(slots, break_units, mab_units), line::MIN_BREAK_TO_BREAK_S});
}

double min_exchange_time(const RdmExchange& x) {
  double request = rdm_packet_time(x.request_slots);
  switch (x.kind) {
    case RdmExchange::Kind::DiscoveryBranch:
      // Answers to a branch fall within the back-off.
      return request + line::DUB_BACKOFF_S;
    case RdmExchange::Kind::Broadcast:
      return request + line::BROADCAST_BACKOFF_S;
    case RdmExchange::Kind::Unicast:
      break;
  }
  if (!x.answer_slots) return request + line::MISSING_RESPONSE_BACKOFF_S;
  return request + x.turnaround_s + rdm_answer_time(*x.answer_slots, false) + line::RESPONSE_BACKOFF_S;
}

TimePoint UsbLatencyTimer::delivery(TimePoint ready, std::size_t size) {
  TimePoint t = ready;
  if (latency_.count() > 0 && size % line::USB_PACKET_DATA != 0) {
    // The last, partly filled packet waits for the timer.
    auto since_epoch = ready.time_since_epoch();
    auto ticks = (since_epoch + latency_ - Duration(1)) / latency_;
    t = TimePoint(ticks * latency_);
  }
  t = std::max(t, last_);
  last_ = t;
  return t;
}

}  // namespace ombrix::sim
