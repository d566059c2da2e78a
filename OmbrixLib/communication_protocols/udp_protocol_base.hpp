#pragma once
// The datagram endpoint under the Art-Net interface: a socket bound on the
// main loop (`UdpTransport`) and the protocol object that receives its
// events, with one queue of datagrams to send and one of datagrams received.
// Every address is given by the caller, so tests bind and send on loopback.

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/communication_protocols/async_queue.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

using Bytes = std::vector<std::uint8_t>;

struct UdpAddress {
  std::string ip;
  std::uint16_t port = 0;
  friend bool operator==(const UdpAddress&, const UdpAddress&) = default;
};

class UDPProtocolBase;

// A bound datagram socket on an io_context; delivers what it receives to its
// protocol until it is closed or aborted, then reports the loss once. Where
// the system does not hand a bound socket the broadcasts of its network
// (POSIX), receive-only sockets on the broadcast addresses deliver them too.
class UdpTransport : public std::enable_shared_from_this<UdpTransport> {
 public:
  // Sends one datagram; throws std::system_error on failure.
  void sendto(std::span<const std::uint8_t> data, const std::string& ip, std::uint16_t port);
  // Closes at once, dropping anything unsent; connection_lost follows on the loop.
  void abort();
  void close() { abort(); }
  bool is_closing() const { return closing_; }
  void set_reuse_address(bool on);
  UdpAddress local_address() const;
  asio::ip::udp::socket& socket() { return receivers_.front()->socket; }
  // The broadcast addresses received besides the bound one.
  std::vector<std::string> broadcast_listeners() const;

 private:
  friend std::shared_ptr<UdpTransport> create_datagram_endpoint(UDPProtocolBase&, const std::string&, std::uint16_t,
                                                                bool, asio::io_context&);
  friend class UDPProtocolBase;
  struct Receiver {
    explicit Receiver(asio::io_context& io) : socket(io) {}
    asio::ip::udp::socket socket;
    std::vector<std::uint8_t> buf;
    asio::ip::udp::endpoint from;
  };

  UdpTransport(asio::io_context& io, UDPProtocolBase* protocol);
  void start_receive(Receiver& r);
  void add_broadcast_listeners(std::uint16_t port);
  void report_lost(std::error_code ec);

  const asio::ip::udp::socket& bound_socket() const { return receivers_.front()->socket; }

  asio::io_context& io_;
  std::vector<std::unique_ptr<Receiver>> receivers_;  // [0] the bound socket: sends and receives
  UDPProtocolBase* protocol_;  // not owned; detached when the protocol goes first
  bool closing_ = false;
  bool lost_reported_ = false;
};

// Binds a socket to (local_ip, local_port) with address reuse (and broadcast
// when asked: then the broadcasts of its network are received too), hands it
// to `protocol` through connection_made and delivers datagrams until it
// closes. Throws std::system_error naming the address when it cannot bind.
std::shared_ptr<UdpTransport> create_datagram_endpoint(UDPProtocolBase& protocol, const std::string& local_ip,
                                                       std::uint16_t local_port, bool allow_broadcast = true,
                                                       asio::io_context& io = main_io());

class UDPProtocolBase {
 public:
  static constexpr std::uint16_t PORT = 0;

  // A datagram for the send task; `sent` is called on the sending thread the
  // moment it has left (true) or could not go (false): an RDM answer's wait
  // starts when its request leaves, not when it is queued.
  struct Request {
    Bytes data;
    std::string ip;
    std::function<void(bool)> sent;
  };
  using Response = std::pair<Bytes, UdpAddress>;    // datagram, sender
  using Received = std::pair<std::optional<Bytes>, std::optional<UdpAddress>>;

  explicit UDPProtocolBase(asio::io_context& io = main_io());
  virtual ~UDPProtocolBase();
  UDPProtocolBase(const UDPProtocolBase&) = delete;
  UDPProtocolBase& operator=(const UDPProtocolBase&) = delete;

  // The computer's IPv4 address, its host name resolved ("127.0.0.1" when that fails).
  static std::string get_host_ip();

  // Queues (datagram, destination IP) for the send task; false when not
  // connected or the datagram is empty.
  bool transmit(const Request& msg);
  bool transmit(Bytes data, std::string ip, std::function<void(bool)> sent = {}) {
    return transmit(Request{std::move(data), std::move(ip), std::move(sent)});
  }

  // The next received datagram and its sender, or (nothing, nothing) after `timeout` seconds.
  awaitable<Received> receive(double timeout = 1.0);

  virtual void connection_made(std::shared_ptr<UdpTransport> transport);
  virtual void datagram_received(Bytes data, UdpAddress addr);
  virtual void error_received(std::error_code ec);
  virtual void connection_lost(std::error_code ec);

  // The computer's address, resolved on first use.
  const std::string& host();

  // Safe from any thread: workers queue while the loop connects and disconnects.
  bool is_connected() const { return connected_.load(); }
  const std::shared_ptr<UdpTransport>& transport() const { return transport_; }
  asio::io_context& io() { return io_; }

  AsyncQueue<Request>& request_queue() { return request_queue_; }
  AsyncQueue<Response>& response_queue() { return response_queue_; }

 protected:
  virtual const log::Logger& logger() const { return logger_; }

 private:
  friend std::shared_ptr<UdpTransport> create_datagram_endpoint(UDPProtocolBase&, const std::string&, std::uint16_t,
                                                                bool, asio::io_context&);
  asio::io_context& io_;
  std::optional<std::string> host_;
  std::shared_ptr<UdpTransport> transport_;
  std::atomic<bool> connected_{false};
  std::vector<std::weak_ptr<UdpTransport>> attached_;  // every endpoint that reports here
  AsyncQueue<Request> request_queue_;
  AsyncQueue<Response> response_queue_;
  log::Logger logger_;
};

}  // namespace ombrix
