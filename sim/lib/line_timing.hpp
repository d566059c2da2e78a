#pragma once
// Time on the DMX line and on the widget's USB link: how long frames take at
// 250 kbit/s, the waits E1.20 asks of a controller between packets, and the
// latency timer of the widget's USB chip. Plain arithmetic, so that the
// simulated line's timing can be checked against line times worked out by
// hand, and a measurement can be set against the least time the line needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ombrix::sim {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = TimePoint::duration;

Duration to_duration(double seconds);
double to_seconds(Duration d);

namespace line {
// 8 data bits, 2 stop bits and the start bit at 250 kbit/s.
inline constexpr double SLOT_S = 44e-6;
// RDM packets of controllers and responders: break 176-352 us, mark-after-break 12-88 us.
inline constexpr double RDM_BREAK_S = 176e-6;
inline constexpr double RDM_MAB_S = 12e-6;
// A responder starts its answer this long after the request ended.
inline constexpr double TURNAROUND_MIN_S = 176e-6;
inline constexpr double TURNAROUND_MAX_S = 2e-3;
// How long a controller listens for an answer to start (2 ms of the
// responder and what in-line proxies may add).
inline constexpr double RESPONSE_WAIT_S = 2.8e-3;
// The controller's waits before its next packet: from the end of a
// DISC_UNIQUE_BRANCH request, answered or not; from the end of a request no
// one answered; from the end of a broadcast; from the end of an answer; from
// the end of a frame that is not RDM.
inline constexpr double DUB_BACKOFF_S = 5.8e-3;
inline constexpr double MISSING_RESPONSE_BACKOFF_S = 3.0e-3;
inline constexpr double BROADCAST_BACKOFF_S = 176e-6;
inline constexpr double RESPONSE_BACKOFF_S = 176e-6;
inline constexpr double NON_RDM_BACKOFF_S = 176e-6;
// DMX512: least time from one break to the next.
inline constexpr double MIN_BREAK_TO_BREAK_S = 1.204e-3;
// The widget's break and mark-after-break parameters count in these units.
inline constexpr double WIDGET_TIME_UNIT_S = 10.67e-6;
// A full-speed USB packet of an FTDI chip carries 62 data bytes after its 2 status bytes.
inline constexpr std::size_t USB_PACKET_DATA = 62;
}  // namespace line

// An RDM request: break, mark-after-break and its slots (start code included).
double rdm_packet_time(std::size_t slots);
// An answer: a discovery answer has no break and no mark-after-break.
double rdm_answer_time(std::size_t slots, bool discovery);
// A DMX frame (start code included) with the widget's break and mark-after-break units.
double dmx_frame_time(std::size_t slots, std::uint8_t break_units, std::uint8_t mab_units);
// How often a widget sends its DMX output: at `rate` frames per second (0: as
// fast as the line allows), never faster than the frame itself and the least
// break-to-break time allow.
double dmx_frame_period(std::size_t slots, std::uint8_t break_units, std::uint8_t mab_units, std::uint8_t rate);

// One RDM transaction as a controller puts it on the line.
struct RdmExchange {
  enum class Kind { DiscoveryBranch, Broadcast, Unicast };
  Kind kind = Kind::Unicast;
  std::size_t request_slots = 0;
  // The answer as it arrived; several answering at once count as one.
  std::optional<std::size_t> answer_slots;
  double turnaround_s = line::TURNAROUND_MIN_S;
};

// The least line time of one transaction, from the start of its request to
// the earliest start of the controller's next packet: the request, the
// responder's turnaround and its answer, and the controller's wait.
double min_exchange_time(const RdmExchange& x);

// The widget's USB chip (an FTDI part): bytes for the host wait in its buffer
// until a full USB packet is ready or the latency timer runs out; the timer
// restarts every time it runs out, so short messages leave on a grid of
// `latency` (16 ms as shipped, 1 ms when tuned). Zero latency: at once.
class UsbLatencyTimer {
 public:
  explicit UsbLatencyTimer(double latency_s = 0) : latency_(to_duration(latency_s)) {}
  // When a message of `size` bytes that is ready at `ready` reaches the host.
  // Messages leave in the order they became ready.
  TimePoint delivery(TimePoint ready, std::size_t size);

 private:
  Duration latency_;
  TimePoint last_{};
};

}  // namespace ombrix::sim
