#include <gtest/gtest.h>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/engine/fake_line.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

Bytes repeat(Bytes pattern, std::size_t n) {
  Bytes out;
  while (out.size() < n) out.insert(out.end(), pattern.begin(), pattern.end());
  out.resize(n);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct FrameCase {
  const char* name;
  std::function<RETURNVAL(RdmDmxProtocol&)> op;
  Bytes frame;       // the one frame sent
  bool stop_after;   // followed by a stop request
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
class DmxFrameBytes : public ::testing::TestWithParam<FrameCase> {};

const Bytes kTestHeader{0x91, 0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

// Each DMX operation puts exactly the expected bytes on the interface.
TEST_P(DmxFrameBytes, Bytes) {
  const auto& c = GetParam();
  FakeInterface f;
  RETURNVAL r = c.op(f.proto());
  EXPECT_TRUE(r.ok());
  ASSERT_GE(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].kind, Kind::DMX);
  EXPECT_EQ(f.sent[0].bytes.size(), c.frame.size());
  EXPECT_EQ(list_hex(f.sent[0].bytes), list_hex(c.frame));
  if (c.stop_after) {
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1].kind, Kind::STOP);
    EXPECT_TRUE(f.sent[1].flag) << "stop on change";
  } else {
    EXPECT_EQ(f.sent.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, DmxFrameBytes,
    ::testing::Values(
        FrameCase{"EmptyIsPadded", [](auto& p) { return p.send({}); }, Bytes(513, 0), false},
        FrameCase{"LongIsCut",
                  [](auto& p) { return p.send(repeat({1, 2, 3}, 600)); },
                  cat({{0}, repeat({1, 2, 3}, 512)}), false},
        FrameCase{"Partial", [](auto& p) { return p.send(Bytes(10, 9), true); }, cat({{0}, Bytes(10, 9)}), false},
        FrameCase{"DmxSendIsFull", [](auto& p) { return p.dmxSend(Bytes{255}); }, cat({{0, 255}, Bytes(511, 0)}),
                  false},
        FrameCase{"Pattern",
                  [](auto& p) { return p.sendPattern(Bytes{10, 20, 30, 40}); },
                  cat({{0}, repeat({10, 20, 30, 40}, 512)}), false},
        FrameCase{"PatternOfThree",
                  [](auto& p) { return p.sendPattern(Bytes{1, 2, 3}); },
                  cat({{0}, repeat({1, 2, 3}, 512)}), false},
        FrameCase{"PatternOfOne", [](auto& p) { return p.sendPattern(Bytes{7}); }, cat({{0}, Bytes(512, 7)}), false},
        FrameCase{"TestFixed",
                  [](auto& p) { return p.sendTestFixedCmd(Bytes{128}); },
                  cat({kTestHeader, {0xF0}, Bytes(505, 128)}), true},
        FrameCase{"TestFixedPatternOfThree",
                  [](auto& p) { return p.sendTestFixedCmd(Bytes{1, 2, 3}); },
                  cat({kTestHeader, {0xF0}, repeat({1, 2, 3}, 505)}), true},
        FrameCase{"TestExit", [](auto& p) { return p.sendTestExitCmd(); }, cat({kTestHeader, {0xF7}, Bytes(505, 0)}),
                  true},
        FrameCase{"Erase",
                  [](auto& p) { return p.DMX_E120::eraseApp(maker_uid(0x01020304)); },
                  Bytes{0x91, 0x7A, 0x70, 0x01, 0x02, 0x03, 0x04, 0xF3, DMX_E120::ERASE_FLAG, 0, 0, 0, 0}, false},
        FrameCase{"Hold",
                  [](auto& p) { return p.holdAppToBoot(maker_uid(0x01020304)); },
                  Bytes{0x91, 0x7A, 0x70, 0x01, 0x02, 0x03, 0x04, 0xF4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// sendPattern ends with the pattern's last level in slot 512.
TEST(Dmx, PatternEndsInSlot512) {
  FakeInterface f;
  f.proto().sendPattern(Bytes{10, 20, 30, 40});
  ASSERT_EQ(f.sent[0].bytes.size(), 513u);
  EXPECT_EQ(f.sent[0].bytes[1], 10);
  EXPECT_EQ(f.sent[0].bytes[512], 40);
}

// A frame the interface does not send makes send fail; maker frames report success regardless.
TEST(Dmx, SendFailure) {
  FakeInterface f;
  f.send_ok = false;
  EXPECT_EQ(f.proto().send(Bytes{1}).error_code, EC_ERROR);
  EXPECT_EQ(f.proto().sendPattern(Bytes{1}).error_code, EC_ERROR);
  EXPECT_TRUE(f.proto().sendTestExitCmd().ok());
}

// Without an interface nothing is sent and the error is logged.
TEST(Dmx, NoInterface) {
  log::ScopedCapture cap;
  DMX_E120 d(nullptr);
  EXPECT_EQ(d.send(Bytes{1}).error_code, EC_ERROR);
  EXPECT_TRUE(cap.contains("No interface found"));
  EXPECT_DOUBLE_EQ(d.send_data_delay_sec(), DMX::FW_SEND_DATA_DELAY_SEC);
}

// An empty pattern is refused rather than dividing by its length.
TEST(Dmx, EmptyPattern) {
  FakeInterface f;
  EXPECT_EQ(f.proto().sendPattern({}).error_code, EC_ERROR);
  EXPECT_TRUE(f.sent.empty());
}

// stopDmx passes its flag to the interface.
TEST(Dmx, Stop) {
  FakeInterface f;
  f.proto().stopDmx(false);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].kind, Kind::STOP);
  EXPECT_FALSE(f.sent[0].flag);
}

// The pause after firmware frames never drops below the interface's minimum.
TEST(Dmx, SendDataDelay) {
  FakeInterface enttec_like;
  enttec_like.min_dmx_send_delay = 0.8;
  enttec_like.proto().set_fw_send_data_delay_sec(0.5);
  EXPECT_DOUBLE_EQ(enttec_like.proto().send_data_delay_sec(), 0.8);

  FakeInterface plain;
  plain.proto().set_fw_send_data_delay_sec(0.5);
  EXPECT_DOUBLE_EQ(plain.proto().send_data_delay_sec(), 0.5);
  plain.proto().set_fw_send_data_delay_sec(1.2);
  EXPECT_DOUBLE_EQ(plain.proto().send_data_delay_sec(), 1.2);
}

// A maker frame with the DATA sub start code gets its CRC and is handed to the interface's pacing.
TEST(Dmx, BootDataFrameIsPaced) {
  VirtualClock vc;
  ScopedClock sc(vc);
  FakeInterface f;
  auto t0 = vc.now();
  f.proto()._sendMfrFrame(maker_uid(1), P::BOOT_SC_MODE::DATA, Bytes{1, 2, 3}, false, true);
  ASSERT_EQ(f.sent.size(), 1u);
  const Bytes& b = f.sent[0].bytes;
  Bytes body(b.begin(), b.end() - 2);
  EXPECT_EQ(body, cat({{0x91}, maker_uid(1), {0xF2, 1, 2, 3}}));
  EXPECT_EQ(get_u16(ByteView(b).last(2)).first, calculate_crc16(body));
  EXPECT_EQ(f.boot_frame_delays, std::vector<double>{0.8});
  EXPECT_EQ(vc.now() - t0, seconds(0.8));
}

// The interface's erase request sends the erase frame six times, then one stop request, so that a widget does
// not go on repeating the erase frame.
TEST(Dmx, InterfaceEraseRepeatsTheFrame) {
  VirtualClock vc;
  ScopedClock sc(vc);
  FakeInterface f;
  f.erase_app_via_dmx(RdmDmxNetworkBase::_BROADCAST_UID(), 0);
  auto frames = f.frames(Kind::DMX);
  ASSERT_EQ(frames.size(), 6u);
  for (auto& fr : frames)
    EXPECT_EQ(fr, (Bytes{0x91, 0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3, DMX_E120::ERASE_FLAG, 0, 0, 0, 0}));
  ASSERT_EQ(f.sent.size(), 7u);
  EXPECT_EQ(f.sent.back().kind, Kind::STOP);
  EXPECT_TRUE(f.sent.back().flag);
}
