// Discovery through the real Enttec interface and serial code against the
// simulated widget on a pty: the requests the simulated widget took must be
// exactly the sequence the scripted line model of discovery_test.cpp gives
// for the same line, and the short cases are spelled out step by step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/binarysearch.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "sim/lib/line_config.hpp"
#include "tests/engine/discovery_steps.hpp"
#include "tests/engine/fake_line.hpp"
#include "tests/engine/recording_sim.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

using RunFn = std::function<std::vector<Bytes>(RDM_E120&)>;

// One line and what is done on it.
struct Scenario {
  std::string name;
  std::vector<uint32_t> devices;       // device IDs (maker's range) in wiring order
  int duplicates = 0;                  // this many more fixtures share the first UID
  std::optional<uint32_t> deaf;        // answers DISC_UNIQUE_BRANCH, never acknowledges DISC_MUTE
  bool garble_first_answer = false;    // the first discovery answer is corrupted on the line
  RunFn run = [](RDM_E120& p) { return p.discover_devices(false); };
  std::optional<std::vector<uint32_t>> found;  // in the order found; absent: every clean fixture, any order
  std::vector<std::string> steps;              // the exact requests; empty: only the reference line's
};

struct WidgetCase {
  const char* name;
  sim::WidgetKind kind;
  std::optional<uint16_t> firmware;
  std::optional<double> usb_latency_s;  // set: the line keeps real time
};

const WidgetCase kMk2{"Mk2", sim::WidgetKind::Mk2, 0x0410};
const WidgetCase kProOld{"ProOldFirmware", sim::WidgetKind::Pro, std::nullopt};
// Line time changes when answers come, never which requests go out.
const WidgetCase kMk2RealTime{"Mk2RealTime", sim::WidgetKind::Mk2, 0x0410, 0.001};
const WidgetCase kProRealTime{"ProRealTime", sim::WidgetKind::Pro, std::nullopt, 0.001};

// With this seed and a garble rate of one half, the simulated line corrupts
// the first answer of a one-fixture discovery and none after it.
constexpr uint32_t kGarbleFirstSeed = 17;

Bytes uid(uint32_t device) { return maker_uid(device); }

std::vector<Bytes> uids(const std::vector<uint32_t>& devices) {
  std::vector<Bytes> out;
  for (auto d : devices) out.push_back(uid(d));
  return out;
}

std::vector<uint32_t> random_devices(int n, uint32_t seed) {
  std::vector<uint32_t> out;
  for (const auto& f : sim::default_fixtures(n, true, seed)) out.push_back(static_cast<uint32_t>(uid_to_address(f.uid)));
  return out;
}

// The same line on the scripted model: the reference request sequence.
std::vector<std::string> reference_steps(const Scenario& s, std::vector<Bytes>& found) {
  FakeInterface f;
  LineModel line(f, LineModel::Widget::OLD_FIRMWARE);
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    auto& fx = line.add(uid(s.devices[i]));
    if (s.deaf && *s.deaf == s.devices[i]) fx.acks_mute = false;
    if (s.garble_first_answer && i == 0) fx.garble_next_answers = 1;
  }
  for (int k = 0; k < s.duplicates; ++k) line.add(uid(s.devices.at(0)));
  found = s.run(f.proto());
  std::vector<Bytes> frames;
  for (const auto& x : f.sent)
    if (x.kind == Kind::DISC || x.kind == Kind::RDM) frames.push_back(x.bytes);
  return discovery_steps(frames);
}

sim::LineConfig sim_line(const Scenario& s, const WidgetCase& w) {
  auto c = sim::default_line_config(0);
  c.widget = w.kind;
  c.widget_firmware = w.firmware;
  if (w.usb_latency_s) {
    c.timing.mode = sim::TimingMode::Real;
    c.timing.usb_latency_s = *w.usb_latency_s;
  }
  std::size_t n = s.devices.size() + static_cast<std::size_t>(s.duplicates);
  c.fixtures = sim::default_fixtures(static_cast<int>(n), false, 0);
  // The first UID, then the places the simulator's duplicate-UID fault fills
  // with copies of it, then the rest.
  for (std::size_t i = 0, d = 0; i < n; ++i) {
    bool copy = i >= 1 && i <= static_cast<std::size_t>(s.duplicates);
    Bytes u = uid(copy ? 0xFFFFFFF0u + static_cast<uint32_t>(i) : s.devices[d]);
    if (!copy) ++d;
    std::copy(u.begin(), u.end(), c.fixtures[i].uid.begin());
  }
  c.faults.duplicate_uids = s.duplicates;
  if (s.deaf) {
    Bytes u = uid(*s.deaf);
    Uid x{};
    std::copy(u.begin(), u.end(), x.begin());
    c.faults.no_mute_uid = x;
  }
  if (s.garble_first_answer) {
    c.faults.garble_rate = 0.5;
    c.faults.seed = kGarbleFirstSeed;
  }
  return c;
}

