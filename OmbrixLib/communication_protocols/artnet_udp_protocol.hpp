#pragma once
// The Art-Net datagram endpoint (UDP 6454): once connected it polls for
// nodes every poll interval and sends the queued datagrams. Both loops, and
// the receiving, run on the io_context the endpoint was made on: the
// interface's own I/O thread, so that nothing here waits for the GUI.

#include <functional>
#include <string>

#include "OmbrixLib/artnet_lib/artnet_req.hpp"
#include "OmbrixLib/communication_protocols/udp_protocol_base.hpp"

namespace ombrix {

class ArtNetUDPProtocol : public UDPProtocolBase {
 public:
  static constexpr std::uint16_t PORT = ARTNET_PORT;
  static constexpr double POLL_INTERVAL = 3.0;
  // Pause after each datagram sent, so that a burst does not flood the nodes.
  static constexpr double SEND_PAUSE = 0.001;
  static constexpr const char* DEFAULT_POLL_ADDRESS = "255.255.255.255";

  explicit ArtNetUDPProtocol(std::string poll_address = DEFAULT_POLL_ADDRESS, asio::io_context& io = main_io(),
                             double poll_interval_s = POLL_INTERVAL);

  const std::string& poll_address() const { return poll_address_; }
  const Bytes& poll_packet() const { return poll_packet_; }
  double poll_interval() const { return poll_interval_; }

  // Called on the loop just before each poll is queued (nodes that missed
  // polls are counted there).
  void set_on_poll(std::function<void()> fn) { on_poll_ = std::move(fn); }

  // The two loops; the owner runs them while it holds the protocol, and
  // they end when the endpoint is lost or they are cancelled.
  awaitable<void> poll_loop();
  awaitable<void> send_loop();

 protected:
  const log::Logger& logger() const override { return logger_; }

 private:
  std::string poll_address_;
  Bytes poll_packet_;
  double poll_interval_;
  std::function<void()> on_poll_;
  log::Logger logger_;
};

}  // namespace ombrix
