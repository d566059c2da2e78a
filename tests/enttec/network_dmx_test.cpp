// The Network facade forwards DMX output to the interface's protocol object
// and answers the Art-Net-only questions with empty results.

#include <gtest/gtest.h>

#include <cmath>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"
#include "tests/enttec/enttec_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {
std::vector<Chunk> quiet_mk2(const Bytes& m) {
  if (m[1] == 3) return {{params_reply(16, 4)}};
  if (m[1] == 10) return {{widget_msg(10, {1, 2, 3, 4})}};
  return {};
}
}  // namespace

// Each DMX operation of the facade reaches the widget as the frame the protocol object builds.
TEST(NetworkDmx, ForwardsToProtocolObject) {
  Scripted<EnttecUSBProMk2> w(quiet_mk2);
  Network net(w.iface);
  Bytes levels{10, 20, 30};

  EXPECT_TRUE(net.dmxSend(levels).ok());
  auto full = w.script->with_label(6).back();
  ASSERT_EQ(full.size(), 5u + 513u);
  EXPECT_EQ(Bytes(full.begin() + 4, full.begin() + 8), (Bytes{0x00, 10, 20, 30}));
  EXPECT_EQ(full[4 + 512], 0);

  EXPECT_TRUE(net.dmx_send_partial(levels).ok());
  EXPECT_EQ(w.script->with_label(6).back(), widget_msg(6, {0x00, 10, 20, 30}));

  EXPECT_TRUE(net.dmxSendPattern(Bytes{1, 2}).ok());
  auto pat = w.script->with_label(6).back();
  ASSERT_EQ(pat.size(), 5u + 513u);
  EXPECT_EQ(pat[5], 1);
  EXPECT_EQ(pat[6], 2);
  EXPECT_EQ(pat[4 + 512], 2);

  net.dmxStop(true);
  EXPECT_EQ(w.script->written.back(), (Bytes{0x7E, 0x07, 0x02, 0x00, 0x08, 0x01, 0xE7}));
  net.dmxStop(false);
  EXPECT_EQ(w.script->written.back(), (Bytes{0x7E, 0x07, 0x02, 0x00, 0x08, 0x00, 0xE7}));

  auto before = w.script->written.size();
  net.dmxSendTestExitCmd();
  net.dmxSendTestFixedCmd(Bytes{0x80});
  int maker_frames = 0;
  for (auto i = before; i < w.script->written.size(); ++i)
    maker_frames += w.script->written[i][1] == 6 && w.script->written[i][4] == 0x91;
  EXPECT_GE(maker_frames, 2) << "maker test frames use the alternate start code";
}

// Node questions are Art-Net's: an Enttec network has no nodes and rebuild does nothing.
TEST(NetworkDmx, ArtNetOnlyOperationsOnEnttec) {
  Scripted<EnttecUSBProMk2> w(quiet_mk2);
  Network net(w.iface);
  EXPECT_TRUE(net.get_nodes().empty());
  EXPECT_TRUE(net.get_node_universes("10.0.0.2").empty());
  EXPECT_FALSE(net.rebuild());
  net.restore_rdm_dmx_settings();
  EXPECT_TRUE(w.script->written.empty());
  EXPECT_EQ(net.get_interface_type(), "DMX USB PRO MK2");
  EXPECT_EQ(net.get_interface_info().firmware_version, "4.16");
  EXPECT_TRUE(net.setMasterRefreshRate(30));
  EXPECT_EQ(w.script->with_label(4).back(), (Bytes{0x7E, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x01, 0x1E, 0xE7}));
}

// Firmware update settings reach the device model, for every device of the
// process, and the interface's protocol object, whose pause never drops below
// the widget's minimum; values not above 0 take their defaults. Nothing goes
// on the line.
TEST(NetworkDmx, FirmwareUpdateSettingsReachDeviceModelAndProtocol) {
  struct RestoreDefaults {
    ~RestoreDefaults() {
      Device::FW_ERASE_RETRY_COUNT = 5;
      Device::FW_DATA_UPDATE_RETRY_COUNT = 3;
      Device::FW_LAUNCH_BT_ERASE_DELAY_SEC = 0.5;
      Device::FW_ERASE_FLASH_DELAY_SEC = 1;
    }
  } restore;
  Scripted<EnttecUSBProMk2> w(quiet_mk2);
  Network net(w.iface);
  auto* dmx = dynamic_cast<DMX*>(w.iface->interface_protocol());
  ASSERT_NE(dmx, nullptr);
  auto written = w.script->written.size();

  net.update_fixture_fw_settings(7, 4, 1.5, 0.7, 2.5);
  EXPECT_EQ(Device::FW_ERASE_RETRY_COUNT, 7);
  EXPECT_EQ(Device::FW_DATA_UPDATE_RETRY_COUNT, 4);
  EXPECT_DOUBLE_EQ(Device::FW_LAUNCH_BT_ERASE_DELAY_SEC, 0.7);
  EXPECT_DOUBLE_EQ(Device::FW_ERASE_FLASH_DELAY_SEC, 2.5);
  EXPECT_DOUBLE_EQ(dmx->send_data_delay_sec(), 1.5);

  net.update_fixture_fw_settings(0, -1, 0.5, 0, std::nan(""));
  EXPECT_EQ(Device::FW_ERASE_RETRY_COUNT, 5);
  EXPECT_EQ(Device::FW_DATA_UPDATE_RETRY_COUNT, 3);
  EXPECT_DOUBLE_EQ(Device::FW_LAUNCH_BT_ERASE_DELAY_SEC, 0.5);
  EXPECT_DOUBLE_EQ(Device::FW_ERASE_FLASH_DELAY_SEC, 1);
  EXPECT_DOUBLE_EQ(dmx->fw_send_data_delay_sec(), 0.5);
  EXPECT_DOUBLE_EQ(dmx->send_data_delay_sec(), 0.8);
  EXPECT_EQ(w.script->written.size(), written);
}
