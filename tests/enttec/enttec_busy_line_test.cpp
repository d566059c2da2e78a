// RDM on a line where the widget keeps repeating the last DMX frame, as it
// does in every show and after any DMX send: the real Enttec interface and
// serial code on a pty, the simulated widget in real line time with its USB
// latency timer as shipped. A request then waits for the frame in progress,
// so the widget ends it up to a frame later than on a quiet line.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/threaded_pty_server.hpp"

using namespace ombrix;

namespace {

constexpr int kFixtures = 12;

struct BusyCase {
  sim::WidgetKind widget;
  int rate;  // the widget's DMX frames per second
  std::uint32_t first_seed;
  int runs;
};

std::string name_of(const ::testing::TestParamInfo<BusyCase>& i) {
  return std::string(i.param.widget == sim::WidgetKind::Mk2 ? "Mk2" : "UsbPro") + "_" + std::to_string(i.param.rate) +
         "fps";
}

sim::LineConfig busy_line(sim::WidgetKind widget, std::uint32_t seed) {
  auto c = sim::default_line_config(kFixtures);
  c.widget = widget;
  c.fixtures = sim::default_fixtures(kFixtures, true, seed);
  c.faults.seed = seed;
  c.timing.mode = sim::TimingMode::Real;
  return c;
}

std::shared_ptr<Enttec> open_widget(sim::WidgetKind widget, const std::string& port) {
  std::shared_ptr<Enttec> iface;
  if (widget == sim::WidgetKind::Mk2) iface = std::make_shared<EnttecUSBProMk2>(port, "SIM");
  else iface = std::make_shared<EnttecUSBPro>(port, "SIM");
  run_until_complete(iface->activate());
  return iface;
}

// Full frames of level 127 on every slot, repeated by the widget at `rate`.
void start_dmx(Enttec& iface, int rate) {
  ASSERT_TRUE(iface.set_refresh_rate(rate));
  Network net(std::shared_ptr<RdmDmxNetworkBase>(&iface, [](RdmDmxNetworkBase*) {}));
  ASSERT_TRUE(net.dmxSend(Bytes(512, 127)).ok());
}

std::set<std::string> line_uids(const sim::LineConfig& c) {
  std::set<std::string> out;
  for (auto& f : c.fixtures) out.insert(uid_str(f.uid));
  return out;
}

std::set<std::string> found_uids(Enttec& iface) {
  std::set<std::string> out;
  for (auto& d : iface.devices()) out.insert(d->get_uid_str());
  return out;
}

class BusyLine : public ::testing::TestWithParam<BusyCase> {};

}  // namespace

// Every fixture is found, seed after seed, while the widget repeats full DMX frames.
TEST_P(BusyLine, DiscoveryFindsEveryFixture) {
  const auto& p = GetParam();
  for (int run = 0; run < p.runs; ++run) {
    std::uint32_t seed = p.first_seed + static_cast<std::uint32_t>(run);
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto cfg = busy_line(p.widget, seed);
    sim::ThreadedPtyServer sim(cfg);
    auto iface = open_widget(p.widget, sim.port());
    start_dmx(*iface, p.rate);
    EXPECT_EQ(iface->discover_devices(false), kFixtures);
    EXPECT_EQ(found_uids(*iface), line_uids(cfg));
    run_until_complete(iface->deactivate());
    sim.stop();
    EXPECT_GT(sim.server().widget().dmx_frames_sent(), 0u) << "the widget sent no DMX during the discovery";
  }
}

