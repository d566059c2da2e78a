#include <gtest/gtest.h>

#include "sim/lib/sim_fixture.hpp"
#include "sim/lib/sim_line.hpp"
#include "sim_test_support.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;
using P = PidLoader;

namespace {

Uid fw_uid(std::uint32_t dev) { return uid_from_u64(mfr_low() | dev); }

LineConfig line_of(int n, BootLoaderKind kind, bool relays_closed = true) {
  LineConfig c = default_line_config(n);
  for (int i = 0; i < n; ++i) {
    c.fixtures[i].uid = fw_uid(0x10 + i);
    c.fixtures[i].boot_loader = kind;
    c.fixtures[i].factory_key = 0;
  }
  c.relays_closed = relays_closed;
  return c;
}

Bytes image(std::size_t n, const std::string& label) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t i = 0; i < 12; ++i) b[260 + i] = i < label.size() ? label[i] : 0;
  return b;
}

bool acked(SimLine& line, const Bytes& req, double t) {
  auto a = line.rdm(req, at(t));
  if (!a) return false;
  auto f = parse_rdm(a->bytes);
  return f && f->port_or_type == P::E120_RESPONSE_TYPE_ACK;
}

std::string model_of(SimLine& line, const Uid& u, double t) {
  auto a = line.rdm(request(u, P::E120_GET_COMMAND, P::E120_DEVICE_MODEL_DESCRIPTION), at(t));
  if (!a) return "";
  auto f = parse_rdm(a->bytes);
  return f ? std::string(f->pd.begin(), f->pd.end()) : "";
}

Bytes dmx_fw_frame(const Uid& dest, std::uint32_t addr, std::uint16_t len, std::span<const std::uint8_t> data) {
  Bytes f{P::E120_SC_MFR};
  f.insert(f.end(), dest.begin(), dest.end());
  f.push_back(P::BOOT_SC_MODE::DATA);
  put_u32(f, addr);
  put_u16(f, len);
  f.insert(f.end(), data.begin(), data.end());
  f.resize(511, 0);
  put_u16(f, crc16_xmodem(f));
  return f;
}

Bytes erase_frame(const Uid& dest, std::uint8_t flag) {
  Bytes f{P::E120_SC_MFR};
  f.insert(f.end(), dest.begin(), dest.end());
  f.insert(f.end(), {P::BOOT_SC_MODE::PROG, flag, 0, 0, 0, 0});
  return f;
}

}  // namespace

// An image sent over RDM FIRMWARE_UPGRADE (erase, information, 192-byte data packets) is stored byte for byte and the new application starts.
TEST(SimFixtureFirmware, ReceptionOverRdm) {
  SimLine line(line_of(1, BootLoaderKind::SamC));
  auto u = fw_uid(0x10);
  auto* fx = line.fixtures()[0].get();
  auto img = image(1000, "RQ5031.06.0");
  auto fu = [&](Bytes pd) { return request(u, P::E120_SET_COMMAND, P::FIRMWARE_UPGRADE, pd); };

  // The application refuses firmware; the boot loader takes it.
  EXPECT_FALSE(acked(line, fu({P::BOOT_SC_MODE::PROG}), 0));
  ASSERT_TRUE(acked(line, request(u, P::E120_SET_COMMAND, P::LAUNCH_BOOTLOADER), 0));
  EXPECT_FALSE(line.rdm(request(u, P::E120_GET_COMMAND, P::E120_DEVICE_INFO), at(0.01)));  // restarting
  EXPECT_TRUE(fx->in_boot_loader(at(1)));
  // Data before the erase and the information is refused.
  Bytes early{P::BOOT_SC_MODE::DATA, 0, 0, 0x20, 0};
  early.insert(early.end(), img.begin(), img.begin() + 192);
  EXPECT_FALSE(acked(line, fu(early), 1));
  ASSERT_TRUE(acked(line, fu({P::BOOT_SC_MODE::PROG}), 1));
  Bytes info{P::BOOT_SC_MODE::INFO};
  put_u32(info, static_cast<std::uint32_t>(img.size()));
  Bytes date(32, 0);
  std::string d = "Tue, 03 Jun 2025 14:05:09 -0000";
  std::copy(d.begin(), d.end(), date.begin());
  info.insert(info.end(), date.begin(), date.end());
  info.insert(info.end(), {0, 0});
  ASSERT_EQ(info.size(), 39u);
  ASSERT_TRUE(acked(line, fu(info), 1));
  // Oversized and misplaced packets are refused.
  Bytes big{P::BOOT_SC_MODE::DATA, 0, 0, 0x20, 0};
  big.resize(5 + 193, 1);
  EXPECT_FALSE(acked(line, fu(big), 1));
  Bytes outside{P::BOOT_SC_MODE::DATA, 0, 0, 0x1F, 0, 1};
  EXPECT_FALSE(acked(line, fu(outside), 1));
  for (std::size_t off = 0; off < img.size(); off += 192) {
    Bytes pd{P::BOOT_SC_MODE::DATA};
    put_u32(pd, static_cast<std::uint32_t>(0x2000 + off));
    auto n = std::min<std::size_t>(192, img.size() - off);
    pd.insert(pd.end(), img.begin() + static_cast<long>(off), img.begin() + static_cast<long>(off + n));
    ASSERT_TRUE(acked(line, fu(pd), 1)) << off;
  }
  EXPECT_EQ(fx->flash(), img);
  EXPECT_TRUE(fx->fw_complete());
  EXPECT_EQ(model_of(line, u, 2), "Linear 1200 RGBW");
  EXPECT_EQ(fx->software_version_label(), "RQ5031.06.0");
}

