#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/engine/fake_line.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

const Bytes kTarget = maker_uid(0x00000101);

Bytes image(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return b;
}

// A fixture waiting in its boot loader: takes the information and data
// packets over RDM or in the maker's DMX frames and assembles the image.
struct FakeBootLoader {
  Bytes uid = kTarget;
  std::optional<uint32_t> info_size;  // RDM: 32 bits; DMX: the 16-bit length field
  Bytes date;
  std::map<uint32_t, Bytes> packets;  // address -> data, in arrival order of addresses
  std::vector<uint32_t> addresses;
  int bad_crc = 0;
  // RDM packets whose answers are lost: index of packet -> times to lose it.
  std::map<int, int> lose;
  int rdm_packets_seen = 0;
  bool nack_info = false;

  void attach(FakeInterface& f) {
    f.responder = [this, &f](Kind k, const Bytes& b) {
      if (k == Kind::RDM) on_rdm(f, b);
      if (k == Kind::DMX) on_dmx(b);
    };
  }

  void on_rdm(FakeInterface& f, const Bytes& req) {
    if (dest_of(req) != uid || pid_of(req) != P::FIRMWARE_UPGRADE || cc_of(req) != P::E120_SET_COMMAND) return;
    Bytes pd = pdata_of(req);
    if (pd.at(0) == P::BOOT_SC_MODE::INFO) {
      if (nack_info) {
        f.replies.push_back(rdm_response(req, P::E120_RESPONSE_TYPE_NACK_REASON, Bytes{0, 6}));
        return;
      }
      info_size = get_u32(ByteView(pd).subspan(1)).first;
      date.assign(pd.begin() + 5, pd.begin() + 37);
      EXPECT_EQ(pd.size(), 39u);
      f.replies.push_back(ack(req));
      return;
    }
    ASSERT_EQ(pd.at(0), P::BOOT_SC_MODE::DATA);
    int index = rdm_packets_seen++;
    if (lose.count(index) && lose[index]-- > 0) {
      --rdm_packets_seen;  // the same packet comes again
      f.replies.push_back({});
      return;
    }
    uint32_t addr = get_u32(ByteView(pd).subspan(1)).first;
    addresses.push_back(addr);
    packets[addr] = Bytes(pd.begin() + 5, pd.end());
    f.replies.push_back(ack(req));
  }

  void on_dmx(const Bytes& fr) {
    if (fr.empty() || fr[0] != 0x91 || fr.size() < 8 || fr[7] != P::BOOT_SC_MODE::DATA) return;
    ASSERT_EQ(fr.size(), 513u);
    Bytes dest(fr.begin() + 1, fr.begin() + 7);
    if (dest != uid && dest != RdmDmxNetworkBase::_BROADCAST_UID()) return;
    if (get_u16(ByteView(fr).subspan(511)).first != calculate_crc16(ByteView(fr).first(511))) {
      ++bad_crc;
      return;
    }
    uint32_t addr = get_u32(ByteView(fr).subspan(8)).first;
    uint16_t len = get_u16(ByteView(fr).subspan(12)).first;
    if (addr == 0) {
      info_size = len;
      date.assign(fr.begin() + 14, fr.begin() + 46);
      for (std::size_t i = 46; i < 511; ++i) EXPECT_EQ(fr[i], 0) << "info frame padding at " << i;
      return;
    }
    addresses.push_back(addr);
    packets[addr] = Bytes(fr.begin() + 14, fr.begin() + 14 + len);
    for (std::size_t i = 14 + len; i < 511; ++i) EXPECT_EQ(fr[i], 0) << "data frame padding at " << i;
  }

  Bytes assembled() const {
    Bytes out;
    for (const auto& [addr, data] : packets) {
      EXPECT_EQ(addr, FwImageTransfer::IMAGE_BASE_ADDRESS + out.size()) << "gap or overlap";
      out.insert(out.end(), data.begin(), data.end());
    }
    return out;
  }
};

struct Progress {
  std::vector<double> shares;
  std::vector<std::string> uids;
  FwProgressFn fn() {
    return [this](const std::string& uid, double share) {
      uids.push_back(uid);
      shares.push_back(share);
    };
  }
};

void expect_shares(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

class FwTransfer : public ::testing::Test {
 protected:
  VirtualClock vc;
  ScopedClock sc{vc};
  FakeInterface f;
  FakeBootLoader boot;
  Progress progress;
  log::ScopedCapture cap;
  void SetUp() override { boot.attach(f); }
};

}  // namespace

