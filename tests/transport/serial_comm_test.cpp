#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"
#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/communication_protocols/usb_serial_comm.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "pty_pair.hpp"

using namespace ombrix;
using std::chrono::steady_clock;

namespace {

double since(steady_clock::time_point t0) {
  return std::chrono::duration<double>(steady_clock::now() - t0).count();
}

// The real port, with every call the transport makes written down.
class RecordingPort final : public platform::SerialPort {
 public:
  explicit RecordingPort(std::vector<std::string>& calls) : calls_(calls) {}
  void open(const std::string& name, int baud, int stop_bits, double timeout) override {
    calls_.push_back("open " + std::to_string(baud) + " " + std::to_string(stop_bits) + " " + fmt::format("{}", timeout));
    real_.open(name, baud, stop_bits, timeout);
  }
  void close() override {
    calls_.push_back("close");
    real_.close();
  }
  bool is_open() const override { return real_.is_open(); }
  const std::string& name() const override { return real_.name(); }
  void set_timeout(double t) override {
    calls_.push_back(fmt::format("timeout {}", t));
    real_.set_timeout(t);
  }
  double timeout() const override { return real_.timeout(); }
  std::vector<std::uint8_t> read(std::size_t n) override { return real_.read(n); }
  std::vector<std::uint8_t> read_until(std::uint8_t t, std::size_t n) override { return real_.read_until(t, n); }
  std::size_t in_waiting() override { return real_.in_waiting(); }
  void write(std::span<const std::uint8_t> d) override {
    calls_.push_back("write " + std::to_string(d.size()));
    real_.write(d);
  }
  void reset_input_buffer() override {
    calls_.push_back("reset_input");
    real_.reset_input_buffer();
  }
  void reset_output_buffer() override {
    calls_.push_back("reset_output");
    real_.reset_output_buffer();
  }
  void set_break(bool on) override {
    calls_.push_back(on ? "break on" : "break off");
    real_.set_break(on);
  }

 private:
  std::vector<std::string>& calls_;
  platform::NativeSerialPort real_;
};

}  // namespace

// A transport that was never captured opens its port on the first send, and
// the device receives the bytes.
TEST(SerialCommBaseTest, TransmitOpensReleasedPort) {
  test::PtyPair pty;
  SerialCommBase comm(pty.slave_path(), 57600, 0.03, 1);
  EXPECT_FALSE(comm.is_connected());
  EXPECT_TRUE(comm.transmit(Bytes{0x01, 0x02, 0x03}));
  EXPECT_TRUE(comm.is_connected());
  EXPECT_EQ(pty.receive(3), (Bytes{1, 2, 3}));
}

// Without a port every send fails, and the log says why, naming the (absent) port.
TEST(SerialCommBaseTest, TransmitWithoutPortFails) {
  log::ScopedCapture cap;
  SerialCommBase comm("", 57600, 0.03, 1);
  EXPECT_FALSE(comm.transmit(Bytes{1}));
  EXPECT_TRUE(cap.contains("Failed to open "));
  EXPECT_TRUE(cap.contains("Couldn't establish connection. Failed to transmit data through "));
  EXPECT_FALSE(comm.is_connected());
}

// Capture opens twice, waits and drains what the device sent before, so the
// next answer is not mixed with stale bytes.
TEST(SerialCommBaseTest, CaptureDrainsStaleInput) {
  test::PtyPair pty;
  std::vector<std::string> calls;
  SerialCommBase comm(pty.slave_path(), 250000, 0.05, 2, [&] { return std::make_unique<RecordingPort>(calls); });
  pty.send({0xAA, 0xBB, 0xCC});
  log::ScopedCapture cap;
  ASSERT_TRUE(comm.capture());
  EXPECT_TRUE(cap.contains("Captured " + pty.slave_path() + " successfully"));
  EXPECT_EQ(calls, (std::vector<std::string>{"open 250000 2 0.05", "close", "open 250000 2 0.05"}));
  EXPECT_EQ(comm.recv(), Bytes{});
}