// What a fixture reports reads the same with DMX running as on the quiet line, and a SET is acknowledged and
// read back while the frames keep going.
TEST_P(BusyLine, ReadsMatchTheQuietLineAndWritesAreAcknowledged) {
  const auto& p = GetParam();
  auto cfg = busy_line(p.widget, p.first_seed);
  sim::ThreadedPtyServer sim(cfg);
  auto iface = open_widget(p.widget, sim.port());
  Bytes uid(cfg.fixtures[3].uid.begin(), cfg.fixtures[3].uid.end());

  // Every parameter the fixture lists, and the indexed descriptions: how each request ended and what came
  // back. Counters of received frames grow with the DMX, so only their length is compared.
  struct Reading {
    std::string what;
    int error_code;
    std::optional<Bytes> value;
    bool operator==(const Reading&) const = default;
  };
  const std::set<uint16_t> counters{PidLoader::DMX_INFO,      PidLoader::DMX_TEST_INFO,
                                    PidLoader::SIP_INFO,      PidLoader::SIP_TEST_INFO,
                                    PidLoader::DMX_CHECKSUM_ERROR_DATA, PidLoader::SIP_CHECKSUM_ERROR_DATA,
                                    PidLoader::SIP_LENGTH_ERROR_DATA};
  auto read_all = [&] {
    std::vector<Reading> out;
    Device d(uid, iface.get());
    enum Keep { Whole, Length, First };
    auto take = [&](const std::string& what, RETURNVAL r, Keep keep = Whole) {
      std::optional<Bytes> v;
      if (r.ok() && r.value) {
        v = keep == Whole ? *r.value : Bytes(r.value->size(), 0);
        if (keep == First && !r.value->empty()) v->front() = r.value->front();
      }
      out.push_back({what, r.error_code, v});
    };
    RETURNVAL supported = d.get_param_raw(PidLoader::E120_SUPPORTED_PARAMETERS, std::nullopt, 1);
    take("SUPPORTED_PARAMETERS", supported);
    if (!supported.ok() || !supported.value) return out;
    for (std::size_t i = 0; i + 1 < supported.value->size(); i += 2) {
      uint16_t pid = static_cast<uint16_t>((*supported.value)[i] << 8 | (*supported.value)[i + 1]);
      take(fmt::format("0x{:04x}", pid), d.get_param_raw(pid), counters.contains(pid) ? Length : Whole);
    }
    for (int i = 1; i <= 2; ++i)
      take(fmt::format("PERSONALITY_DESCRIPTION {}", i),
           d.get_param_raw(PidLoader::E120_DMX_PERSONALITY_DESCRIPTION, add_u8(i), 1));
    for (int i = 0; i < 2; ++i) {
      take(fmt::format("SENSOR_DEFINITION {}", i), d.get_param_raw(PidLoader::E120_SENSOR_DEFINITION, add_u8(i), 1));
      // The value moves; the sensor number it carries must not (a value shown under another sensor's name).
      take(fmt::format("SENSOR_VALUE {}", i), d.get_param_raw(PidLoader::E120_SENSOR_VALUE, add_u8(i), 1), First);
    }
    return out;
  };

  auto quiet = read_all();
  ASSERT_GT(quiet.size(), 10u);
  int answered = 0;
  for (auto& r : quiet) {
    EXPECT_NE(r.error_code, EC_NO_RESPONSE) << r.what << " unanswered on the quiet line";
    answered += r.value.has_value();
  }
  EXPECT_GT(answered, 10);

  start_dmx(*iface, p.rate);
  auto busy = read_all();
  ASSERT_EQ(busy.size(), quiet.size());
  for (std::size_t i = 0; i < quiet.size(); ++i)
    EXPECT_EQ(busy[i], quiet[i]) << quiet[i].what << " reads otherwise with DMX running";

  Device d(uid, iface.get());
  for (int address : {101, 7, 480}) {
    EXPECT_TRUE(d.set_start_address(address)) << address;
    EXPECT_EQ(d.last_write_error(), EC_NO_ERROR);
    RETURNVAL back = d.get_param_raw(PidLoader::E120_DMX_START_ADDRESS, std::nullopt, 2);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(get_u16(*back.value).first, address);
  }
  run_until_complete(iface->deactivate());
  sim.stop();
  EXPECT_GT(sim.server().widget().dmx_frames_sent(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widgets, BusyLine,
                         // Twenty seeded lines per widget, half of them at each rate.
                         ::testing::Values(BusyCase{sim::WidgetKind::Mk2, 40, 1, 10},
                                           BusyCase{sim::WidgetKind::Mk2, 1, 11, 10},
                                           BusyCase{sim::WidgetKind::Pro, 40, 1, 10},
                                           BusyCase{sim::WidgetKind::Pro, 1, 11, 10}),
                         name_of);