// An image sent in 0x91 DMX frames (497 bytes, CRC-16) to a DMX boot loader is stored byte for byte; a frame with a bad CRC is dropped.
TEST(SimFixtureFirmware, ReceptionOverDmxFrames) {
  auto cfg = line_of(2, BootLoaderKind::Dmx);
  SimLine line(cfg);
  auto u = fw_uid(0x10);
  auto* fx = line.fixtures()[0].get();
  auto* other = line.fixtures()[1].get();
  auto img = image(1000, "RQ5022.03.0");

  // A wrong erase flag does nothing; the right one marks the application
  // invalid, and after a warm reset the fixture stays in its boot loader.
  line.dmx(erase_frame(u, static_cast<std::uint8_t>(cfg.erase_flag ^ 0xFF)), at(0));
  ASSERT_TRUE(acked(line, request(u, P::E120_SET_COMMAND, P::E120_RESET_DEVICE, {1}), 0));
  EXPECT_EQ(model_of(line, u, 2), "Linear 1200 RGBW");
  line.dmx(erase_frame(u, cfg.erase_flag), at(2));
  ASSERT_TRUE(acked(line, request(u, P::E120_SET_COMMAND, P::E120_RESET_DEVICE, {1}), 2));
  EXPECT_NE(model_of(line, u, 4).find("Bootloader"), std::string::npos);
  line.dmx(erase_frame(u, cfg.erase_flag), at(4));

  Bytes date(32, 'x');
  line.dmx(dmx_fw_frame(u, 0, static_cast<std::uint16_t>(img.size() & 0xFFFF), date), at(4));
  std::size_t frames = 0;
  for (std::size_t off = 0; off < img.size(); off += 497, ++frames) {
    auto n = std::min<std::size_t>(497, img.size() - off);
    auto f = dmx_fw_frame(u, static_cast<std::uint32_t>(0x2000 + off), static_cast<std::uint16_t>(n),
                          std::span(img).subspan(off, n));
    ASSERT_EQ(f.size(), 513u);
    if (off == 497) {
      auto bad = f;
      bad[100] ^= 0x01;
      line.dmx(bad, at(5));
      EXPECT_FALSE(fx->fw_complete());
    }
    line.dmx(f, at(5));
  }
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(fx->flash(), img);
  EXPECT_EQ(fx->counters().dmx_chksum_errs, 1u);
  EXPECT_EQ(model_of(line, u, 7), "Linear 1200 RGBW");
  EXPECT_EQ(fx->software_version_label(), "RQ5022.03.0");
  // The fixture next to it never left its application.
  EXPECT_TRUE(other->flash().empty());
}

// An image whose size is a multiple of 497 is complete only when the sender stops after the last full frame.
TEST(SimFixtureFirmware, DmxImageOfWholeFramesCompletesOnStop) {
  auto cfg = line_of(1, BootLoaderKind::Dmx);
  cfg.fixtures[0].in_boot_loader = true;
  SimLine line(cfg);
  auto u = fw_uid(0x10);
  auto* fx = line.fixtures()[0].get();
  auto img = image(994, "RQ5022.04.0");
  line.dmx(dmx_fw_frame(u, 0, 994, Bytes(32, 'd')), at(0));
  for (std::size_t off = 0; off < img.size(); off += 497)
    line.dmx(dmx_fw_frame(u, static_cast<std::uint32_t>(0x2000 + off), 497, std::span(img).subspan(off, 497)), at(0));
  EXPECT_FALSE(fx->fw_complete());
  line.dmx_stopped(at(0.1));
  EXPECT_TRUE(fx->fw_complete());
  EXPECT_EQ(fx->flash(), img);
}

