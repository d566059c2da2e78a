#pragma once
// The Art-Net datagram endpoint (UDP 6454): once connected it polls for
// nodes every POLL_INTERVAL seconds and sends the queued datagrams, both as
// tasks on the main loop. What it receives waits in the response queue for
// the Art-Net interface's receive task.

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

  explicit ArtNetUDPProtocol(std::string poll_address = DEFAULT_POLL_ADDRESS, asio::io_context& io = main_io());
  ~ArtNetUDPProtocol() override;

  const std::string& poll_address() const { return poll_address_; }
  const Bytes& poll_packet() const { return poll_packet_; }

  // Starts the poll and send tasks.
  void connection_made(std::shared_ptr<UdpTransport> transport) override;
  // Cancels the poll and send tasks, pausing 0.1 s after each. The owner
  // awaits it before letting go of the protocol.
  awaitable<void> cancel_tasks();
  const std::vector<std::shared_ptr<Task>>& tasks() const { return tasks_; }

 protected:
  const log::Logger& logger() const override { return logger_; }

 private:
  awaitable<void> poll_loop();
  awaitable<void> send_loop();

  std::string poll_address_;
  Bytes poll_packet_;
  // Cancelled tasks unwind without touching the protocol, so the destructor
  // may cancel what its owner left running.
  std::vector<std::shared_ptr<Task>> tasks_;
  log::Logger logger_;
};

}  // namespace ombrix