// A 1000-byte image goes over RDM in six acknowledged packets and arrives byte for byte.
TEST_F(FwTransfer, RdmImage) {
  Bytes img = image(1000);
  ASSERT_TRUE(f.proto().send_rdm_fw_image(kTarget, img));
  EXPECT_EQ(boot.info_size, 1000u);
  f.proto().send_rdm_fw_data(kTarget, img, progress.fn());
  EXPECT_EQ(boot.addresses, (std::vector<uint32_t>{0x2000, 0x20C0, 0x2180, 0x2240, 0x2300, 0x23C0}));
  EXPECT_EQ(boot.packets[0x23C0].size(), 40u);
  EXPECT_EQ(boot.assembled(), img);
  expect_shares(progress.shares, {0, 0.192, 0.384, 0.576, 0.768, 0.96, 1});
  EXPECT_EQ(progress.uids.front(), "7a7000000101");
  EXPECT_TRUE(cap.contains("Firmware info sent successfully."));
  EXPECT_TRUE(cap.contains("Sending firmware data ... "));
  EXPECT_TRUE(cap.contains("Finished sending 1000 bytes"));
  // One short pause after the fourth acknowledged packet.
  EXPECT_EQ(vc.now().time_since_epoch(), seconds(0.003));
  EXPECT_TRUE(f.replies.empty());
}

// The date text of the information packet: RFC 2822 in UTC, zero-padded to 32 bytes.
TEST_F(FwTransfer, DateText) {
  using namespace std::chrono;
  auto t = sys_days{year{2025} / June / 3} + hours{14} + minutes{5} + std::chrono::seconds{9};
  EXPECT_EQ(FwImageTransfer::date_text(t), "Tue, 03 Jun 2025 14:05:09 -0000");
  Bytes b = FwImageTransfer::date_bytes(FwImageTransfer::date_text(t));
  ASSERT_EQ(b.size(), 32u);
  EXPECT_EQ(b[30], '0');
  EXPECT_EQ(b[31], 0);
  EXPECT_EQ(FwImageTransfer::date_bytes(std::string(40, 'a')), Bytes(32, 'a'));

  f.proto().fw_transfer().set_now_for_test([t] { return t; });
  ASSERT_TRUE(f.proto().send_rdm_fw_image(kTarget, image(10)));
  EXPECT_EQ(boot.date, b);
  EXPECT_TRUE(cap.contains("Flash Datetime is: Tue, 03 Jun 2025 14:05:09 -0000"));
}

// A lost acknowledgement is retried; the packet is sent again to the same address.
TEST_F(FwTransfer, RdmRetryAfterLostAnswer) {
  boot.lose = {{2, 2}};  // third packet: two answers lost, third try gets through
  Bytes img = image(1000);
  f.proto().send_rdm_fw_data(kTarget, img, progress.fn());
  EXPECT_EQ(boot.assembled(), img);
  EXPECT_TRUE(cap.contains("Retry sending firmware data for address: [0, 0, 33, 128] ..."));
  EXPECT_TRUE(f.replies.empty());
}

// A packet that is never acknowledged ends the transfer there; progress still ends at 1.
TEST_F(FwTransfer, RdmPacketNeverAcknowledged) {
  boot.lose = {{2, 100}};
  Bytes img = image(1000);
  f.proto().send_rdm_fw_data(kTarget, img, progress.fn(), 3);
  EXPECT_EQ(boot.addresses, (std::vector<uint32_t>{0x2000, 0x20C0}));
  expect_shares(progress.shares, {0, 0.192, 0.384, 1});
  EXPECT_TRUE(cap.contains("[122, 112, 0, 0, 1, 1]: Failed to send firmware data. Terminating..."));
  EXPECT_FALSE(cap.contains("Finished sending"));
  EXPECT_EQ(f.frames(Kind::RDM).size(), 5u) << "two packets, then three tries of the third";
}

// An information packet that is never acknowledged gives false after max_retries tries.
TEST_F(FwTransfer, RdmInfoRefused) {
  boot.nack_info = true;
  EXPECT_FALSE(f.proto().send_rdm_fw_image(kTarget, image(100), 3));
  EXPECT_EQ(f.frames(Kind::RDM).size(), 3u);
  EXPECT_TRUE(cap.contains("Retry setting firmware datetime info."));
  EXPECT_TRUE(cap.contains("Failed to send firmware info."));
}

// An empty image sends no packet, yet the progress callback hears 1.
TEST_F(FwTransfer, EmptyImage) {
  f.proto().send_rdm_fw_data(kTarget, {}, progress.fn());
  f.proto().send_dmx_fw_data(kTarget, {}, progress.fn());
  EXPECT_TRUE(f.frames(Kind::RDM).empty());
  EXPECT_TRUE(f.frames(Kind::DMX).empty());
  expect_shares(progress.shares, {1, 1});
}

