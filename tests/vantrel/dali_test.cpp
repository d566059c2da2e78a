// The DALI gateway interface and its device through the real serial code on
// a pty, against the simulated gateway: its states, its UID and version in
// both, a firmware image taken by its boot loader, and the faults that must
// not be reported as success.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/network_interfaces/dali.hpp"
#include "sim/lib/dali_sim.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

struct GatewayOnPty {
  explicit GatewayOnPty(sim::DaliSettings settings = {}) : settings_(settings), server(config(), maker(settings)) {
    gw = std::make_shared<Dali>(server.port(), "DALI1");
    run_until_complete(gw->activate());
  }
  ~GatewayOnPty() {
    run_until_complete(gw->deactivate());
    server.stop();
  }
  static sim::LineConfig config() {
    auto c = sim::default_line_config(0);
    c.timing.mode = sim::TimingMode::Instant;
    c.faults.unplug_for_s = 3600;  // an unplugged gateway stays away
    return c;
  }
  static sim::PtyServer::DeviceMaker maker(sim::DaliSettings s) {
    return [s](sim::SimLine&, const sim::LineConfig&) { return std::make_unique<sim::DaliSim>(s); };
  }
  sim::DaliSim& sim() { return dynamic_cast<sim::DaliSim&>(server.server().device()); }
  Bytes uid() const { return Bytes(settings_.uid.begin(), settings_.uid.end()); }

  sim::DaliSettings settings_;
  sim::ThreadedPtyServer server;
  std::shared_ptr<Dali> gw;
};

// An application image carrying its version text where the gateway's
// application keeps it (byte 260 on, zero-ended).
Bytes test_image(std::size_t n, const std::string& version = "DG2.0.0") {
  Bytes img(n);
  for (std::size_t i = 0; i < n; ++i) img[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  std::copy(version.begin(), version.end(), img.begin() + 260);
  img[260 + version.size()] = 0;
  return img;
}

// Application → boot loader → application: the version and UID are read in
// each state (text commands, then RDM), an image goes into the boot loader
// and the simulated gateway holds it byte for byte, running it afterwards.
TEST(DaliGateway, ThroughItsStatesWithAFirmwareImage) {
  VirtualClock clock;  // the device model's pauses; the line keeps real time
  ScopedClock use(clock);
  GatewayOnPty g;
  EXPECT_EQ(g.gw->state(), DaliState::Unknown);
  ASSERT_TRUE(g.gw->start_device_conn());
  EXPECT_EQ(g.gw->state(), DaliState::Application);
  EXPECT_EQ(g.gw->get_fw_version(), "DG1.4.2");
  EXPECT_EQ(g.gw->app_get_uids(), std::vector<Bytes>{g.uid()});
  EXPECT_EQ(g.gw->get_params(), (InterfaceParams{"DG1.4.2", "10", false, true}));
  EXPECT_FALSE(g.gw->send_dmx(Bytes{0x00, 1, 2, 3})) << "the gateway takes no DMX";

  ASSERT_EQ(g.gw->discover_devices(), 1);
  auto dev = std::dynamic_pointer_cast<DaliDevice>(g.gw->devices().front());
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->get_uid(), g.uid());
  EXPECT_EQ(dev->get_software_version_label(true), "DG1.4.2");
  EXPECT_EQ(dev->get_model_description(), "") << "an RDM command went to the application";

  ASSERT_TRUE(g.gw->launch_bootloader()) << g.gw->last_error();
  EXPECT_EQ(g.gw->state(), DaliState::Bootloader);
  ASSERT_EQ(g.gw->discover_devices(), 1) << "RDM discovery did not find the boot loader";
  dev = std::dynamic_pointer_cast<DaliDevice>(g.gw->devices().front());
  EXPECT_EQ(dev->get_uid(), g.uid());
  EXPECT_FALSE(dev->get_software_version_label(true).empty()) << "no version over RDM from the boot loader";

  Bytes image = test_image(3000);
  ASSERT_TRUE(dev->update_firmware("DG2.0.0", image));
  EXPECT_EQ(g.gw->state(), DaliState::Application);
  EXPECT_TRUE(g.gw->is_close()) << "the text connection was left open after the update";
  EXPECT_EQ(g.gw->get_fw_version(), "DG2.0.0") << "the gateway does not run the new image";
  EXPECT_EQ(g.gw->app_get_uids(), std::vector<Bytes>{g.uid()});

  g.server.stop();
  EXPECT_EQ(g.sim().images_taken(), 1);
  EXPECT_EQ(g.sim().flashed_image(), image);
  EXPECT_EQ(g.sim().state(), sim::DaliSim::State::Application);
}

