// The real serial code against the simulated widget on a pseudo-terminal:
// parameters, serial number, DMX frames reaching the fixtures, and the RDM
// firmware flashed into a USB Pro.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "sim/lib/threaded_pty_server.hpp"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

using SimWidget = sim::ThreadedPtyServer;

sim::LineConfig line(sim::WidgetKind kind, std::optional<uint16_t> firmware = std::nullopt, int fixtures = 2) {
  auto c = sim::default_line_config(fixtures);
  c.widget = kind;
  c.widget_firmware = firmware;
  c.widget_serial = 0x00A1B2C3;
  return c;
}

template <class T>
std::shared_ptr<T> activated(const std::string& port) {
  auto iface = std::make_shared<T>(port, "SIM");
  run_until_complete(iface->activate());
  return iface;
}

}  // namespace

// The Mk2 reports its parameters and serial number through the real transport.
TEST(SimWidget, Mk2ParametersAndSerialNumber) {
  SimWidget w(line(sim::WidgetKind::Mk2, 0x0410));
  auto iface = activated<EnttecUSBProMk2>(w.port());
  ASSERT_TRUE(iface->protocol() && iface->protocol()->is_open());
  auto p = iface->get_params();
  EXPECT_EQ(p.firmware_version, "4.16");
  EXPECT_EQ(p.dmx_frame_rate, "40");
  EXPECT_EQ(uid_str(iface->get_uid()), "454e00a1b2c3");
  EXPECT_TRUE(iface->set_refresh_rate(25));
  EXPECT_EQ(iface->read_widget_params(false).rate, 25);
  run_until_complete(iface->deactivate());
}

// A DMX frame sent through the widget reaches every fixture on the line, and the widget keeps repeating it.
TEST(SimWidget, DmxFramesArrive) {
  SimWidget w(line(sim::WidgetKind::Mk2, 0x0410, 3));
  auto iface = activated<EnttecUSBProMk2>(w.port());
  Bytes frame(513, 0);
  for (int i = 1; i <= 512; ++i) frame[i] = static_cast<uint8_t>(i * 3);
  ASSERT_TRUE(iface->send_dmx(frame));
  // A parameter round trip proves the widget has taken the frame.
  ASSERT_TRUE(iface->read_widget_params(false).valid());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run_until_complete(iface->deactivate());
  w.stop();
  EXPECT_GE(w.server().widget().dmx_frames_sent(), 2u);
  for (auto& f : w.server().line().fixtures()) {
    auto& lv = f->dmx_levels();
    EXPECT_EQ(lv[0], 3);
    EXPECT_EQ(lv[511], static_cast<uint8_t>(512 * 3));
  }
}

// A USB Pro on DMX-only firmware is flashed with the RDM image on activation and then reports 2.4.
TEST(SimWidget, UsbProIsFlashedWithRdmFirmware) {
  fs::path dir = fs::temp_directory_path() / fmt::format("e2e_fw_{}", ::getpid());
  fs::create_directories(dir);
  Bytes img(6144);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i ^ (i >> 8));
  std::ofstream(dir / Enttec::RDM_FIRMWARE_FILE, std::ios::binary)
      .write(reinterpret_cast<const char*>(img.data()), img.size());

  SimWidget w(line(sim::WidgetKind::Pro, 0x012C));
  auto iface = std::make_shared<EnttecUSBPro>(w.port(), "SIM");
  iface->set_firmware_folder(dir);
  log::ScopedCapture cap;
  run_until_complete(iface->activate());
  auto p = iface->get_params();
  EXPECT_EQ(p.firmware_version, "2.4");
  EXPECT_TRUE(p.rdm_enabled);
  EXPECT_TRUE(cap.contains("Configure ENTTEC completed in"));
  run_until_complete(iface->deactivate());
  w.stop();
  EXPECT_EQ(w.server().widget().flashed_image(), img);
  fs::remove_all(dir);
}
