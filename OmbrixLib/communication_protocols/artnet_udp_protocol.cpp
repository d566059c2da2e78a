#include "OmbrixLib/communication_protocols/artnet_udp_protocol.hpp"

namespace ombrix {

ArtNetUDPProtocol::ArtNetUDPProtocol(std::string poll_address, asio::io_context& io, double poll_interval_s)
    : UDPProtocolBase(io),
      poll_address_(std::move(poll_address)),
      poll_packet_(ArtPollRequest().generate().value_or(Bytes{})),
      poll_interval_(poll_interval_s > 0 ? poll_interval_s : POLL_INTERVAL),
      logger_(log::get("ArtNetUDPProtocol")) {}

awaitable<void> ArtNetUDPProtocol::poll_loop() {
  while (is_connected()) {
    if (on_poll_) on_poll_();
    // Polled even when the queue is busy: ArtDmx gets no answer, and a node
    // is counted gone by the polls it did not answer.
    request_queue().push(Request{poll_packet_, poll_address_, {}});
    co_await async_sleep(poll_interval_);
  }
}

awaitable<void> ArtNetUDPProtocol::send_loop() {
  while (is_connected()) {
    auto item = co_await request_queue().pop();
    if (!item) continue;
    auto t = transport();
    if (!t) break;
    try {
      t->sendto(item->data, item->ip, PORT);
      if (item->sent) item->sent(true);
    } catch (const std::exception& e) {
      // A datagram that cannot go out now (no route, unreachable) is dropped:
      // sending it again would hold up every later one.
      logger()->error("Error transmitting message: {}", e.what());
      if (item->sent) item->sent(false);
    }
    co_await async_sleep(SEND_PAUSE);
  }
}

}  // namespace ombrix
