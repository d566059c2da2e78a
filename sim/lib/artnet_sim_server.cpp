/*
 * Serves simulated Art-Net nodes on real UDP sockets through one asio io_context. open() builds
 * the nodes, binds one socket per node address plus one wildcard socket, and starts the receives
 * and a 20 ms tick. Each datagram goes, under state_mutex_, to the node owning the socket, or to
 * every node for the wildcard socket; replies are then sent from the replying node's own socket,
 * at once or on a timer. renumber() and the tick also run on the io thread. ThreadedArtNetSim runs
 * open() and run() on a thread of its own and reports before its constructor returns.
 */
#include "sim/lib/artnet_sim_server.hpp"

#include <future>
#include <thread>

#include "platform/net_interfaces.hpp"

namespace ombrix::sim {

namespace {
// Large enough for any UDP datagram, so none is cut short.
constexpr std::size_t MAX_DATAGRAM = 65536;
// Fail-safes fire at most this late (their monitor record carries the exact time).
constexpr auto TICK = std::chrono::milliseconds(20);
}

// One bound socket with its receive buffer and the last sender; it sits behind a unique_ptr, so
// its address stays fixed, which receive() relies on when it captures it by reference.
struct ArtNetSimServer::Endpoint {
  explicit Endpoint(asio::io_context& io) : socket(io), buf(MAX_DATAGRAM) {}
  asio::ip::udp::socket socket;
  std::vector<std::uint8_t> buf;
  asio::ip::udp::endpoint from;
  ArtNetNodeSim* node = nullptr;  // null: the wildcard socket, for every node
};

ArtNetSimServer::ArtNetSimServer(ArtNetSimConfig config) : config_(std::move(config)) {}

ArtNetSimServer::~ArtNetSimServer() {
  asio::error_code ignored;
  for (auto& e : endpoints_) e->socket.close(ignored);
}

// With broadcast_replies off, nodes answer whoever asked. Otherwise they answer the broadcast
// address of the interface carrying ip, or whoever asked when no interface has that address.
std::string ArtNetSimServer::reply_ip_for(const std::string& ip) const {
  if (!config_.broadcast_replies) return {};
  auto i = platform::ipv4_interface_of(ip);
  return i ? i->broadcast : std::string();
}

// Stops at the first error, closes the socket and throws a message naming the address.
// reuse_address lets node sockets and the wildcard socket share port 6454, and broadcast allows
// replies to a broadcast address.
void ArtNetSimServer::bind(Endpoint& e, const std::string& ip) {
  asio::error_code ec;
  auto addr = asio::ip::make_address_v4(ip, ec);
  if (!ec) e.socket.open(asio::ip::udp::v4(), ec);
  if (!ec) e.socket.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) e.socket.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) e.socket.bind(asio::ip::udp::endpoint(addr, ARTNET_UDP_PORT), ec);
  if (ec) {
    asio::error_code ignored;
    e.socket.close(ignored);
    throw std::runtime_error("cannot bind " + ip + ":" + std::to_string(ARTNET_UDP_PORT) + ": " + ec.message());
  }
}

// On any failure, the message goes into error_ and open() returns false before any receive or the
// timer starts. Node i records under monitor_key(i, 0).
bool ArtNetSimServer::open() {
  try {
    for (auto& d : config_.nodes) {
      nodes_.push_back(std::make_unique<ArtNetNodeSim>(d, reply_ip_for(d.ip)));
      nodes_.back()->set_monitor(&monitor_, monitor_key(static_cast<int>(nodes_.size() - 1), 0));
    }
    auto add = [&](const std::string& ip, ArtNetNodeSim* node) {
      auto e = std::make_unique<Endpoint>(io_);
      e->node = node;
      bind(*e, ip);
      endpoints_.push_back(std::move(e));
    };
    for (auto& n : nodes_) add(n->ip(), n.get());
    // The wildcard socket hands every datagram it receives to all nodes.
    add("0.0.0.0", nullptr);
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  for (auto& e : endpoints_) receive(*e);
  tick_timer_ = std::make_unique<asio::steady_timer>(io_);
  schedule_tick();
  return true;
}

// Re-arms itself after each run, so fail-safes are checked every 20 ms until the timer is
// cancelled.
void ArtNetSimServer::schedule_tick() {
  tick_timer_->expires_after(TICK);
  tick_timer_->async_wait([this](const asio::error_code& ec) {
    if (ec) return;
    {
      std::lock_guard lk(state_mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto& n : nodes_) n->tick(now);
    }
    schedule_tick();
  });
}

// Posts the work to the io thread and waits up to 10 s for its result, which is empty on success.
// If the new address cannot be bound, the socket is bound to the old one again and the node keeps
// its address.
std::string ArtNetSimServer::renumber(const std::string& old_ip, const std::string& new_ip) {
  // Shared so the posted handler can still set it after the wait here has given up.
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  asio::post(io_, [this, old_ip, new_ip, done] {
    Endpoint* ep = nullptr;
    for (auto& e : endpoints_)
      if (e->node && e->node->ip() == old_ip) ep = e.get();
    if (!ep) {
      done->set_value("no node at " + old_ip);
      return;
    }
    // The pending receive ends with operation_aborted; the new socket gets its own.
    asio::error_code ignored;
    ep->socket.close(ignored);
    std::string error;
    try {
      bind(*ep, new_ip);
    } catch (const std::exception& e) {
      error = e.what();
      try {
        bind(*ep, old_ip);  // the old address is still there: stay reachable
      } catch (const std::exception& again) {
        error += std::string("; ") + again.what();
      }
    }
    if (error.empty()) {
      std::lock_guard lk(state_mutex_);
      ep->node->renumber(new_ip, reply_ip_for(new_ip));
    }
    // A new receive starts only if one of the binds left the socket open.
    if (ep->socket.is_open()) receive(*ep);
    done->set_value(error);
  });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "the server is not serving";
  return result.get();
}

// Each completion re-arms the receive, even after errors other than operation_aborted, which
// arrives when the socket is closed.
void ArtNetSimServer::receive(Endpoint& e) {
  e.socket.async_receive_from(asio::buffer(e.buf), e.from, [this, &e](const asio::error_code& ec, std::size_t n) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) dispatch(std::span<const std::uint8_t>(e.buf.data(), n), e.from.address().to_string(), e.node);
    receive(e);
  });
}