// The same image goes over DMX in three CRC-protected, paced frames, then a stop request.
TEST_F(FwTransfer, DmxImage) {
  Bytes img = image(1000);
  auto t0 = vc.now();
  EXPECT_TRUE(f.proto().send_dmx_fw_image(kTarget, img).ok());
  f.proto().send_dmx_fw_data(kTarget, img, progress.fn());
  EXPECT_EQ(boot.bad_crc, 0);
  EXPECT_EQ(boot.info_size, 1000u);
  EXPECT_EQ(boot.addresses, (std::vector<uint32_t>{0x2000, 0x21F1, 0x23E2}));
  EXPECT_EQ(boot.packets[0x2000].size(), 497u);
  EXPECT_EQ(boot.packets[0x23E2].size(), 6u);
  EXPECT_EQ(boot.assembled(), img);
  expect_shares(progress.shares, {0, 0.497, 0.994, 1});
  ASSERT_FALSE(f.sent.empty());
  EXPECT_EQ(f.sent.back().kind, Kind::STOP);
  EXPECT_EQ(f.frames(Kind::DMX).size(), 4u);
  for (const auto& s : f.sent) EXPECT_FALSE(s.kind == Kind::DMX && s.flag) << "bytes logged only in manual mode";
  // Every frame, the information frame included, is followed by the pause.
  EXPECT_EQ(f.boot_frame_delays, std::vector<double>(4, 0.8));
  EXPECT_EQ(vc.now() - t0, seconds(3.2));
}

// The maker's broadcast UID addresses every fixture in its boot loader at once.
TEST_F(FwTransfer, DmxImageToEveryFixture) {
  FakeBootLoader other;
  other.uid = maker_uid(0x202);
  auto first = f.responder;
  f.responder = [&](Kind k, const Bytes& b) {
    first(k, b);
    if (k == Kind::DMX) other.on_dmx(b);
  };
  Bytes img = image(1200);
  f.proto().send_dmx_fw_image(RdmDmxNetworkBase::_BROADCAST_UID(), img);
  f.proto().send_dmx_fw_data(RdmDmxNetworkBase::_BROADCAST_UID(), img);
  EXPECT_EQ(boot.assembled(), img);
  EXPECT_EQ(other.assembled(), img);
  Bytes first_frame = f.frames(Kind::DMX).at(0);
  EXPECT_EQ(Bytes(first_frame.begin() + 1, first_frame.begin() + 7), (Bytes{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The DMX information frame's 16-bit length describes images up to 65,535
// bytes; a larger image is refused with an error and no frame goes out,
// rather than announced with a size cut to 16 bits.
TEST_F(FwTransfer, DmxInfoLengthOfLargeImage) {
  EXPECT_TRUE(f.proto().send_dmx_fw_image(kTarget, Bytes(0xFFFF, 1)).ok());
  EXPECT_EQ(boot.info_size, 0xFFFFu);
  auto frames = f.frames(Kind::DMX).size();
  for (std::size_t size : {0x10000, 70000}) {
    EXPECT_FALSE(f.proto().send_dmx_fw_image(kTarget, Bytes(size, 1)).ok()) << size;
    EXPECT_EQ(f.frames(Kind::DMX).size(), frames) << size;
    EXPECT_TRUE(cap.contains(fmt::format("Firmware image of {} bytes is too large for an update over DMX frames", size)));
  }
  EXPECT_EQ(boot.info_size, 0xFFFFu);
}

// Data that cannot fit one frame is reported and not sent.
TEST_F(FwTransfer, OversizedDmxFrame) {
  auto r = f.proto().sendAppData(kTarget, 0x2000, 498, Bytes(498, 1));
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(f.frames(Kind::DMX).empty());
  EXPECT_TRUE(cap.contains("Error sending data: "));
}

namespace {
// Real time: the gate is polled every 0.1 s by the sending worker.
class FwTransferManual : public ::testing::Test {};
}  // namespace

// In manual mode each DMX firmware frame waits for one release of the send gate, and its bytes are logged.
TEST_F(FwTransferManual, EachFrameWaitsForTheGate) {
  FakeInterface f;
  f.min_dmx_send_delay = 0;
  auto& p = f.proto();
  p.set_fw_send_data_delay_sec(0);
  p.set_debug_mode(true);
  p.set_lock_send_cmd(true);
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    p.send_dmx_fw_data(kTarget, image(1000));
    finished = true;
  });
  auto frames_now = [&] {
    // Read only while the worker waits at the gate.
    return f.frames(Kind::DMX).size();
  };
  for (std::size_t expected = 0; expected < 3; ++expected) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(frames_now(), expected);
    ASSERT_TRUE(p.lock_send_cmd());
    p.set_lock_send_cmd(false);
  }
  for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  worker.join();
  EXPECT_EQ(f.frames(Kind::DMX).size(), 3u);
  for (const auto& s : f.sent) {
    if (s.kind == Kind::DMX) {
      EXPECT_TRUE(s.flag) << "frame bytes logged in manual mode";
    }
  }
}
