// What the simulated widget received as DMX, and the side channel on which
// ombrix-sim tells it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "sim/lib/dmx_monitor.hpp"
#include "sim/lib/enttec_widget_sim.hpp"
#include "sim/lib/widget_framer.hpp"
#include "sim_test_support.hpp"
#include "tests/sim/child_process.hpp"
#include "tests/support/dmx_monitor_client.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;

namespace {

Bytes sc_then(std::uint8_t sc, Bytes slots) {
  slots.insert(slots.begin(), sc);
  return slots;
}

}  // namespace

// Every DMX frame the host sends is kept once, in order, with its start code
// and length; the widget's repetitions on the line and RDM requests are not
// frames the host sent.
TEST(DmxMonitor, KeepsHostFramesNotRepetitions) {
  SimLine line(default_line_config(2));
  EnttecWidgetSim widget(line, WidgetKind::Mk2, 0x0410, 1);
  DmxMonitor monitor(at(0));
  widget.on_host_dmx = [&](const Bytes& f, TimePoint t) { monitor.record(0, f, t); };

  widget.feed(build_widget_message(LABEL_OUTPUT_ONLY_SEND_DMX, sc_then(0, Bytes(512, 7))), at(0.0));
  // One second of the widget repeating the frame at its rate.
  for (int ms = 1; ms <= 1000; ms += 5) widget.poll(at(ms / 1000.0));
  EXPECT_GT(widget.dmx_frames_sent(), 30u);
  widget.feed(build_widget_message(LABEL_OUTPUT_ONLY_SEND_DMX, sc_then(0, Bytes(24, 128))), at(1.5));
  widget.feed(build_widget_message(LABEL_RDM_SEND_DMX, sc_then(0x91, {1, 2, 3})), at(2.0));
  widget.feed(build_widget_message(LABEL_RDM_SEND_DMX, request(line.fixtures()[0]->uid(), 0x20, 0x0060)), at(2.5));

  auto frames = monitor.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].frame, sc_then(0, Bytes(512, 7)));
  EXPECT_EQ(frames[1].frame, sc_then(0, Bytes(24, 128)));
  EXPECT_EQ(frames[2].frame, sc_then(0x91, {1, 2, 3}));
  EXPECT_DOUBLE_EQ(frames[1].t_s, 1.5);
  EXPECT_EQ(frames[2].seq, 3u);
  EXPECT_EQ(monitor.count(), 3u);
  EXPECT_EQ(monitor.last()->frame, frames[2].frame);
  EXPECT_FALSE(monitor.last(1).has_value());
}

// The text requests of the side channel: last, frames after a number, count, clear.
TEST(DmxMonitor, Requests) {
  DmxMonitor monitor(at(0));
  monitor.record(0, sc_then(0, {0x10, 0xff}), at(0.25));
  monitor.record(0, sc_then(0, {0x20}), at(0.5));
  monitor.record(3, sc_then(0x91, {}), at(0.75));

  EXPECT_EQ(monitor.answer("last"), "frame 0 2 0.500000 00 1 20\nend\n");
  EXPECT_EQ(monitor.answer("frames 0 1"), "frame 0 2 0.500000 00 1 20\nend\n");
  EXPECT_EQ(monitor.answer("frames"), "frame 0 1 0.250000 00 2 10ff\nframe 0 2 0.500000 00 1 20\nend\n");
  EXPECT_EQ(monitor.answer("last 3"), "frame 3 1 0.750000 91 0 \nend\n");
  EXPECT_EQ(monitor.answer("count 3"), "count 3 1\nend\n");
  EXPECT_EQ(monitor.answer("last 9"), "end\n");
  EXPECT_EQ(monitor.answer("bogus"), "error unknown request 'bogus'\nend\n");
  EXPECT_EQ(monitor.answer("clear"), "end\n");
  EXPECT_EQ(monitor.answer("count"), "count 0 0\nend\n");
}

// ombrix-sim --monitor answers on its socket about the frames that came over
// its pty in the widget's own protocol.
TEST(DmxMonitor, SideChannelOfTheSimulator) {
  auto dir = std::filesystem::temp_directory_path() / ("dmx_monitor_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto socket_path = dir / "monitor.sock";
  ChildProcess sim;
  ASSERT_TRUE(sim.start({std::string(OMBRIX_BINARY_DIR) + "/ombrix-sim", "--fixtures", "1", "--monitor",
                         socket_path.string()}));
  std::string port = sim.read_line(std::chrono::seconds(10));
  ASSERT_FALSE(port.empty());

  int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  Bytes slots(512, 0);
  slots[0] = 255;
  slots[511] = 1;
  auto msg = build_widget_message(LABEL_OUTPUT_ONLY_SEND_DMX, sc_then(0, slots));
  ASSERT_EQ(::write(fd, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));

  ombrix::test::DmxMonitorClient client(socket_path);
  ASSERT_TRUE(client.wait_for_count(1));
  auto last = client.last();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->start_code, 0);
  EXPECT_EQ(last->slots, slots);
  EXPECT_EQ(client.frames().size(), 1u);
  EXPECT_TRUE(client.clear());
  EXPECT_EQ(client.count(), 0u);
  ::close(fd);
  sim.stop();
  std::filesystem::remove_all(dir);
}
