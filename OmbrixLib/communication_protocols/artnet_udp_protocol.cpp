#include "OmbrixLib/communication_protocols/artnet_udp_protocol.hpp"

namespace ombrix {

ArtNetUDPProtocol::ArtNetUDPProtocol(std::string poll_address, asio::io_context& io)
    : UDPProtocolBase(io),
      poll_address_(std::move(poll_address)),
      poll_packet_(ArtPollRequest().generate().value_or(Bytes{})),
      logger_(log::get("ArtNetUDPProtocol")) {}

ArtNetUDPProtocol::~ArtNetUDPProtocol() {
  for (auto& t : tasks_) t->cancel();
}

void ArtNetUDPProtocol::connection_made(std::shared_ptr<UdpTransport> transport) {
  UDPProtocolBase::connection_made(std::move(transport));
  if (!is_connected() || !tasks_.empty()) return;
  tasks_.push_back(Task::spawn(io(), poll_loop(), "ArtNet poll"));
  tasks_.push_back(Task::spawn(io(), send_loop(), "ArtNet send"));
}

awaitable<void> ArtNetUDPProtocol::cancel_tasks() {
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& t : tasks) {
    if (t->done()) continue;
    t->cancel();
    co_await async_sleep(0.1);
  }
}

awaitable<void> ArtNetUDPProtocol::poll_loop() {
  while (is_connected()) {
    // A busy queue already keeps the nodes talking; the poll waits its turn.
    if (request_queue().empty()) request_queue().push(Request{poll_packet_, poll_address_});
    co_await async_sleep(POLL_INTERVAL);
  }
}

awaitable<void> ArtNetUDPProtocol::send_loop() {
  while (is_connected()) {
    auto item = co_await request_queue().pop();
    if (!item) continue;
    auto t = transport();
    if (!t) break;
    try {
      t->sendto(item->first, item->second, PORT);
    } catch (const std::exception& e) {
      // A datagram that cannot go out now (no route, unreachable) is dropped:
      // sending it again would hold up every later one.
      logger()->error("Error transmitting message: {}", e.what());
    }
    co_await async_sleep(SEND_PAUSE);
  }
}

}  // namespace ombrix
