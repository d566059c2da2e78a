// GET and SET transactions through the device model's three attempts, over
// the real Enttec interface and serial code, on a simulated line that loses
// one answer in ten (seeded, so every run loses the same answers).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "sim/lib/line_config.hpp"
#include "tests/engine/recording_sim.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

struct LossyWidgetCase {
  const char* name;
  sim::WidgetKind kind;
  std::optional<uint16_t> firmware;
};

void PrintTo(const LossyWidgetCase& c, std::ostream* os) { *os << c.name; }

class LossyLine : public ::testing::TestWithParam<LossyWidgetCase> {};

}  // namespace

// Under 10 % answer loss every read and write through the retries ends with the right value, and losses did happen.
TEST_P(LossyLine, RetriedTransactionsEndWithTheRightValue) {
  auto c = sim::default_line_config(0);
  c.widget = GetParam().kind;
  c.widget_firmware = GetParam().firmware;
  c.fixtures = sim::default_fixtures(6, true, 17);
  c.faults.drop_rate = 0.1;
  c.faults.seed = 5;
  RecordingSim sim(c);

  std::shared_ptr<Enttec> iface;
  if (GetParam().kind == sim::WidgetKind::Mk2) {
    iface = std::make_shared<EnttecUSBProMk2>(sim.port(), "SIM");
  } else {
    iface = std::make_shared<EnttecUSBPro>(sim.port(), "SIM");
  }
  run_until_complete(iface->activate());
  sim.clear_requests();

  int transactions = 0;
  std::vector<std::pair<int, std::string>> last(c.fixtures.size());
  for (std::size_t i = 0; i < c.fixtures.size(); ++i) {
    const auto& fx = c.fixtures[i];
    Device dev(Bytes(fx.uid.begin(), fx.uid.end()), iface.get());
    SCOPED_TRACE(dev.get_uid_str());
    for (int round = 0; round < 4; ++round) {
      int addr = 1 + 97 * round + static_cast<int>(i);
      std::string label = fmt::format("F{}-R{}", i, round);
      EXPECT_TRUE(dev.set_start_address(addr));
      EXPECT_EQ(dev.get_start_address(), addr);
      EXPECT_TRUE(dev.set_device_label(label));
      EXPECT_EQ(dev.get_device_label(true), label);
      EXPECT_EQ(dev.get_software_version_label(true), fx.software_version_label);
      transactions += 5;
      last[i] = {addr, label};
    }
  }
  run_until_complete(iface->deactivate());
  sim.stop();

  // The fixtures hold what was written last.
  for (std::size_t i = 0; i < c.fixtures.size(); ++i) {
    auto& fx = *sim.line().fixtures()[i];
    EXPECT_EQ(fx.start_address(), last[i].first);
    EXPECT_EQ(fx.device_label(), last[i].second);
  }
  // About one answer in ten was lost, so about one request in ten was a repeat.
  int repeats = static_cast<int>(sim.request_count()) - transactions;
  EXPECT_GE(repeats, transactions / 20) << "the line lost too few answers for the retries to be tested";
  EXPECT_LE(repeats, transactions / 4);
}

INSTANTIATE_TEST_SUITE_P(Widgets, LossyLine,
                         ::testing::Values(LossyWidgetCase{"Mk2", sim::WidgetKind::Mk2, 0x0410},
                                           LossyWidgetCase{"ProOldFirmware", sim::WidgetKind::Pro, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });
