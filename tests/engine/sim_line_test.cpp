// The engine through the real Enttec interface and serial code, against the
// simulated widget and fixtures on a pseudo-terminal.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "sim/lib/sim_fixture.hpp"

using namespace ombrix;

namespace {

using SimWidget = sim::ThreadedPtyServer;

struct LineWidgetCase {
  const char* name;
  sim::WidgetKind kind;
  std::optional<uint16_t> firmware;
};

void PrintTo(const LineWidgetCase& c, std::ostream* os) { *os << c.name; }

class SimLineEngine : public ::testing::TestWithParam<LineWidgetCase> {
 protected:
  sim::LineConfig config(int fixtures, uint32_t seed) {
    auto c = sim::default_line_config(0);
    c.widget = GetParam().kind;
    c.widget_firmware = GetParam().firmware;
    c.fixtures = sim::default_fixtures(fixtures, true, seed);
    return c;
  }

  std::shared_ptr<Enttec> open(const std::string& port) {
    std::shared_ptr<Enttec> iface;
    if (GetParam().kind == sim::WidgetKind::Mk2) {
      iface = std::make_shared<EnttecUSBProMk2>(port, "SIM");
    } else {
      iface = std::make_shared<EnttecUSBPro>(port, "SIM");
    }
    run_until_complete(iface->activate());
    return iface;
  }

  static RdmDmxProtocol& proto(RdmDmxNetworkBase& i) { return *dynamic_cast<RdmDmxProtocol*>(i.interface_protocol()); }

  // DMX frames are not answered: an answered widget request behind them
  // shows the widget has handled everything sent before it. Without the
  // pauses the widget's time-out messages for the frames are still on their
  // way and may take the place of the first answers; the fixtures themselves
  // may be restarting with their new image.
  static void wait_for_widget(Enttec& iface) {
    for (int i = 0; i < 50; ++i)
      if (iface.read_widget_params(false).valid()) return;
    ADD_FAILURE() << "the widget never answered after the frames";
  }
};

}  // namespace

// Discovery finds every simulated fixture, and each then answers its own GET with its own data.
TEST_P(SimLineEngine, DiscoveryThenGets) {
  auto cfg = config(12, 7);
  std::map<Bytes, std::string> labels;
  for (const auto& fx : cfg.fixtures) labels[Bytes(fx.uid.begin(), fx.uid.end())] = fx.software_version_label;
  SimWidget w(cfg);
  auto iface = open(w.port());
  auto& p = proto(*iface);
  auto found = p.discover_devices();

  std::set<Bytes> expected;
  for (auto& fx : w.server().line().fixtures()) {
    Uid u = fx->uid();
    expected.insert(Bytes(u.begin(), u.end()));
  }
  EXPECT_EQ(std::set<Bytes>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), expected.size());

  for (const auto& uid : found) {
    RETURNVAL r = p.get_sw_ver_lbl_by_uid(uid);
    ASSERT_TRUE(r.ok()) << uid_str(uid);
    EXPECT_EQ(get_str_from_bytes(*r.value), labels.at(uid));
    RETURNVAL s = p.set_start_addr_by_uid(uid, 17);
    EXPECT_TRUE(s.ok()) << uid_str(uid);
  }
  run_until_complete(iface->deactivate());
}

// A fixture in its boot loader takes a whole image over RDM; the image arrives byte for byte.
TEST_P(SimLineEngine, RdmFirmwareImage) {
  auto c = config(1, 3);
  c.fixtures[0].in_boot_loader = true;
  c.fixtures[0].boot_loader = sim::BootLoaderKind::SamC;
  SimWidget w(c);
  auto iface = open(w.port());
  auto& p = proto(*iface);
  Bytes uid(c.fixtures[0].uid.begin(), c.fixtures[0].uid.end());

  Bytes image(1500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  log::ScopedCapture cap;
  ASSERT_TRUE(p.send_rdm_fw_image(uid, image));
  p.send_rdm_fw_data(uid, image);
  EXPECT_TRUE(cap.contains("Finished sending 1500 bytes"));
  run_until_complete(iface->deactivate());
  w.stop();
  EXPECT_EQ(w.server().line().fixtures()[0]->flash(), image);
}

// A fixture whose boot loader takes 0x91 DMX frames gets a whole image byte for byte; its neighbour, addressed by nobody, gets nothing.
TEST_P(SimLineEngine, DmxFirmwareImageToOneFixture) {
  auto c = config(2, 5);
  for (auto& fx : c.fixtures) {
    fx.in_boot_loader = true;
    fx.boot_loader = sim::BootLoaderKind::Dmx;
  }
  SimWidget w(c);
  auto iface = open(w.port());
  auto& p = proto(*iface);
  Bytes uid(c.fixtures[0].uid.begin(), c.fixtures[0].uid.end());

  Bytes image(1500);  // three whole frames and a short one
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 29 + 7);
  std::vector<double> progress;
  log::ScopedCapture cap;
  {
    // The pause after each frame runs on a virtual clock; the line itself stays real.
    VirtualClock vc;
    ScopedClock sc(vc);
    EXPECT_TRUE(p.send_dmx_fw_image(uid, image).ok());
    p.send_dmx_fw_data(uid, image, [&](const std::string&, double share) { progress.push_back(share); });
  }
  wait_for_widget(*iface);
  EXPECT_TRUE(cap.contains("Finished sending 1500 bytes"));
  EXPECT_EQ(progress, (std::vector<double>{0, 497.0 / 1500, 994.0 / 1500, 1491.0 / 1500, 1}));
  run_until_complete(iface->deactivate());
  w.stop();
  auto& fixtures = w.server().line().fixtures();
  EXPECT_EQ(fixtures[0]->flash(), image);
  EXPECT_TRUE(fixtures[0]->fw_complete());
  EXPECT_TRUE(fixtures[1]->flash().empty());
  EXPECT_FALSE(fixtures[1]->fw_complete());
}