// Both widgets end every request with a message, so the read time-out never
// runs out on these lines. A stall of a busy test machine longer than the
// product's 30 ms would still turn a prompt answer into a lost one and change
// the probe sequence these cases pin down; a patient interface rules that out
// at no cost.
template <class Widget>
class Patient : public Widget {
 public:
  using Widget::Widget;
  double READ_TIMEOUT() const override { return 0.5; }
};

std::shared_ptr<Enttec> open_widget(const WidgetCase& w, const std::string& port) {
  std::shared_ptr<Enttec> iface;
  if (w.kind == sim::WidgetKind::Mk2) {
    iface = std::make_shared<Patient<EnttecUSBProMk2>>(port, "SIM");
  } else {
    iface = std::make_shared<Patient<EnttecUSBPro>>(port, "SIM");
  }
  run_until_complete(iface->activate());
  return iface;
}

RdmDmxProtocol& proto(RdmDmxNetworkBase& i) { return *dynamic_cast<RdmDmxProtocol*>(i.interface_protocol()); }

// The probe ranges of the "DUB ..." log lines, written as steps.
std::vector<std::string> logged_probes(log::ScopedCapture& cap) {
  std::vector<std::string> out;
  for (const auto& m : cap.messages()) {
    unsigned long long lo = 0, hi = 0;
    if (std::sscanf(m.c_str(), "DUB 0x%llX - 0x%llX", &lo, &hi) == 2) out.push_back(dub(lo, hi));
  }
  return out;
}

std::vector<std::string> only_probes(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps)
    if (s.rfind("DUB ", 0) == 0) out.push_back(s);
  return out;
}

std::vector<Scenario> scenarios() {
  const uint32_t A = 0x00000001, B = 0xF0000000;
  std::vector<Scenario> v;
  v.push_back({.name = "EmptyLine", .found = std::vector<uint32_t>{}, .steps = concat({{"UNMUTE"}, times(3, root())})});
  v.push_back({.name = "OneFixture",
               .devices = {0x00ABCDEF},
               .found = std::vector<uint32_t>{0x00ABCDEF},
               .steps = concat({{"UNMUTE", root(), mute(uid(0x00ABCDEF))}, times(3, root())})});
  v.push_back({.name = "TwoFixtures",
               .devices = {B, A},
               .found = std::vector<uint32_t>{A, B},
               .steps = concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(uid(A)), dub(MID + 1, ROOT_HI),
                                 mute(uid(B))},
                                times(3, root())})});
  // A is found first while B is kept muted; the second, only_new search mutes A and appends B.
  v.push_back({.name = "OnlyNew",
               .devices = {0x10, 0x20},
               .run =
                   [](RDM_E120& p) {
                     auto first = p.discover_devices(false, {uid(0x20)}, -1);
                     EXPECT_EQ(first, std::vector<Bytes>{uid(0x10)});
                     return p.discover_devices(true);
                   },
               .found = std::vector<uint32_t>{0x10, 0x20},
               .steps = concat({{"UNMUTE", mute(uid(0x20)), root(), mute(uid(0x10))},
                                times(3, root()),
                                {"UNMUTE", mute(uid(0x10)), root(), mute(uid(0x20))},
                                times(3, root())})});
  v.push_back({.name = "SearchLimit3",
               .devices = {1, 2, B},
               .run = [](RDM_E120& p) { return p.discover_devices(false, {}, 3); },
               .found = std::vector<uint32_t>{},
               .steps = {"UNMUTE", root(), dub(ROOT_LO, MID), dub(ROOT_LO, ROOT_LO + 0x3FFFFFFF)}});
  v.push_back({.name = "GarbledAnswer",
               .devices = {0x42},
               .garble_first_answer = true,
               .found = std::vector<uint32_t>{0x42},
               .steps = concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(uid(0x42))},
                                times(2, dub(MID + 1, ROOT_HI)), times(3, root())})});
  v.push_back({.name = "NeverAcknowledgesMute",
               .devices = {0x80000001, 0x00000005},
               .deaf = 0x00000005,
               .found = std::vector<uint32_t>{0x80000001}});
  v.push_back({.name = "DuplicateUids",
               .devices = {0x1234, 0x99999999},
               .duplicates = 1,
               .found = std::vector<uint32_t>{0x99999999}});
  v.push_back({.name = "Random32", .devices = random_devices(32, 101)});
  return v;
}

std::vector<Scenario> real_time_scenarios() {
  std::vector<Scenario> v;
  for (auto& s : scenarios())
    if (s.name == "TwoFixtures" || s.name == "GarbledAnswer" || s.name == "Random32") v.push_back(s);
  return v;
}

std::vector<Scenario> large_scenarios() { return {{.name = "Random128", .devices = random_devices(128, 202)}}; }

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
void PrintTo(const WidgetCase& w, std::ostream* os) { *os << w.name; }

class SimDiscovery : public ::testing::TestWithParam<std::tuple<Scenario, WidgetCase>> {};

}  // namespace

