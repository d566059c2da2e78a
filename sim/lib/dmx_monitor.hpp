#pragma once
// What the simulated line received from the host as DMX: every frame in
// arrival order, start code first, per universe (the widget's one DMX port is
// universe 0), with the simulator's time of arrival. The widget's own
// repetitions of a frame on the line are not counted: only what the host sent.
//
// Tests ask for it over a side channel (ombrix-sim --monitor, a Unix socket
// that answers the text requests of answer()); in-process users read it
// directly. The wire stays the widget's own protocol.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/lib/sim_fixture.hpp"

namespace ombrix::sim {

// One fixture of the line in wiring order (1 = nearest the widget), as the
// simulator last saw it: what tests outside the process compare the tool's
// physical-order addressing with.
struct ChainEntry {
  Uid uid{};
  std::uint8_t addressed = 0;  // FIXTURE_ADDRESSED mode
  bool relay_closed = false;
  bool relay_broken = false;
  std::uint16_t start_address = 1;
};

struct ReceivedDmxFrame {
  std::uint64_t seq = 0;  // 1, 2, ... per universe
  double t_s = 0;         // seconds since the monitor started
  Bytes frame;            // start code first
};

class DmxMonitor {
 public:
  // Frames kept per universe; the oldest go first.
  static constexpr std::size_t HISTORY = 16384;

  explicit DmxMonitor(TimePoint start = std::chrono::steady_clock::now()) : start_(start) {}

  void record(int universe, std::span<const std::uint8_t> frame, TimePoint now);

  std::optional<ReceivedDmxFrame> last(int universe = 0) const;
  // Frames with a sequence number above `after`, oldest first.
  std::vector<ReceivedDmxFrame> frames(int universe = 0, std::uint64_t after = 0) const;
  // Frames received since start (or the last clear).
  std::uint64_t count(int universe = 0) const;
  void clear();

  // The line's fixtures in wiring order, published by the simulator.
  void set_chain(std::vector<ChainEntry> chain);
  std::vector<ChainEntry> chain() const;

  // The side channel: one request line in, the answer out, each answer
  // ending with the line "end".
  //   last [U]              frame U SEQ T SC LEN HEX   (nothing when none)
  //   frames [U [AFTER]]    one frame line per frame with SEQ > AFTER
  //   count [U]             count U N
  //   clear                 forgets every frame
  //   chain                 fixture POS UID ADDRESSED RELAY START, one line per fixture in wiring
  //                         order (POS 1 nearest the widget; RELAY closed, open or broken)
  // SC is the start code and HEX the slots after it, both in hexadecimal;
  // T is in seconds.
  std::string answer(std::string_view request);

  static std::string frame_line(int universe, const ReceivedDmxFrame& f);

 private:
  struct Universe {
    std::deque<ReceivedDmxFrame> frames;
    std::uint64_t count = 0;
  };

  TimePoint start_;
  mutable std::mutex m_;
  std::map<int, Universe> universes_;
  std::vector<ChainEntry> chain_;
};

}  // namespace ombrix::sim
