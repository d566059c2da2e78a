#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "sim/lib/enttec_widget_sim.hpp"
#include "sim/lib/pty_server.hpp"
#include "sim_test_support.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;
using P = PidLoader;

namespace {

std::vector<WidgetMessage> parse_all(const Bytes& b) {
  WidgetFramer f;
  return f.feed(b);
}

struct Bench {
  explicit Bench(WidgetKind kind, std::uint16_t fw, int fixtures = 2, FaultSettings faults = {})
      : line([&] {
          auto c = default_line_config(fixtures);
          c.faults = faults;
          return c;
        }()),
        widget(line, kind, fw, 0x12345678) {}
  std::vector<WidgetMessage> send(std::uint8_t label, const Bytes& data = {}, double t = 0) {
    return parse_all(widget.feed(build_widget_message(label, data), at(t)));
  }
  SimLine line;
  EnttecWidgetSim widget;
};

std::vector<std::uint8_t> labels(const std::vector<WidgetMessage>& ms) {
  std::vector<std::uint8_t> l;
  for (const auto& m : ms) l.push_back(m.label);
  return l;
}

}  // namespace

// Parameters, serial number and hardware version answer as the widget API describes; labels 77 and 78 stay silent.
TEST(EnttecWidgetSim, IdentityMessages) {
  Bench pro(WidgetKind::Pro, 0x0204);
  auto params = pro.send(LABEL_GET_WIDGET_PARAMETERS, {0, 0});
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].data, (Bytes{0x04, 0x02, 9, 1, 40}));
  auto serial = pro.send(LABEL_GET_WIDGET_SERIAL_NUMBER);
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0].data, (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_TRUE(pro.send(77).empty());
  EXPECT_TRUE(pro.send(78).empty());
  EXPECT_TRUE(pro.send(LABEL_HARDWARE_VERSION).empty());
  // A set has no reply and changes what the next get reports.
  EXPECT_TRUE(pro.send(LABEL_SET_WIDGET_PARAMETERS, {0, 0, 10, 2, 30}).empty());
  EXPECT_EQ(pro.send(LABEL_GET_WIDGET_PARAMETERS, {0, 0})[0].data, (Bytes{0x04, 0x02, 10, 2, 30}));

  Bench mk2(WidgetKind::Mk2, 0x0410);
  auto hw = mk2.send(LABEL_HARDWARE_VERSION);
  ASSERT_EQ(hw.size(), 1u);
  EXPECT_EQ(hw[0].data, Bytes{2});
}

// A discovery request gets the answer as label 5 and then the time-out message, except on Mk2 firmware 4.15 and
// later; a discovery request nobody answers gets the time-out message on every firmware.
TEST(EnttecWidgetSim, DiscoveryAnswerAndTimeoutMessages) {
  for (auto [kind, fw, quiet] : {std::tuple{WidgetKind::Pro, 0x0204, false}, std::tuple{WidgetKind::Mk2, 0x040E, false},
                                 std::tuple{WidgetKind::Mk2, 0x040F, true}}) {
    Bench b(kind, static_cast<std::uint16_t>(fw), 1);
    auto uid = b.line.fixtures()[0]->uid();
    auto found = b.send(LABEL_DISCOVERY_REQUEST, dub(mfr_low(), mfr_high()));
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found[0].label, LABEL_RECEIVED_DMX);
    EXPECT_EQ(found[0].data[0], 0);  // status
    EXPECT_EQ(decode_dub_response(std::span(found[0].data).subspan(1)), uid);
    EXPECT_EQ(found.size(), quiet ? 1u : 2u);
    auto none = b.send(LABEL_DISCOVERY_REQUEST, dub(uid_to_u64(uid) + 1, mfr_high()));
    EXPECT_EQ(labels(none), std::vector<std::uint8_t>{LABEL_RDM_TIMEOUT});
  }
}

// A GET gets its answer as label 5 with no time-out message; a request nobody answers gets only the time-out message.
TEST(EnttecWidgetSim, RdmRequestAnswers) {
  Bench b(WidgetKind::Mk2, 0x0410);
  auto uid = b.line.fixtures()[1]->uid();
  auto got = b.send(LABEL_RDM_SEND_DMX, request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO, {}, 77));
  ASSERT_EQ(labels(got), std::vector<std::uint8_t>{LABEL_RECEIVED_DMX});
  auto f = parse_rdm(std::span(got[0].data).subspan(1));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->tn, 77);
  EXPECT_EQ(f->src, uid);
  auto missing = b.send(LABEL_RDM_SEND_DMX, request(uid_from_u64(mfr_low() | 0xDEAD), P::E120_GET_COMMAND,
                                                    P::E120_DEVICE_INFO));
  EXPECT_EQ(labels(missing), std::vector<std::uint8_t>{LABEL_RDM_TIMEOUT});
}