// A gateway that acknowledges "start bootloader" and keeps running its
// application: the launch fails and says so, the state stays application,
// and a firmware update sends no image and reports failure.
TEST(DaliGateway, StaysInApplicationAfterStartBootloader) {
  VirtualClock clock;
  ScopedClock use(clock);
  sim::DaliSettings s;
  s.stays_in_application = true;
  GatewayOnPty g(s);
  ASSERT_TRUE(g.gw->start_device_conn());
  EXPECT_FALSE(g.gw->launch_bootloader());
  EXPECT_EQ(g.gw->last_error(), "The DALI gateway acknowledged but stays in its application");
  EXPECT_EQ(g.gw->state(), DaliState::Application);
  ASSERT_EQ(g.gw->discover_devices(), 1);
  auto dev = std::dynamic_pointer_cast<DaliDevice>(g.gw->devices().front());
  EXPECT_FALSE(dev->update_firmware("DG2.0.0", test_image(500)));
  g.server.stop();
  EXPECT_EQ(g.sim().images_taken(), 0);
  EXPECT_EQ(g.sim().state(), sim::DaliSim::State::Application);
}

// Unplugged while in its boot loader: the gateway's state becomes unknown
// (not "bootloader", not "application"), launching and updating fail with a
// clear error, and RDM commands are not sent.
TEST(DaliGateway, UnpluggedInItsBootLoader) {
  VirtualClock clock;
  ScopedClock use(clock);
  GatewayOnPty g;
  ASSERT_TRUE(g.gw->start_device_conn());
  ASSERT_TRUE(g.gw->launch_bootloader());
  ASSERT_EQ(g.gw->discover_devices(), 1);
  auto dev = std::dynamic_pointer_cast<DaliDevice>(g.gw->devices().front());
  std::string port = g.server.port();
  g.server.server().request_replug();
  for (int i = 0; i < 200 && std::filesystem::exists(port); ++i) std::this_thread::sleep_for(10ms);

  EXPECT_FALSE(g.gw->is_in_bootloader_mode());
  EXPECT_EQ(g.gw->state(), DaliState::Unknown);
  EXPECT_FALSE(g.gw->launch_bootloader());
  EXPECT_NE(g.gw->last_error().find("cannot be reached"), std::string::npos) << g.gw->last_error();
  EXPECT_FALSE(dev->update_firmware("DG2.0.0", test_image(500)));
  EXPECT_EQ(g.gw->state(), DaliState::Unknown);
  EXPECT_FALSE(g.gw->start_device_conn());
  EXPECT_EQ(g.gw->state(), DaliState::Unknown);
}

// Answers are cleaned before use: line ends, zeros and tabs go; the UID keeps
// only hexadecimal digits and must have all twelve.
TEST(DaliGateway, CleansAnswers) {
  auto b = [](std::string s) { return Bytes(s.begin(), s.end()); };
  EXPECT_EQ(Dali::clean(b("  DG1.4.2\r\n")), "DG1.4.2");
  EXPECT_EQ(Dali::clean(b(std::string("\tDALI GATEWAY\0\r\n", 17))), "DALI GATEWAY");
  EXPECT_EQ(Dali::clean(b("0a1b2c3d4e5f\r\n"), true), "0a1b2c3d4e5f");
  EXPECT_EQ(Dali::clean(b("no. 0a-1b\r\n"), true), "0a1b");
}

}  // namespace

// The gateway's own update controller reads a gateway image's label from its
// "Kestrova DALI Gateway vX.Y" text, updates the gateway waiting in its boot
// loader, and passes it only once it reports that label.
TEST(DaliGateway, UpdateControllerTakesTheGatewayToTheImagesVersion) {
  VirtualClock clock;
  ScopedClock use(clock);
  sim::DaliSettings s;
  s.starts_in_bootloader = true;
  GatewayOnPty g(s);
  Bytes image = test_image(3000, "junk");
  const std::string name = "Kestrova DALI Gateway v2.1";
  std::copy(name.begin(), name.end(), image.begin() + 1200);
  auto file = std::filesystem::temp_directory_path() / ("ombrix_dali_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  auto& ctrl = g.gw->fw_ctrl();
  EXPECT_TRUE(ctrl.is_dali());
  ASSERT_TRUE(ctrl.validate_firmware_file(file.string()));
  ASSERT_EQ(g.gw->discover_devices(), 1);
  auto result = g.gw->update_firmware_for_devices(g.gw->devices(), file.string(), "individual");
  std::filesystem::remove(file);
  ASSERT_TRUE(result.ran);
  EXPECT_EQ(result.passed, std::vector<Bytes>{g.uid()});
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(g.gw->get_fw_version(), "RQ5036_02.01");
  g.server.stop();
  EXPECT_EQ(g.sim().flashed_image(), image);
}
