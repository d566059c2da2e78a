#include "OmbrixLib/communication_protocols/udp_protocol_base.hpp"

#include <cerrno>

#include "platform/net_interfaces.hpp"

namespace ombrix {

namespace {
constexpr std::size_t MAX_DATAGRAM = 65536;
#ifdef _WIN32
constexpr int ADDRESS_NOT_AVAILABLE = WSAEADDRNOTAVAIL;
#else
constexpr int ADDRESS_NOT_AVAILABLE = EADDRNOTAVAIL;
#endif
}  // namespace

// ---------------------------------------------------------------- UdpTransport

UdpTransport::UdpTransport(asio::io_context& io, UDPProtocolBase* protocol)
    : io_(io), protocol_(protocol) {
  receivers_.push_back(std::make_unique<Receiver>(io));
  receivers_.front()->buf.resize(MAX_DATAGRAM);
}

void UdpTransport::sendto(std::span<const std::uint8_t> data, const std::string& ip, std::uint16_t port) {
  if (closing_) throw std::system_error(asio::error::bad_descriptor, "transport is closed");
  asio::error_code ec;
  auto addr = asio::ip::make_address(ip, ec);
  if (ec) throw std::system_error(ec, "invalid address '" + ip + "'");
  socket().send_to(asio::buffer(data.data(), data.size()), asio::ip::udp::endpoint(addr, port), 0, ec);
  if (ec) throw std::system_error(ec, "sendto " + ip + ":" + std::to_string(port));
}

void UdpTransport::abort() {
  if (closing_) return;
  closing_ = true;
  asio::error_code ignored;
  for (auto& r : receivers_) r->socket.close(ignored);
  // Report on the loop, after anything already queued, as the loss of an
  // endpoint closed on purpose (no error).
  asio::post(io_, [self = shared_from_this()] { self->report_lost({}); });
}

void UdpTransport::report_lost(std::error_code ec) {
  if (lost_reported_) return;
  lost_reported_ = true;
  if (protocol_) protocol_->connection_lost(ec);
}

void UdpTransport::set_reuse_address(bool on) { socket().set_option(asio::socket_base::reuse_address(on)); }

UdpAddress UdpTransport::local_address() const {
  asio::error_code ec;
  auto ep = bound_socket().local_endpoint(ec);
  if (ec) return {};
  return {ep.address().to_string(), ep.port()};
}

std::vector<std::string> UdpTransport::broadcast_listeners() const {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < receivers_.size(); ++i) {
    asio::error_code ec;
    auto ep = receivers_[i]->socket.local_endpoint(ec);
    if (!ec) out.push_back(ep.address().to_string());
  }
  return out;
}

void UdpTransport::add_broadcast_listeners(std::uint16_t port) {
  for (const auto& ip : platform::broadcast_listen_addresses(local_address().ip)) {
    auto r = std::make_unique<Receiver>(io_);
    asio::error_code ec;
    auto addr = asio::ip::make_address(ip, ec);
    if (!ec) r->socket.open(asio::ip::udp::v4(), ec);
    if (!ec) r->socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) r->socket.bind(asio::ip::udp::endpoint(addr, port), ec);
    if (ec) {
      // The bound address still works; only broadcasts to `ip` are missed.
      log::get("UDPProtocolBase")->warn("Cannot receive broadcasts to {}:{}: {}", ip, port, ec.message());
      continue;
    }
    r->buf.resize(MAX_DATAGRAM);
    receivers_.push_back(std::move(r));
  }
}

void UdpTransport::start_receive(Receiver& r) {
  r.socket.async_receive_from(
      asio::buffer(r.buf), r.from, [self = shared_from_this(), &r](const asio::error_code& ec, std::size_t n) {
        if (self->closing_) return;
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
          if (self->protocol_) self->protocol_->error_received(ec);
        } else if (self->protocol_) {
          Bytes data(r.buf.begin(), r.buf.begin() + static_cast<std::ptrdiff_t>(n));
          self->protocol_->datagram_received(std::move(data), {r.from.address().to_string(), r.from.port()});
        }
        if (!self->closing_) self->start_receive(r);
      });
}