// The maker's broadcast UID sends one image over DMX frames into every fixture's boot loader at once.
TEST_P(SimLineEngine, DmxFirmwareImageToAllByMakersBroadcast) {
  auto c = config(3, 9);
  for (auto& fx : c.fixtures) {
    fx.in_boot_loader = true;
    fx.boot_loader = sim::BootLoaderKind::Dmx;
  }
  SimWidget w(c);
  auto iface = open(w.port());
  auto& p = proto(*iface);
  Bytes image(2100);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
  {
    VirtualClock vc;
    ScopedClock sc(vc);
    EXPECT_TRUE(p.send_dmx_fw_image(RdmDmxNetworkBase::_BROADCAST_UID(), image).ok());
    p.send_dmx_fw_data(RdmDmxNetworkBase::_BROADCAST_UID(), image);
  }
  wait_for_widget(*iface);
  run_until_complete(iface->deactivate());
  w.stop();
  for (auto& fx : w.server().line().fixtures()) {
    EXPECT_EQ(fx->flash(), image) << uid_str(Bytes(fx->uid().begin(), fx->uid().end()));
    EXPECT_TRUE(fx->fw_complete());
  }
}

// After the DMX erase the widget no longer repeats the erase frame: left running, it would wipe the boot
// loader's flash in the middle of the image transfer that follows.
TEST_P(SimLineEngine, DmxEraseLeavesNoFrameRepeating) {
  auto c = config(1, 21);
  SimWidget w(c);
  auto iface = open(w.port());
  iface->erase_app_via_dmx(Bytes(c.fixtures[0].uid.begin(), c.fixtures[0].uid.end()), 0);
  wait_for_widget(*iface);
  run_until_complete(iface->deactivate());
  w.stop();
  EXPECT_GE(w.server().widget().dmx_frames_sent(), 6u);
  EXPECT_FALSE(w.server().widget().dmx_output_active()) << "the widget goes on repeating the erase frame";
}

// An answer corrupted on the line is an error without data: a GET brings nothing, a SET the fixture refused is
// not taken as done, and a firmware information packet is not taken as acknowledged.
TEST_P(SimLineEngine, CorruptedAnswersAreErrors) {
  auto c = config(2, 13);
  c.fixtures[1].in_boot_loader = true;
  c.faults.garble_rate = 1.0;
  SimWidget w(c);
  auto iface = open(w.port());
  auto& p = proto(*iface);
  Bytes app(c.fixtures[0].uid.begin(), c.fixtures[0].uid.end());
  Bytes boot(c.fixtures[1].uid.begin(), c.fixtures[1].uid.end());

  RETURNVAL g = p.get_sw_ver_lbl_by_uid(app);
  EXPECT_EQ(g.error_code, EC_ERROR);
  EXPECT_EQ(g.value, Bytes{});
  EXPECT_EQ(p.set_start_addr_by_uid(app, 600).error_code, EC_ERROR);  // refused, and the NACK corrupted
  log::ScopedCapture cap;
  EXPECT_FALSE(p.send_rdm_fw_image(boot, Bytes(1000, 0x5A)));
  EXPECT_TRUE(cap.contains("Failed to send firmware info."));
  run_until_complete(iface->deactivate());
}

INSTANTIATE_TEST_SUITE_P(Widgets, SimLineEngine,
                         ::testing::Values(LineWidgetCase{"Mk2", sim::WidgetKind::Mk2, 0x0410},
                                           LineWidgetCase{"ProOldFirmware", sim::WidgetKind::Pro, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });
