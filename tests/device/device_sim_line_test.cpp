// The device model through the real engine, Enttec interface and serial
// code, against the simulated widget and fixtures on a pseudo-terminal.

#include <gtest/gtest.h>

#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "device_test_support.hpp"
#include "sim/lib/threaded_pty_server.hpp"

using namespace ombrix;
using namespace ombrix::test;
using P = PidLoader;

namespace {

// A simulated widget served on a pty by its own thread, and the Enttec Mk2
// interface opened on it.
class WidgetBench {
 public:
  explicit WidgetBench(sim::LineConfig config) : widget_(std::move(config)) {
    iface = std::make_shared<EnttecUSBProMk2>(widget_.port(), "SIM");
    run_until_complete(iface->activate());
  }
  ~WidgetBench() { stop(); }
  // Closes the interface and stops the widget's thread. The fixtures' state
  // is read only after this: the simulator's thread writes it, and nothing
  // but the pty (which ThreadSanitizer does not see) orders the two.
  void stop() {
    run_until_complete(iface->deactivate());
    widget_.stop();
  }
  sim::SimFixture& fixture(std::size_t i = 0) { return *widget_.server().line().fixtures()[i]; }
  RdmDmxProtocol& proto() { return *dynamic_cast<RdmDmxProtocol*>(iface->interface_protocol()); }
  // Requests sent since the engine started (the transaction number wraps at 255).
  int requests() const { return requests_base_ + proto_tn(); }
  std::unique_ptr<Device> device(std::size_t i = 0) {
    auto u = fixture(i).uid();
    return std::make_unique<Device>(Bytes(u.begin(), u.end()), iface.get());
  }

  std::shared_ptr<EnttecUSBProMk2> iface;

 private:
  int proto_tn() const { return dynamic_cast<RDM*>(iface->interface_protocol())->transaction_number(); }
  sim::ThreadedPtyServer widget_;
  int requests_base_ = 0;
};

Bytes line_image(std::size_t n, const std::string& label) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 11 + 5);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
  return b;
}

}  // namespace

// Discovery makes one Device per fixture; each reads back what its fixture holds and its writes change it.
TEST(DeviceOnSimLine, ReadsAndWrites) {
  auto cfg = sim::default_line_config(2);
  cfg.fixtures[0].device_label = "Left";
  cfg.fixtures[1].device_label = "Right";
  WidgetBench w(cfg);
  ASSERT_EQ(w.iface->discover_devices(), 2);
  for (auto& dev : w.iface->devices()) {
    std::size_t i = dev->get_uid() == Bytes(cfg.fixtures[0].uid.begin(), cfg.fixtures[0].uid.end()) ? 0 : 1;
    const auto& desc = cfg.fixtures[i];
    ASSERT_TRUE(dev->get_basic_info());
    EXPECT_EQ(dev->get_software_version_label(), desc.software_version_label);
    EXPECT_EQ(dev->get_device_label(), desc.device_label);
    EXPECT_EQ(dev->get_model_description(), desc.model);
    EXPECT_EQ(dev->get_start_address(), desc.start_address);
    EXPECT_EQ(dev->get_personality_count(), static_cast<int>(desc.personalities.size()));
    EXPECT_EQ(dev->get_personalities_description().size(), desc.personalities.size());
    EXPECT_EQ(dev->get_sensors_definition().size(), desc.sensors.size());
    EXPECT_EQ(dev->get_panel_type(), desc.panel_type);
    EXPECT_EQ(dev->get_fan(), desc.fan);

    EXPECT_TRUE(dev->set_device_label("Bay " + std::to_string(i)));
    EXPECT_TRUE(dev->set_start_address(100 + static_cast<int>(i)));
    EXPECT_TRUE(dev->set_personality(2));
    EXPECT_EQ(dev->get_device_label(true), "Bay " + std::to_string(i));
    EXPECT_EQ(dev->get_start_address(), 100 + static_cast<int>(i));
    EXPECT_EQ(dev->get_personality(), 2);
    ASSERT_TRUE(dev->unlock());
  }
  w.stop();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w.fixture(i).device_label(), "Bay " + std::to_string(i));
    EXPECT_TRUE(w.fixture(i).unlocked());
  }
}