// Each discovery case sends exactly the reference request sequence through the widget and finds what it should.
TEST_P(SimDiscovery, RequestSequenceAndResult) {
  const auto& [s, w] = GetParam();
  std::vector<Bytes> ref_found;
  auto ref = reference_steps(s, ref_found);

  RecordingSim sim(sim_line(s, w));
  auto iface = open_widget(w, sim.port());
  sim.clear_requests();
  log::ScopedCapture cap;
  auto found = s.run(proto(*iface));
  run_until_complete(iface->deactivate());
  sim.stop();
  auto got = discovery_steps(sim.requests());

  EXPECT_EQ(got, ref) << "the simulated line and the reference line disagree";
  if (!s.steps.empty()) EXPECT_EQ(got, s.steps);
  EXPECT_EQ(logged_probes(cap), only_probes(got)) << "one DUB log line per probe, with its range";
  EXPECT_EQ(std::count(got.begin(), got.end(), "UNMUTE"),
            std::count(ref.begin(), ref.end(), "UNMUTE"));

  if (s.found) {
    EXPECT_EQ(found, uids(*s.found));
  } else {
    std::set<Bytes> expected;
    for (auto d : s.devices) expected.insert(uid(d));
    EXPECT_EQ(found.size(), s.devices.size());
    EXPECT_EQ(std::set<Bytes>(found.begin(), found.end()), expected);
  }
  EXPECT_EQ(found, ref_found);

  if (s.deaf) {
    // Every clean answer from it costs five mute attempts; its own UID is given up after the bounded probes.
    EXPECT_GT(count_of(got, mute(uid(*s.deaf))), 0);
    EXPECT_EQ(count_of(got, mute(uid(*s.deaf))) % UidSearch::MUTE_ATTEMPTS, 0);
    uint64_t a = uid_to_address(uid(*s.deaf));
    EXPECT_EQ(count_of(got, dub(a, a)), UidSearch::MAX_SINGLE_UID_COLLISIONS);
    EXPECT_TRUE(cap.contains("uid: " + uid_str(uid(*s.deaf)) + " still collides"));
  }
  if (s.garble_first_answer) EXPECT_TRUE(cap.contains("DUB 0x7A7000000000 - 0x7A70FFFFFFFF Collision"));
  if (s.duplicates > 0) {
    uint64_t a = uid_to_address(uid(s.devices[0]));
    EXPECT_EQ(count_of(got, dub(a, a)), UidSearch::MAX_SINGLE_UID_COLLISIONS);
    EXPECT_TRUE(cap.contains("uid: " + uid_str(uid(s.devices[0])) + " still collides"));
  }
}

namespace {
std::string case_name(const ::testing::TestParamInfo<SimDiscovery::ParamType>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, SimDiscovery,
                         ::testing::Combine(::testing::ValuesIn(scenarios()), ::testing::Values(kMk2, kProOld)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(RealTime, SimDiscovery,
                         ::testing::Combine(::testing::ValuesIn(real_time_scenarios()),
                                            ::testing::Values(kMk2RealTime, kProRealTime)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Large, SimDiscovery,
                         ::testing::Combine(::testing::ValuesIn(large_scenarios()), ::testing::Values(kMk2, kProOld)),
                         case_name);

// On a line that loses and garbles answers, a lost answer costs probes, never a fixture: 20 lines of 32
// fixtures with random UIDs on each widget, each losing 5 % and garbling 2 % of all answers.
TEST(SimDiscoveryLossy, EveryFixtureFoundOnALossyLine) {
  for (const auto& w : {kMk2, kProOld}) {
    int probes = 0, lines_with_loss = 0;
    for (uint32_t k = 0; k < 20; ++k) {
      Scenario s{.name = "Lossy", .devices = random_devices(32, 3000 + k)};
      auto config = sim_line(s, w);
      config.faults.drop_rate = 0.05;
      config.faults.garble_rate = 0.02;
      config.faults.seed = 500 + k;
      RecordingSim sim(config);
      auto iface = open_widget(w, sim.port());
      sim.clear_requests();
      auto found = proto(*iface).discover_devices(false);
      run_until_complete(iface->deactivate());
      sim.stop();
      std::set<Bytes> expected;
      for (auto d : s.devices) expected.insert(uid(d));
      EXPECT_EQ(std::set<Bytes>(found.begin(), found.end()), expected) << w.name << " line " << k;
      EXPECT_EQ(found.size(), expected.size()) << w.name << " line " << k;
      auto got = discovery_steps(sim.requests());
      probes += probes_in(got);
      // Each fixture needs one mute on a clean line; more mean answers were lost on this one.
      int mutes = 0;
      for (const auto& x : got) mutes += x.rfind("MUTE ", 0) == 0;
      lines_with_loss += mutes > 32;
    }
    EXPECT_GT(lines_with_loss, 5) << w.name << ": the faults must actually hit";
    // The losses cost a little: well under the probes of the three-probe walk on a clean line.
    EXPECT_LT(probes, 20 * 32 * 6) << w.name;
  }
}
