#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "platform/serial_port.hpp"
#include "pty_pair.hpp"

using namespace ombrix;
using platform::NativeSerialPort;
using platform::SerialError;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

namespace {

double port_since(steady_clock::time_point t0) {
  return std::chrono::duration<double>(steady_clock::now() - t0).count();
}

class SerialPortTest : public ::testing::Test {
 protected:
  void open(double timeout = 0.2, int baud = 250000, int stop_bits = 2) {
    port.open(pty.slave_path(), baud, stop_bits, timeout);
  }
  test::PtyPair pty;
  NativeSerialPort port;
};

}  // namespace

// Opening sets 8 data bits, no parity, the stop bits asked for and a raw line;
// a pty that ignores the DMX baud rate does not stop the port from opening.
TEST_F(SerialPortTest, OpenConfiguresLine) {
  for (int stop_bits : {2, 1}) {
    log::ScopedCapture cap;
    open(0.1, 250000, stop_bits);
    ASSERT_TRUE(port.is_open());
    termios t = pty.slave_termios();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, stop_bits == 2);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    port.close();
    EXPECT_FALSE(port.is_open());
  }
}

// Ports that do not exist, are not terminals or have bad settings fail with
// a SerialError naming the port.
TEST(SerialPortOpen, Failures) {
  NativeSerialPort port;
  try {
    port.open("/dev/ombrix-no-such-port", 57600, 1, 0.1);
    FAIL() << "opened a missing port";
  } catch (const SerialError& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/ombrix-no-such-port"), std::string::npos);
  }
  EXPECT_THROW(port.open("/dev/null", 57600, 1, 0.1), SerialError);
  EXPECT_THROW(port.open("", 57600, 1, 0.1), SerialError);
  test::PtyPair pty;
  EXPECT_THROW(port.open(pty.slave_path(), 57600, 3, 0.1), SerialError);
  EXPECT_FALSE(port.is_open());
  EXPECT_THROW(port.read(1), SerialError);
  EXPECT_THROW(port.write(Bytes{1}), SerialError);
}

// A read returns as soon as the count is complete, leaving the rest waiting;
// a short read waits out the time-out and returns what came.
TEST_F(SerialPortTest, ReadCountAndTimeout) {
  open(0.2);
  pty.send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Bytes first = port.read(4);
  EXPECT_EQ(first, (Bytes{1, 2, 3, 4}));
  pty.wait_delivered(6);
  EXPECT_EQ(port.in_waiting(), 6u);

  auto t0 = steady_clock::now();
  Bytes rest = port.read(50);
  EXPECT_EQ(rest, (Bytes{5, 6, 7, 8, 9, 10}));
  EXPECT_GE(port_since(t0), 0.19);

  t0 = steady_clock::now();
  EXPECT_TRUE(port.read(1).empty());
  EXPECT_GE(port_since(t0), 0.19);
}

// Bytes arriving in pieces during the time-out are joined into one read.
TEST_F(SerialPortTest, ReadCollectsPiecesWithinTimeout) {
  open(2.0);
  std::thread device([&] {
    for (std::uint8_t i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      pty.send({i, static_cast<std::uint8_t>(i + 100)});
    }
  });
  Bytes got = port.read(8);
  device.join();
  EXPECT_EQ(got, (Bytes{0, 100, 1, 101, 2, 102, 3, 103}));
}

// A zero time-out reads only what is already there.
TEST_F(SerialPortTest, ZeroTimeoutDoesNotWait) {
  open(0.0);
  EXPECT_TRUE(port.read(5).empty());
  pty.send({7, 8});
  pty.wait_delivered(2);
  EXPECT_EQ(port.read(5), (Bytes{7, 8}));
}

// read_until stops after the terminator and leaves the next message waiting.
TEST_F(SerialPortTest, ReadUntilStopsAtTerminator) {
  open(0.2);
  pty.send({0x7E, 0x01, 0xE7, 0x7E, 0x02, 0xE7});
  EXPECT_EQ(port.read_until(0xE7, 100), (Bytes{0x7E, 0x01, 0xE7}));
  EXPECT_EQ(port.in_waiting(), 3u) << "bytes read ahead still count as waiting";
  EXPECT_EQ(port.read_until(0xE7, 2), (Bytes{0x7E, 0x02}));
  EXPECT_EQ(port.read_until(0xE7, 100), (Bytes{0xE7}));
  auto t0 = steady_clock::now();
  EXPECT_TRUE(port.read_until(0xE7, 100).empty());
  EXPECT_GE(port_since(t0), 0.19);
}

// Discarding input also drops what the port has already read ahead.
TEST_F(SerialPortTest, DiscardDropsReadAhead) {
  open(0.2);
  pty.send({0x7E, 0x01, 0xE7, 0x7E, 0x02, 0xE7});
  EXPECT_EQ(port.read(1), (Bytes{0x7E}));
  port.reset_input_buffer();
  EXPECT_EQ(port.in_waiting(), 0u);
  pty.send({0x7E, 0x03, 0xE7});
  EXPECT_EQ(port.read_until(0xE7, 100), (Bytes{0x7E, 0x03, 0xE7}));
}

// Writes reach the device whole; discarding input drops unread bytes; the
// break condition can be set and released.
TEST_F(SerialPortTest, WriteDiscardAndBreak) {
  open(0.1);
  Bytes frame(513);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  port.write(frame);
  EXPECT_EQ(pty.receive(frame.size()), frame);

  pty.send({1, 2, 3});
  pty.wait_delivered(3);
  port.reset_input_buffer();
  EXPECT_EQ(port.in_waiting(), 0u);
  EXPECT_TRUE(port.read(3).empty());

  EXPECT_NO_THROW(port.set_break(true));
  EXPECT_NO_THROW(port.set_break(false));
  EXPECT_NO_THROW(port.reset_output_buffer());
}

// A forced stop unwinds a worker blocked in a long read.
TEST_F(SerialPortTest, ForcedStopUnwindsBlockedRead) {
  open(60.0);
  auto state = std::make_shared<StopState>();
  std::atomic<bool> unwound{false}, returned{false};
  std::thread worker([&] {
    StopScope scope(state);
    try {
      port.read(10);
      returned = true;
    } catch (const ForcedStop&) {
      unwound = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state->request_forced_stop();
  worker.join();
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(returned);
}

// When the device goes away a read fails with a SerialError carrying what had
// arrived, and later operations fail too rather than hang.
TEST_F(SerialPortTest, DeviceGoneFailsRead) {
  open(1.0);
  pty.send({9, 8, 7});
  pty.wait_delivered(3);
  pty.release_hold();
  pty.close_master();
  try {
    port.read(10);
    FAIL() << "read after hang-up did not fail";
  } catch (const SerialError& e) {
    // Whether the kernel hands over buffered bytes before the hang-up is its
    // choice; whatever it handed over must be kept.
    for (std::size_t i = 0; i < e.received().size(); ++i) EXPECT_EQ(e.received()[i], 9 - i);
  }
  EXPECT_THROW(port.write(Bytes{1, 2}), SerialError);
}