// Over the real line a NACK, a lost answer and a garbled answer are tried three times, by write-retry and
// read-retry getters alike.
TEST(DeviceOnSimLine, Faults) {
  {
    WidgetBench w(sim::default_line_config(1));
    auto dev = w.device();
    int before = w.requests();
    EXPECT_FALSE(dev->set_pwm_frequency(50));  // the fixture refuses values below 100
    EXPECT_EQ(w.requests() - before, 3);
  }
  {
    auto cfg = sim::default_line_config(1);
    cfg.faults.drop_rate = 1.0;
    WidgetBench w(cfg);
    auto dev = w.device();
    int before = w.requests();
    EXPECT_EQ(dev->get_power_limit(), std::nullopt);
    EXPECT_EQ(w.requests() - before, 3);
  }
  {
    auto cfg = sim::default_line_config(1);
    cfg.faults.garble_rate = 1.0;
    WidgetBench w(cfg);
    auto dev = w.device();
    int before = w.requests();
    EXPECT_EQ(dev->get_power_limit(), std::nullopt);
    EXPECT_EQ(w.requests() - before, 3);
    before = w.requests();
    EXPECT_EQ(dev->get_wow_id(), std::nullopt);
    EXPECT_EQ(w.requests() - before, 3);
  }
}

// A SET the fixture refuses, whose NACK is corrupted on its way back, is not reported as written: the
// corrupted answer is a failure and is tried again.
TEST(DeviceOnSimLine, CorruptedNackIsNotReportedAsWritten) {
  auto cfg = sim::default_line_config(1);
  cfg.faults.garble_rate = 1.0;
  WidgetBench w(cfg);
  auto dev = w.device();
  int before = w.requests();
  EXPECT_FALSE(dev->set_pwm_frequency(50));  // the fixture refuses values below 100
  EXPECT_EQ(w.requests() - before, 3);
  before = w.requests();
  EXPECT_FALSE(dev->set_start_address(600));  // beyond the last slot
  EXPECT_EQ(w.requests() - before, 3);
  w.stop();
  EXPECT_EQ(w.fixture().start_address(), cfg.fixtures[0].start_address);
}

// Unlock, boot loader, erase, transfer and restore take a SAM C fixture to a new version over RDM.
TEST(DeviceOnSimLine, FirmwareUpdateOverRdm) {
  auto cfg = line_with(0);
  cfg.fixtures[0].wow_id = "HALL7";
  WidgetBench w(cfg);
  auto dev = w.device();
  auto img = line_image(2000, "RQ5031.07.1");
  ASSERT_TRUE(dev->update_firmware("RQ5031.07.1", img));
  EXPECT_EQ(dev->get_software_version_label(), "RQ5031.07.1");
  EXPECT_EQ(dev->get_wow_id(), "HALL7");
  w.stop();
  EXPECT_EQ(w.fixture().flash(), img);
  EXPECT_EQ(w.fixture().addressed(), P::FIXTURE_ADDRESSED_MODE::DONE);
}

// A fixture with a DMX boot loader is erased and fed in 0x91 frames through the widget, and comes back with the new version.
TEST(DeviceOnSimLine, FirmwareUpdateOverDmxFrames) {
  WidgetBench w(line_with(3));
  auto dev = w.device();
  auto img = line_image(1200, "RQ5022.04.0");
  ASSERT_TRUE(dev->update_firmware("RQ5022.04.0", img));
  EXPECT_EQ(dev->get_software_version_label(), "RQ5022.04.0");
  w.stop();
  EXPECT_EQ(w.fixture().flash(), img);
}
