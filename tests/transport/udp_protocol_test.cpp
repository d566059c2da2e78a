#include <gtest/gtest.h>

#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/communication_protocols/udp_protocol_base.hpp"
#include "OmbrixLib/logging_config.hpp"

using namespace ombrix;
using std::chrono::steady_clock;

namespace {

double udp_since(steady_clock::time_point t0) {
  return std::chrono::duration<double>(steady_clock::now() - t0).count();
}

// Every endpoint lives on loopback with a port the system picks.
class UdpTest : public ::testing::Test {
 protected:
  std::shared_ptr<UdpTransport> open(UDPProtocolBase& p) { return create_datagram_endpoint(p, "127.0.0.1", 0, true, io); }
  template <class F>
  void run_until(F done) {
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (!done() && steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(5));
  }
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
};

}  // namespace

// A datagram sent to an endpoint is received with its sender's address.
TEST_F(UdpTest, DatagramRoundTrip) {
  UDPProtocolBase a(io), b(io);
  open(a);
  open(b);
  ASSERT_TRUE(a.is_connected());
  ASSERT_TRUE(b.is_connected());
  auto b_addr = b.transport()->local_address();
  ASSERT_EQ(b_addr.ip, "127.0.0.1");

  // transmit only queues; the derived protocol's send task does the sending.
  ASSERT_TRUE(a.transmit(Bytes{'A', 'r', 't'}, "127.0.0.1"));
  EXPECT_EQ(a.request_queue().size(), 1u);
  auto req = a.request_queue().try_pop();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->ip, "127.0.0.1");
  a.transport()->sendto(req->data, req->ip, b_addr.port);

  auto [data, from] = run_until_complete(io, b.receive(2.0));
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, (Bytes{'A', 'r', 't'}));
  ASSERT_TRUE(from);
  EXPECT_EQ(*from, a.transport()->local_address());
}

// Several datagrams wait in order in the response queue.
TEST_F(UdpTest, ResponsesQueueInOrder) {
  UDPProtocolBase a(io), b(io);
  open(a);
  open(b);
  auto port = b.transport()->local_address().port;
  for (std::uint8_t i = 1; i <= 3; ++i) a.transport()->sendto(Bytes{i}, "127.0.0.1", port);
  run_until([&] { return b.response_queue().size() == 3; });
  for (std::uint8_t i = 1; i <= 3; ++i) {
    auto [data, from] = run_until_complete(io, b.receive(1.0));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, Bytes{i});
  }
}

// With nothing received, receive gives (nothing, nothing) once the time-out has passed.
TEST_F(UdpTest, ReceiveTimesOut) {
  UDPProtocolBase b(io);
  open(b);
  auto t0 = steady_clock::now();
  auto [data, from] = run_until_complete(io, b.receive(0.3));
  EXPECT_GE(udp_since(t0), 0.29);
  EXPECT_FALSE(data);
  EXPECT_FALSE(from);
}

// A datagram arriving while receive waits ends the wait at once, even when a
// worker thread queued it.
TEST_F(UdpTest, ReceiveWakesOnDatagramFromAnotherThread) {
  UDPProtocolBase b(io);
  open(b);
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b.datagram_received(Bytes{42}, UdpAddress{"127.0.0.9", 6454});
  });
  auto t0 = steady_clock::now();
  auto [data, from] = run_until_complete(io, b.receive(30.0));
  producer.join();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, Bytes{42});
  EXPECT_EQ(from->port, 6454);
  EXPECT_LT(udp_since(t0), 10.0);
}

// Nothing is queued while disconnected or for an empty datagram.
TEST_F(UdpTest, TransmitNeedsConnectionAndData) {
  UDPProtocolBase p(io);
  EXPECT_FALSE(p.transmit(Bytes{1}, "127.0.0.1"));
  open(p);
  EXPECT_FALSE(p.transmit(Bytes{}, "127.0.0.1"));
  EXPECT_TRUE(p.transmit(Bytes{1}, "127.0.0.1"));
  EXPECT_EQ(p.request_queue().size(), 1u);
}

// Aborting the endpoint reports the loss once on the loop and disconnects the protocol.
TEST_F(UdpTest, AbortReportsConnectionLost) {
  struct Counting : UDPProtocolBase {
    using UDPProtocolBase::UDPProtocolBase;
    int lost = 0;
    void connection_lost(std::error_code ec) override {
      ++lost;
      UDPProtocolBase::connection_lost(ec);
    }
  } p(io);
  log::ScopedCapture cap;
  open(p);
  auto t = p.transport();
  t->abort();
  t->abort();
  EXPECT_TRUE(p.is_connected());  // the loss is reported on the loop, not inside abort
  run_until([&] { return !p.is_connected(); });
  EXPECT_FALSE(p.is_connected());
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(p.lost, 1);
  EXPECT_TRUE(cap.contains("Connection closed: "));
  EXPECT_THROW(t->sendto(Bytes{1}, "127.0.0.1", 9), std::system_error);
}

// A second endpoint on the same protocol is not kept in place of the first.
TEST_F(UdpTest, KeepsFirstTransport) {
  UDPProtocolBase p(io);
  auto first = open(p);
  auto second = open(p);
  EXPECT_EQ(p.transport(), first);
  second->abort();
  io.run_for(std::chrono::milliseconds(20));
}

// Binding fails loudly on a bad address; sending to a bad address throws for
// the send task to log.
TEST_F(UdpTest, BadAddresses) {
  UDPProtocolBase p(io);
  EXPECT_THROW(create_datagram_endpoint(p, "not-an-ip", 0, true, io), std::system_error);
  EXPECT_FALSE(p.is_connected());
  open(p);
  EXPECT_THROW(p.transport()->sendto(Bytes{1}, "300.1.1.1", 6454), std::system_error);
}

// A cancelled receive task ends instead of waiting out its time-out.
TEST_F(UdpTest, CancelledReceiveEnds) {
  UDPProtocolBase p(io);
  open(p);
  // Captureless, so the coroutine frame refers to nothing of the temporary lambda.
  auto wait_long = [](UDPProtocolBase& proto) -> awaitable<void> { co_await proto.receive(30.0); };
  auto task = Task::spawn(io, wait_long(p), "recv");
  io.run_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(task->done());
  task->cancel();
  run_until([&] { return task->done(); });
  EXPECT_TRUE(task->done());
}

// The computer's address is an IPv4 text.
TEST(UdpHost, HostIpIsIPv4) {
  std::string ip = UDPProtocolBase::get_host_ip();
  asio::error_code ec;
  auto addr = asio::ip::make_address(ip, ec);
  EXPECT_FALSE(ec) << ip;
  EXPECT_TRUE(addr.is_v4()) << ip;
}