// Nodes answer under the lock, but sending happens after the lock is released, so neither a send
// nor a delay timer holds state_mutex_.
void ArtNetSimServer::dispatch(std::span<const std::uint8_t> data, const std::string& from, ArtNetNodeSim* only) {
  std::vector<std::pair<ArtNetNodeSim*, ArtNetOutgoing>> replies;
  {
    std::lock_guard lk(state_mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto& n : nodes_) {
      if (only && n.get() != only) continue;
      if (n->ip() == from) continue;  // its own broadcasts coming back
      for (auto& out : n->handle(data, from, now)) replies.emplace_back(n.get(), std::move(out));
    }
  }
  for (auto& [node, out] : replies) send(*node, std::move(out));
}

// Sends from the node's own socket, so the reply leaves from the node's address. The packet is
// shared so the closure can be copied into the timer handler, and the timer stays alive because
// the handler captures it.
void ArtNetSimServer::send(ArtNetNodeSim& node, ArtNetOutgoing out) {
  Endpoint* ep = nullptr;
  for (auto& e : endpoints_)
    if (e->node == &node) ep = e.get();
  if (!ep) return;
  auto go = [ep, packet = std::make_shared<Bytes>(std::move(out.packet)), dest = out.dest_ip] {
    asio::error_code ec;
    auto addr = asio::ip::make_address_v4(dest, ec);
    if (!ec) ep->socket.send_to(asio::buffer(*packet), asio::ip::udp::endpoint(addr, ARTNET_UDP_PORT), 0, ec);
  };
  if (out.delay_s <= 0) {
    go();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(io_);
  timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(out.delay_s)));
  timer->async_wait([timer, go](const asio::error_code& ec) {
    if (!ec) go();
  });
}

// Runs in 50 ms slices so a stop request is seen within one slice. It then cancels the tick,
// closes the sockets and runs the aborted handlers once more.
void ArtNetSimServer::run() {
  while (!stop_.load()) io_.run_for(std::chrono::milliseconds(50));
  asio::error_code ignored;
  if (tick_timer_) tick_timer_->cancel();
  for (auto& e : endpoints_) e->socket.close(ignored);
  io_.restart();
  io_.poll();  // let the cancelled receives finish before the sockets go
}

// Blocks until the thread has entered the namespace and opened the server, or has failed. On
// failure the thread has already returned, and it is joined here. started lives on this stack, but
// the thread sets it before the constructor can return and never touches it afterwards.
ThreadedArtNetSim::ThreadedArtNetSim(ArtNetSimConfig config, std::function<bool()> enter)
    : server_(std::make_unique<ArtNetSimServer>(std::move(config))) {
  std::promise<std::string> started;
  auto result = started.get_future();
  thread_ = std::thread([this, enter = std::move(enter), &started] {
    if (enter && !enter()) {
      started.set_value("cannot enter the nodes' network namespace");
      return;
    }
    if (!server_->open()) {
      started.set_value(server_->error());
      return;
    }
    started.set_value("");
    server_->run();
  });
  error_ = result.get();
  ok_ = error_.empty();
  if (!ok_) thread_.join();
}

// Does nothing once the thread has been joined, so a second call is harmless.
void ThreadedArtNetSim::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

}  // namespace ombrix::sim
