// The auto-address relay chain of a simulated line: each fixture passes the
// line on only while its relay is closed, a broken relay never closes, and
// the side channel tells the chain in wiring order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/lib/dmx_monitor.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_line.hpp"
#include "sim_test_support.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;
using P = PidLoader;
using Mode = PidLoader::FIXTURE_ADDRESSED_MODE;

namespace {

LineConfig chain(int count, bool relays_closed, int broken = 0) {
  auto c = default_line_config(count);
  c.relays_closed = relays_closed;
  c.faults.broken_relay = broken;
  c.reboot_s = 0;
  return c;
}

// How many fixtures, counted from the widget, hear the controller.
std::size_t heard(SimLine& line) { return line.reachable(at(0)).size(); }

bool set_addressed(SimLine& line, std::size_t place, std::uint8_t mode) {
  auto& f = *line.fixtures()[place - 1];
  auto a = line.rdm(request(f.uid(), P::E120_SET_COMMAND, P::FIXTURE_ADDRESSED, {mode}), at(0));
  if (!a) return false;
  auto r = parse_rdm(a->bytes);
  return r && r->port_or_type == P::E120_RESPONSE_TYPE_ACK;
}

}  // namespace

// On a fresh line the chain opens one fixture at a time as each is set DONE;
// a broken relay acknowledges DONE and still keeps the rest of the line dark.
TEST(SimChain, BrokenRelayStopsTheChain) {
  SimLine line(chain(5, /*relays_closed=*/false, /*broken=*/3));
  EXPECT_EQ(heard(line), 1u);
  ASSERT_TRUE(set_addressed(line, 1, Mode::DONE));
  EXPECT_EQ(heard(line), 2u);
  ASSERT_TRUE(set_addressed(line, 2, Mode::DONE));
  EXPECT_EQ(heard(line), 3u);
  ASSERT_TRUE(set_addressed(line, 3, Mode::DONE));
  EXPECT_EQ(heard(line), 3u);
  EXPECT_EQ(line.fixtures()[2]->addressed(), Mode::DONE);
  EXPECT_TRUE(line.fixtures()[2]->relay_broken());
  EXPECT_FALSE(line.fixtures()[2]->relay_closed(at(0)));
  // Nothing reaches the fixtures behind the break, not even a SET.
  EXPECT_FALSE(set_addressed(line, 4, Mode::DONE));
  EXPECT_EQ(line.fixtures()[3]->addressed(), Mode::NOT_DONE);
}

// A line addressed before: every relay closed except the broken one.
TEST(SimChain, BrokenRelayOnAnAddressedLine) {
  SimLine closed(chain(5, true, 2));
  EXPECT_EQ(heard(closed), 2u);
  SimLine whole(chain(5, true));
  EXPECT_EQ(heard(whole), 5u);
  // NOT_DONE opens a relay again.
  ASSERT_TRUE(set_addressed(whole, 4, Mode::NOT_DONE));
  EXPECT_EQ(heard(whole), 4u);
}

// A line file names the broken relay by its place; a place below 1 is refused.
TEST(SimChain, LineFileNamesTheBrokenRelay) {
  auto c = line_config_from_json({{"count", 4}, {"faults", {{"broken_relay", 2}}}});
  EXPECT_EQ(c.faults.broken_relay, 2);
  SimLine line(c);
  EXPECT_FALSE(line.fixtures()[0]->relay_broken());
  EXPECT_TRUE(line.fixtures()[1]->relay_broken());
  EXPECT_THROW(line_config_from_json({{"count", 4}, {"faults", {{"broken_relay", -1}}}}), std::runtime_error);
}

// The side channel answers "chain" with one line per fixture in wiring order.
TEST(SimChain, MonitorTellsTheChain) {
  DmxMonitor m;
  EXPECT_EQ(m.answer("chain"), "end\n");
  Uid a{0x7A, 0x70, 0, 0, 0, 1}, b{0x7A, 0x70, 0, 0, 0, 2}, c{0x7A, 0x70, 0, 0, 0, 3};
  m.set_chain({{a, Mode::DONE, true, false, 1}, {b, Mode::DONE_LAST, false, true, 5}, {c, Mode::NOT_DONE, false, false, 512}});
  EXPECT_EQ(m.answer("chain"),
            "fixture 1 7a7000000001 1 closed 1\n"
            "fixture 2 7a7000000002 2 broken 5\n"
            "fixture 3 7a7000000003 0 open 512\n"
            "end\n");
}
