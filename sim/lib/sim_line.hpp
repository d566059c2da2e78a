#pragma once
// The DMX line behind the widget: the fixtures in wiring order, each passing
// the line on to the ones behind it only while its auto-address relay is
// closed, and the faults of a real line (lost, corrupted, late answers and
// collisions when several fixtures talk at once).

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_fixture.hpp"

namespace ombrix::sim {

// What the controller hears after one RDM request.
struct LineAnswer {
  Bytes bytes;
  bool discovery = false;  // an answer to DISC_UNIQUE_BRANCH (no break in front)
  bool garbled = false;    // collision or corruption: fails its checksum
  double delay_s = 0;      // > 0: comes this late
  double turnaround_s = 0; // from the end of the request to the start of the answer (the slowest of several)
};

class SimLine {
 public:
  explicit SimLine(LineConfig config);

  std::optional<LineAnswer> rdm(std::span<const std::uint8_t> request, TimePoint now);
  void dmx(const Bytes& frame, TimePoint now);
  void dmx_stopped(TimePoint now);

  const LineConfig& config() const { return config_; }
  std::vector<std::unique_ptr<SimFixture>>& fixtures() { return fixtures_; }
  SimFixture* find(const Uid& uid);
  // The fixtures that hear the controller now: up to the first open relay
  // (all of them on a line of fixtures without relays).
  std::vector<SimFixture*> reachable(TimePoint now);

  // Several answers at once: the line carries their wired AND, which a
  // controller sees as a bad checksum.
  static Bytes collide(const std::vector<Bytes>& answers, bool discovery);

 private:
  void corrupt(Bytes& b, bool discovery);

  LineConfig config_;
  std::vector<std::unique_ptr<SimFixture>> fixtures_;
  std::mt19937 rng_;
};

}  // namespace ombrix::sim