// Relays pass the line on only in DONE or DONE_LAST; RESET followed by a warm reset opens them again.
TEST(SimLineRelays, PhysicalOrderChain) {
  SimLine line(line_of(3, BootLoaderKind::SamC, /*relays_closed=*/false));
  auto reach = [&](double t) { return line.reachable(at(t)).size(); };
  EXPECT_EQ(reach(0), 1u);
  auto set_addr = [&](int i, std::uint8_t mode, double t) {
    return acked(line, request(fw_uid(0x10 + i), P::E120_SET_COMMAND, P::FIXTURE_ADDRESSED, {mode}), t);
  };
  // The second fixture is not on the line yet.
  EXPECT_FALSE(set_addr(1, P::FIXTURE_ADDRESSED_MODE::DONE, 0));
  ASSERT_TRUE(set_addr(0, P::FIXTURE_ADDRESSED_MODE::DONE, 0));
  EXPECT_EQ(reach(0), 2u);
  ASSERT_TRUE(set_addr(1, P::FIXTURE_ADDRESSED_MODE::DONE_LAST, 0));
  EXPECT_EQ(reach(0), 3u);
  // RESET alone keeps the relay closed until the warm reset.
  ASSERT_TRUE(set_addr(0, P::FIXTURE_ADDRESSED_MODE::RESET, 0));
  EXPECT_EQ(reach(0), 3u);
  ASSERT_TRUE(acked(line, request(fw_uid(0x10), P::E120_SET_COMMAND, P::E120_RESET_DEVICE, {1}), 0));
  EXPECT_EQ(reach(0.1), 1u);  // restarting: nothing behind it answers
  EXPECT_FALSE(line.rdm(request(fw_uid(0x10), P::E120_GET_COMMAND, P::E120_DEVICE_INFO), at(0.1)));
  EXPECT_EQ(reach(5), 1u);
  auto addressed = line.rdm(request(fw_uid(0x10), P::E120_GET_COMMAND, P::FIXTURE_ADDRESSED), at(5));
  ASSERT_TRUE(addressed);
  EXPECT_EQ(parse_rdm(addressed->bytes)->pd, Bytes{P::FIXTURE_ADDRESSED_MODE::NOT_DONE});
  // A warm reset of an addressed fixture closes its relay again once it is up.
  ASSERT_TRUE(set_addr(0, P::FIXTURE_ADDRESSED_MODE::DONE, 5));
  ASSERT_TRUE(acked(line, request(fw_uid(0x10), P::E120_SET_COMMAND, P::E120_RESET_DEVICE, {1}), 5));
  EXPECT_EQ(reach(5.1), 1u);
  EXPECT_EQ(reach(7), 3u);
}

// Test-mode frames, DMX frames and SIP packets drive the fixture's counters.
TEST(SimFixtureDmx, TestModeAndCounters) {
  SimLine line(line_of(2, BootLoaderKind::SamC));
  auto* fx = line.fixtures()[1].get();
  Bytes test{P::E120_SC_MFR, static_cast<std::uint8_t>(P::MFR_OMBRIX_ID >> 8),
             static_cast<std::uint8_t>(P::MFR_OMBRIX_ID & 0xFF), 0xFF, 0xFF, 0xFF, 0xFF, P::BOOT_SC_MODE::TEST_FIXED};
  test.resize(513, 128);
  Bytes levels(513, 0);
  for (int i = 0; i < 5; ++i) line.dmx(levels, at(0));
  line.dmx(test, at(0));
  EXPECT_TRUE(fx->test_mode());
  EXPECT_EQ(fx->test_level(), 128);
  levels[1] = 77;
  for (int i = 0; i < 3; ++i) line.dmx(levels, at(0));
  Bytes sip{0xCF, 5, 9, 1, 2};
  std::uint8_t sum = 0;
  for (auto b : sip) sum = static_cast<std::uint8_t>(sum + b);
  sip.push_back(sum);
  line.dmx(sip, at(0));
  sip.back() ^= 1;
  line.dmx(sip, at(0));
  EXPECT_EQ(fx->counters().dmx_pkts, 8u);
  EXPECT_EQ(fx->test_counters().dmx_pkts, 3u);
  EXPECT_EQ(fx->counters().sip_pkts, 2u);
  EXPECT_EQ(fx->counters().sip_chksum_errs, 1u);
  EXPECT_EQ(fx->dmx_levels()[0], 77);
  Bytes exit_frame = test;
  exit_frame[7] = P::BOOT_SC_MODE::TEST_EXIT;
  line.dmx(exit_frame, at(0));
  EXPECT_FALSE(fx->test_mode());
}