// Garbled answers are followed by the time-out message; slow answers arrive only after their delay.
TEST(EnttecWidgetSim, FaultyAnswers) {
  FaultSettings garble;
  garble.garble_rate = 1;
  Bench g(WidgetKind::Pro, 0x0204, 1, garble);
  auto uid = g.line.fixtures()[0]->uid();
  auto got = g.send(LABEL_RDM_SEND_DMX, request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO));
  ASSERT_EQ(labels(got), (std::vector<std::uint8_t>{LABEL_RECEIVED_DMX, LABEL_RDM_TIMEOUT}));
  EXPECT_FALSE(parse_rdm(std::span(got[0].data).subspan(1)));

  FaultSettings slow;
  slow.slow_rate = 1;
  slow.slow_delay_s = 0.2;
  Bench s(WidgetKind::Pro, 0x0204, 1, slow);
  EXPECT_TRUE(s.send(LABEL_RDM_SEND_DMX, request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO)).empty());
  EXPECT_TRUE(s.widget.poll(at(0.1)).empty());
  EXPECT_EQ(labels(parse_all(s.widget.poll(at(0.25)))), std::vector<std::uint8_t>{LABEL_RECEIVED_DMX});

  FaultSettings drop;
  drop.drop_rate = 1;
  Bench d(WidgetKind::Pro, 0x0204, 1, drop);
  EXPECT_EQ(labels(d.send(LABEL_RDM_SEND_DMX, request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO))),
            std::vector<std::uint8_t>{LABEL_RDM_TIMEOUT});
}

// DMX output repeats at the widget's rate until one of the two DMX-stop messages arrives.
TEST(EnttecWidgetSim, DmxOutputAndStop) {
  Bench b(WidgetKind::Mk2, 0x0410, 1);
  Bytes frame(513, 0);
  frame[1] = 200;
  EXPECT_TRUE(b.send(LABEL_OUTPUT_ONLY_SEND_DMX, frame).empty());
  b.widget.poll(at(1.0));
  auto* fx = b.line.fixtures()[0].get();
  EXPECT_NEAR(fx->counters().dmx_pkts, 41, 1);  // 40 frames/s plus the first
  EXPECT_EQ(fx->dmx_levels()[0], 200);
  EXPECT_EQ(labels(b.send(LABEL_RDM_SEND_DMX, {0x08, 0x01}, 1.0)), std::vector<std::uint8_t>{LABEL_RDM_TIMEOUT});
  auto before = fx->counters().dmx_pkts;
  b.widget.poll(at(3.0));
  EXPECT_EQ(fx->counters().dmx_pkts, before);
  EXPECT_FALSE(b.widget.dmx_output_active());
  b.send(LABEL_OUTPUT_ONLY_SEND_DMX, frame, 3.0);
  EXPECT_TRUE(b.widget.dmx_output_active());
  b.send(LABEL_RDM_SEND_DMX, {0x08, 0x00}, 3.0);
  EXPECT_FALSE(b.widget.dmx_output_active());
}

// A USB Pro with DMX-only firmware takes a 6144-byte image in 64-byte pages, answering TRUE, and then runs the RDM firmware.
TEST(EnttecWidgetSim, FirmwareReprogramming) {
  Bench b(WidgetKind::Pro, 0x012C);
  EXPECT_EQ(b.send(LABEL_GET_WIDGET_PARAMETERS, {0, 0})[0].data[1], 1);
  // A page outside the reprogramming mode fails.
  EXPECT_EQ(b.send(LABEL_PROGRAM_FLASH_PAGE, Bytes(64, 1))[0].data, (Bytes{'F', 'A', 'L', 'S'}));
  EXPECT_TRUE(b.send(LABEL_REPROGRAM_FIRMWARE).empty());
  EXPECT_EQ(b.send(LABEL_PROGRAM_FLASH_PAGE, Bytes(65, 1))[0].data, (Bytes{'F', 'A', 'L', 'S'}));
  Bytes image(6144);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 251);
  for (std::size_t off = 0; off < image.size(); off += 64) {
    auto r = b.widget.feed(build_widget_message(LABEL_PROGRAM_FLASH_PAGE, Bytes(image.begin() + off, image.begin() + off + 64)),
                           at(0));
    ASSERT_EQ(hex_bytes(r), "7E 02 04 00 54 52 55 45 E7") << off;
  }
  EXPECT_FALSE(b.widget.reprogramming());
  EXPECT_EQ(b.widget.flashed_image(), image);
  EXPECT_EQ(b.send(LABEL_GET_WIDGET_PARAMETERS, {0, 0})[0].data, (Bytes{0x04, 0x02, 9, 1, 40}));
}

// The pty server answers a host on the slave side, and an unplug closes the port while the symlink follows the new one.
TEST(PtyServer, ServesAndReplugs) {
  auto cfg = default_line_config(2);
  cfg.faults.unplug_for_s = 0.2;
  PtyServer server(cfg);
  auto link = std::filesystem::temp_directory_path() / ("ombrix-sim-test-" + std::to_string(getpid()));
  ASSERT_TRUE(server.open(link)) << server.error();
  std::string first = server.port();
  EXPECT_EQ(std::filesystem::read_symlink(link), first);
  std::thread t([&] { server.run(); });
  auto ask_serial = [&](const std::filesystem::path& port) {
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return Bytes{};
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    auto m = build_widget_message(LABEL_GET_WIDGET_SERIAL_NUMBER);
    EXPECT_EQ(::write(fd, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    Bytes got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < 9 && ::poll(&p, 1, 2000) > 0) {
      std::uint8_t buf[64];
      auto n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    ::close(fd);
    return got;
  };
  EXPECT_EQ(hex_bytes(ask_serial(link)), "7E 0A 04 00 56 34 12 00 E7");
  std::string changed;
  std::mutex m;
  server.on_port_changed = [&](const std::string& p) {
    std::lock_guard<std::mutex> lk(m);
    changed = p;
  };
  server.request_replug();
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard<std::mutex> lk(m);
      if (!changed.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> lk(m);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(std::filesystem::read_symlink(link), changed);
  }
  EXPECT_EQ(hex_bytes(ask_serial(link)), "7E 0A 04 00 56 34 12 00 E7");
  server.stop();
  t.join();
}
