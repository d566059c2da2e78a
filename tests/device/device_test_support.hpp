#pragma once
// A device on a simulated line through the line engine, with time on a
// virtual clock.

#include <memory>
#include <string>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/fixture_keys.hpp"
#include "line_engine.hpp"
#include "sim/lib/line_config.hpp"

namespace ombrix::test {

// The shipped fixture keys, wherever the test runs from (the lookup itself
// is checked in the core suite).
inline void use_shipped_fixture_keys() {
  FixtureKeys::set_pass_phrase_obfuscate(FixtureKeys::load(OMBRIX_SOURCE_DIR "/resources/fixture_keys.json"));
}
// Before any test builds a simulated line, whose fixtures take the table too.
inline const bool shipped_fixture_keys_set = (use_shipped_fixture_keys(), true);

inline Bytes uid_bytes(const sim::Uid& u) { return Bytes(u.begin(), u.end()); }

// One fixture of the given model (as the simulator's default line orders
// them: 0 Linear RGBW, 1 Tile T4, 2 Flood H9, 3 Strip R8), fixed UID.
inline sim::LineConfig line_with(int model = 0, uint32_t device_id = 0x00C0FFEE) {
  auto c = sim::default_line_config(model + 1);
  auto f = c.fixtures[static_cast<std::size_t>(model)];
  f.uid = sim::uid_from_u64((uint64_t{MFR_OMBRIX_ID} << 32) | device_id);
  c.fixtures = {f};
  return c;
}

struct Bench {
  explicit Bench(sim::LineConfig cfg = line_with())
      : line(std::move(cfg)),
        engine(std::make_shared<LineEngine>(line, clock)),
        dev(uid_bytes(line.fixtures()[0]->uid()), nullptr, engine) {}

  sim::SimFixture& fixture() { return *line.fixtures()[0]; }

  VirtualClock clock;
  ScopedClock scoped{clock};
  sim::SimLine line;
  std::shared_ptr<LineEngine> engine;
  Device dev;
};

}  // namespace ombrix::test