std::shared_ptr<UdpTransport> create_datagram_endpoint(UDPProtocolBase& protocol, const std::string& local_ip,
                                                       std::uint16_t local_port, bool allow_broadcast,
                                                       asio::io_context& io) {
  auto transport = std::shared_ptr<UdpTransport>(new UdpTransport(io, &protocol));
  asio::error_code ec;
  auto addr = asio::ip::make_address(local_ip, ec);
  if (ec) throw std::system_error(ec, "'" + local_ip + "' is not an IP address");
  auto& sock = transport->socket();
  sock.open(addr.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4());
  sock.set_option(asio::socket_base::reuse_address(true));
  if (allow_broadcast) sock.set_option(asio::socket_base::broadcast(true));
  sock.bind(asio::ip::udp::endpoint(addr, local_port), ec);
  if (ec.value() == ADDRESS_NOT_AVAILABLE)
    throw std::system_error(ec, "cannot bind to " + local_ip + ":" + std::to_string(local_port) +
                                    ": no network adapter of this computer has the address " + local_ip);
  if (ec) throw std::system_error(ec, "cannot bind to " + local_ip + ":" + std::to_string(local_port));
  if (allow_broadcast && addr.is_v4()) transport->add_broadcast_listeners(transport->local_address().port);
  protocol.attached_.push_back(transport);
  protocol.connection_made(transport);
  for (auto& r : transport->receivers_) transport->start_receive(*r);
  return transport;
}

// ------------------------------------------------------------ UDPProtocolBase

UDPProtocolBase::UDPProtocolBase(asio::io_context& io)
    : io_(io), request_queue_(io), response_queue_(io), logger_(log::get("UDPProtocolBase")) {}

UDPProtocolBase::~UDPProtocolBase() {
  // Endpoints may outlive us (handlers still queued on the loop): cut them
  // off before they can report to a protocol that is gone.
  for (auto& weak : attached_) {
    if (auto t = weak.lock()) {
      t->protocol_ = nullptr;
      t->abort();
    }
  }
}

std::string UDPProtocolBase::get_host_ip() {
  try {
    asio::io_context io;
    asio::ip::udp::resolver resolver(io);
    const std::string name = asio::ip::host_name();
    for (const auto& entry : resolver.resolve(asio::ip::udp::v4(), name, ""))
      return entry.endpoint().address().to_string();
  } catch (const std::exception& e) {
    log::get("UDPProtocolBase")->warn("Could not resolve the host name: {}", e.what());
  }
  return "127.0.0.1";
}

const std::string& UDPProtocolBase::host() {
  if (!host_) host_ = get_host_ip();
  return *host_;
}

bool UDPProtocolBase::transmit(const Request& msg) {
  try {
    if (connected_.load() && !msg.data.empty()) {
      request_queue_.push(msg);
      return true;
    }
  } catch (const std::exception& e) {
    logger()->error("Error sending message: {}", e.what());
  }
  return false;
}

awaitable<UDPProtocolBase::Received> UDPProtocolBase::receive(double timeout) {
  auto item = co_await response_queue_.pop(timeout < 0 ? 0.0 : timeout);
  if (!item) co_return Received{std::nullopt, std::nullopt};
  co_return Received{std::move(item->first), std::move(item->second)};
}

void UDPProtocolBase::connection_made(std::shared_ptr<UdpTransport> transport) {
  try {
    transport->set_reuse_address(true);
    if (!transport_) {
      transport_ = std::move(transport);
      connected_.store(true);
    }
  } catch (const std::exception& e) {
    logger()->error("Couldn't establish connection: {}", e.what());
  }
}

void UDPProtocolBase::datagram_received(Bytes data, UdpAddress addr) {
  response_queue_.push(Response{std::move(data), std::move(addr)});
}

void UDPProtocolBase::error_received(std::error_code ec) { logger()->error("Error received: {}", ec.message()); }

void UDPProtocolBase::connection_lost(std::error_code ec) {
  logger()->info("Connection closed: {}", ec ? ec.message() : std::string("no error"));
  connected_.store(false);
  if (transport_) {
    transport_->abort();
    transport_.reset();
  }
}

}  // namespace ombrix
