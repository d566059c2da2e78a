// The Network facade forwards DMX output to the interface's protocol object
// and answers the Art-Net-only questions with empty results.

#include <gtest/gtest.h>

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
  net.update_fixture_fw_settings(3, 3, 0.8, 1.0, 2.0);
  EXPECT_TRUE(w.script->written.empty());
  EXPECT_EQ(net.get_interface_type(), "DMX USB PRO MK2");
  EXPECT_EQ(net.get_interface_info().firmware_version, "4.16");
  EXPECT_TRUE(net.setMasterRefreshRate(30));
  EXPECT_EQ(w.script->with_label(4).back(), (Bytes{0x7E, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x01, 0x1E, 0xE7}));
}