// A missing port makes capture fail with the logged reason and leaves the transport released.
TEST(SerialCommBaseTest, CaptureMissingPortFails) {
  log::ScopedCapture cap;
  SerialCommBase comm("/dev/ombrix-missing", 57600, 0.03, 1);
  EXPECT_FALSE(comm.capture());
  EXPECT_TRUE(cap.contains("Failed to open /dev/ombrix-missing"));
  EXPECT_FALSE(comm.is_connected());
  EXPECT_EQ(comm.recv(), std::nullopt);
  EXPECT_TRUE(cap.contains("Serial port not connected"));
}

// recv() gathers a stream until the line goes quiet, then discards the rest;
// recv(n) takes at most n; nothing within the time-out gives empty.
TEST(SerialCommBaseTest, ReceiveStreamCountAndTimeout) {
  test::PtyPair pty;
  SerialCommBase comm(pty.slave_path(), 57600, 0.2, 1);
  ASSERT_TRUE(comm.capture());

  pty.send({1, 2, 3, 4, 5});
  EXPECT_EQ(comm.recv(), (Bytes{1, 2, 3, 4, 5}));

  pty.send({1, 2, 3, 4, 5});
  pty.wait_delivered(5);
  EXPECT_EQ(comm.recv(2), (Bytes{1, 2}));
  // The answer's tail was discarded after the read.
  auto t0 = steady_clock::now();
  EXPECT_EQ(comm.recv(), Bytes{});
  EXPECT_GE(since(t0), 0.19);

  pty.send({9});
  t0 = steady_clock::now();
  EXPECT_EQ(comm.recv(4), Bytes{9});
  EXPECT_GE(since(t0), 0.19);
}

// A slower stream is still read whole when the interface widens the pause between reads.
TEST(SerialCommBaseTest, ReceiveStreamWithWiderDelay) {
  test::PtyPair pty;
  SerialCommBase comm(pty.slave_path(), 57600, 0.5, 1);
  comm.READ_DATA_STREAM_DELAY = 0.05;
  ASSERT_TRUE(comm.capture());
  std::thread device([&] {
    for (std::uint8_t i = 0; i < 5; ++i) {
      pty.send({i});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto got = comm.recv();
  device.join();
  EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4}));
}

// A new time-out reopens the port, which stays open and uses it.
TEST(SerialCommBaseTest, UpdateTimeoutReopens) {
  test::PtyPair pty;
  std::vector<std::string> calls;
  SerialCommBase comm(pty.slave_path(), 57600, 0.03, 1, [&] { return std::make_unique<RecordingPort>(calls); });
  ASSERT_TRUE(comm.capture());
  calls.clear();
  comm.update_timeout(0.5);
  EXPECT_TRUE(comm.is_connected());
  EXPECT_EQ(comm.timeout(), 0.5);
  EXPECT_EQ(calls, (std::vector<std::string>{"timeout 0.5", "close", "open 57600 1 0.5", "close", "open 57600 1 0.5"}));
  auto t0 = steady_clock::now();
  EXPECT_EQ(comm.recv(), Bytes{});
  EXPECT_GE(since(t0), 0.49);
}

// Before each send the buffers are discarded; the plain transport sends no break.
TEST(SerialCommBaseTest, TransmitDiscardsBuffersFirst) {
  test::PtyPair pty;
  std::vector<std::string> calls;
  SerialCommBase comm(pty.slave_path(), 57600, 0.03, 1, [&] { return std::make_unique<RecordingPort>(calls); });
  ASSERT_TRUE(comm.capture());
  calls.clear();
  ASSERT_TRUE(comm.transmit(Bytes{1, 2}));
  EXPECT_EQ(calls, (std::vector<std::string>{"reset_input", "reset_output", "write 2"}));
}

// The USB adapters' transport starts every frame with a break, set and released before the bytes.
TEST(USBSerialCommTest, BreakBeforeEveryFrame) {
  test::PtyPair pty;
  std::vector<std::string> calls;
  USBSerialComm comm(pty.slave_path(), 250000, 0.03, 2, [&] { return std::make_unique<RecordingPort>(calls); });
  ASSERT_TRUE(comm.capture());
  calls.clear();
  Bytes frame(513, 0x40);
  frame[0] = 0x00;
  ASSERT_TRUE(comm.transmit(frame));
  ASSERT_TRUE(comm.transmit(frame));
  const std::vector<std::string> one{"reset_input", "reset_output", "break on", "break off", "write 513"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(calls, two);
  // Frames sent back to back both arrive: discarding output before a send
  // drops nothing that already left the port.
  EXPECT_EQ(pty.receive(2 * 513).size(), 2 * 513u);
}

// When the device vanishes the send fails, the reopen fails and the transport
// is released; once a device is back at the port name the next send goes through.
TEST(SerialCommBaseTest, ReopensOnNextSendAfterDeviceReturns) {
  auto dir = std::filesystem::temp_directory_path() / ("ombrix-serial-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto link = dir / "widget";
  std::filesystem::remove(link);

  auto first = std::make_unique<test::PtyPair>();
  std::filesystem::create_symlink(first->slave_path(), link);
  SerialCommBase comm(link.string(), 57600, 0.03, 1);
  ASSERT_TRUE(comm.capture());
  ASSERT_TRUE(comm.transmit(Bytes{1}));

  first->release_hold();
  first.reset();  // unplugged
  {
    log::ScopedCapture cap;
    EXPECT_FALSE(comm.transmit(Bytes{2}));
    EXPECT_TRUE(cap.contains("failed to transmit " + link.string()));
    EXPECT_TRUE(cap.contains("failed to reopen " + link.string()));
    EXPECT_TRUE(cap.contains("Couldn't establish connection. Failed to transmit data through " + link.string()));
    EXPECT_FALSE(comm.is_connected());
    EXPECT_FALSE(comm.transmit(Bytes{3}));
  }

  test::PtyPair second;  // plugged in again
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.slave_path(), link);
  EXPECT_TRUE(comm.transmit(Bytes{4, 5}));
  EXPECT_EQ(second.receive(2), (Bytes{4, 5}));
  std::filesystem::remove_all(dir);
}

// A lost device while reading gives an empty answer with the error logged.
TEST(SerialCommBaseTest, ReceiveFromVanishedDevice) {
  auto pty = std::make_unique<test::PtyPair>();
  SerialCommBase comm(pty->slave_path(), 57600, 0.5, 1);
  ASSERT_TRUE(comm.capture());
  pty->release_hold();
  pty.reset();
  log::ScopedCapture cap;
  EXPECT_EQ(comm.recv(), Bytes{});
  EXPECT_TRUE(cap.contains("Error receiving response: "));
  EnttecSerialComm enttec("/dev/null", 57600, 0.5, 1);
  EXPECT_EQ(enttec.recv(), std::nullopt);
}

// A forced stop passes through the transport's error handling and unwinds the worker.
TEST(SerialCommBaseTest, ForcedStopIsNotSwallowed) {
  test::PtyPair pty;
  EnttecSerialComm comm(pty.slave_path(), 57600, 60.0, 1);
  // Enough stale bytes that the drain on capture ends at once.
  pty.send(Bytes(2048, 0x55));
  ASSERT_TRUE(comm.capture());
  auto state = std::make_shared<StopState>();
  std::atomic<bool> unwound{false};
  std::thread worker([&] {
    StopScope scope(state);
    try {
      comm.recv();
    } catch (const ForcedStop&) {
      unwound = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state->request_forced_stop();
  worker.join();
  EXPECT_TRUE(unwound);
}

class EnttecSerialCommTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(comm.capture()); }
  test::PtyPair pty;
  EnttecSerialComm comm{pty.slave_path(), 57600, 0.2, 1};
};

// Bytes before the start of a widget message are dropped.
TEST_F(EnttecSerialCommTest, DropsBytesBeforeStart) {
  pty.send({0x00, 0x00, 0x7E, 0x0C, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0xE7});
  pty.wait_delivered(11);
  EXPECT_EQ(comm.recv(), (Bytes{0x7E, 0x0C, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0xE7}));
}

// A fixed-length read takes at most that many bytes and leaves the rest.
TEST_F(EnttecSerialCommTest, FixedLengthRead) {
  pty.send({0x7E, 0x01, 0x04, 0x00, 'T', 'R', 'U', 'E', 0xE7, 0x7E, 0x02});
  pty.wait_delivered(11);
  EXPECT_EQ(comm.recv(9), (Bytes{0x7E, 0x01, 0x04, 0x00, 'T', 'R', 'U', 'E', 0xE7}));
  // The buffers are not discarded after a widget read.
  EXPECT_EQ(comm.recv(5), (Bytes{0x7E, 0x02}));
}

// Messages waiting back to back come back joined; a data byte equal to the
// end mark does not cut a message short.
TEST_F(EnttecSerialCommTest, JoinsWaitingMessages) {
  Bytes two{0x7E, 0x05, 0x02, 0x00, 0xE7, 0x11, 0xE7, 0x7E, 0x0C, 0x00, 0x00, 0xE7};
  pty.send(two);
  pty.wait_delivered(two.size());
  EXPECT_EQ(comm.recv(), two);
}

// No start mark within the time-out gives empty; a lone start mark is returned alone.
TEST_F(EnttecSerialCommTest, NothingOrLoneStart) {
  auto t0 = steady_clock::now();
  EXPECT_EQ(comm.recv(), Bytes{});
  EXPECT_GE(since(t0), 0.19);
  pty.send({0x01, 0x02});
  EXPECT_EQ(comm.recv(), Bytes{});
  pty.send({0x7E});
  EXPECT_EQ(comm.recv(), Bytes{0x7E});
}

namespace {

// A device that sends bytes without pause until told to stop, or for a
// minute at most.
class Noise {
 public:
  Noise(test::PtyPair& pty, Bytes head, std::uint8_t filler) {
    thread_ = std::thread([this, &pty, head = std::move(head), filler] {
      Bytes chunk(64, filler);
      bool head_sent = head.empty();
      auto end = steady_clock::now() + std::chrono::seconds(60);
      while (!stop_.load() && steady_clock::now() < end) {
        pollfd p{pty.master(), POLLOUT, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const Bytes& b = head_sent ? chunk : head;
        if (::write(pty.master(), b.data(), b.size()) > 0) head_sent = true;
      }
      finished_.store(true);
    });
  }
  ~Noise() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // True once the noise has ended by itself.
  bool finished() const { return finished_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

// On a line that brings nothing but noise, a read ends while the noise goes on: bytes without a start mark
// are looked at for one read time-out only.
TEST_F(EnttecSerialCommTest, NoiseWithoutStartDoesNotHoldTheRead) {
  Noise noise(pty, {}, 0x55);
  EXPECT_EQ(comm.recv(), Bytes{});
  EXPECT_FALSE(noise.finished()) << "the read waited for the noise to end";
}

// A message that never ends is cut at the largest widget message, while the noise goes on.
TEST_F(EnttecSerialCommTest, EndlessMessageIsCut) {
  Noise noise(pty, {0x7E, 0x05, 0xFF, 0xFF}, 0x11);
  auto got = comm.recv();
  EXPECT_FALSE(noise.finished()) << "the read waited for the noise to end";
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->empty());
  EXPECT_EQ(got->front(), 0x7E);
  EXPECT_LE(got->size(), EnttecSerialComm::MAX_MESSAGE_SIZE);
}
