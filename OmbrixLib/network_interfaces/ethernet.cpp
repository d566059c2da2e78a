#include "OmbrixLib/network_interfaces/ethernet.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {

constexpr std::size_t POLL_REPLY_MIN = 207;  // the Art-Net 3 reply; later ones are longer
constexpr std::size_t POLL_REPLY_MAX = 512;
constexpr std::size_t IP_PROG_REPLY_MIN = 34;
constexpr std::size_t IP_PROG_REPLY_MAX = 64;
constexpr std::size_t TOD_HEADER = 28;
constexpr std::size_t RDM_HEADER = 24;
constexpr std::size_t RDM_FRAME_MIN = 25;   // without start code: no data, checksum included
constexpr std::size_t RDM_FRAME_MAX = 256;  // without start code
constexpr uint8_t TOD_NOT_AVAILABLE = 0xFF;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Why a datagram is not taken; empty when it is. Only the kinds the
// interface reads are checked; other operation codes are dropped unread.
std::string datagram_fault(const Bytes& d) {
  if (d.size() < MessageReqBase::HEADER_SIZE - 2 || std::memcmp(d.data(), MessageReqBase::ID, 8) != 0)
    return "not an Art-Net packet";
  const auto n = d.size();
  auto size_fault = [n](const char* kind, std::size_t min, std::size_t max) -> std::string {
    if (n < min) return fmt::format("truncated {} ({} bytes)", kind, n);
    if (n > max) return fmt::format("oversized {} ({} bytes)", kind, n);
    return {};
  };
  switch (static_cast<OpCodes>(artnet_opcode(d))) {
    case OpCodes::OpPollReply:
      return size_fault("ArtPollReply", POLL_REPLY_MIN, POLL_REPLY_MAX);
    case OpCodes::OpIpProgReply:
      return size_fault("ArtIpProgReply", IP_PROG_REPLY_MIN, IP_PROG_REPLY_MAX);
    case OpCodes::OpTodData: {
      if (n < TOD_HEADER) return fmt::format("truncated ArtTodData ({} bytes)", n);
      std::size_t count = d[27];
      if (count > Ethernet::MAX_TOD_UIDS_PER_PACKET) return fmt::format("ArtTodData with {} UIDs", count);
      return size_fault("ArtTodData", TOD_HEADER + count * SIZE_UID,
                        TOD_HEADER + Ethernet::MAX_TOD_UIDS_PER_PACKET * SIZE_UID);
    }
    case OpCodes::OpRdm:
      return size_fault("ArtRdm", RDM_HEADER + RDM_FRAME_MIN, RDM_HEADER + RDM_FRAME_MAX);
    default:
      return {};
  }
}

bool is_broadcast_destination(const std::string& ip) {
  return ip.size() >= 3 && ip.compare(ip.size() - 3, 3, "255") == 0;
}

}  // namespace

ArtNetSettings ArtNetSettings::with_environment() const {
  return {env_or(BIND_ENV, bind_address), env_or(POLL_ENV, poll_address)};
}

bool is_ipv4_address(const std::string& text) {
  asio::error_code ec;
  auto a = asio::ip::make_address_v4(text, ec);
  (void)a;
  return !ec;
}

Ethernet::Ethernet(ArtNetSettings settings)
    : RdmDmxNetworkBase(std::nullopt, std::nullopt),
      bind_address_(settings.bind_address.empty() ? UDPProtocolBase::get_host_ip() : settings.bind_address),
      poll_address_(settings.poll_address.empty() ? ArtNetUDPProtocol::DEFAULT_POLL_ADDRESS : settings.poll_address) {}

Ethernet::~Ethernet() {
  for (auto& t : tasks_) t->cancel();
  if (auto u = udp()) {
    if (auto t = u->transport()) t->abort();
  }
}

std::unique_ptr<InterfaceProtocol> Ethernet::make_interface_protocol() {
  return std::make_unique<ArtRdmDmxProtocol>(this);
}

std::shared_ptr<ArtNetUDPProtocol> Ethernet::udp() const {
  std::lock_guard lk(udp_mutex_);
  return udp_;
}

bool Ethernet::is_connected() const {
  auto u = udp();
  return u && u->is_connected() && u->transport();
}

// ------------------------------------------------------------------ lifecycle

awaitable<void> Ethernet::activate() {
  set_terminated(false);
  interface_protocol();  // made here, on the loop, before any worker needs it
  std::shared_ptr<ArtNetUDPProtocol> u;
  bool failed = false;
  try {
    if (!is_ipv4_address(bind_address_))
      throw std::runtime_error(fmt::format("Art-Net bind address '{}' is not an IPv4 address", bind_address_));
    if (!is_ipv4_address(poll_address_))
      throw std::runtime_error(fmt::format("Art-Net poll address '{}' is not an IPv4 address", poll_address_));
    u = std::make_shared<ArtNetUDPProtocol>(poll_address_, main_io());
    create_datagram_endpoint(*u, bind_address_, ArtNetUDPProtocol::PORT, true, main_io());
    {
      std::lock_guard lk(udp_mutex_);
      udp_ = u;
    }
    logger()->debug("({}) Setting up protocol successfully: {}:{}", class_name(), bind_address_,
                    ArtNetUDPProtocol::PORT);
  } catch (const std::exception& e) {
    logger()->error("Error establishing connection: {}", e.what());
    failed = true;
  }
  if (failed) co_await async_wait(1);
  if (u && u->is_connected()) {
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](auto& t) { return t->done(); }), tasks_.end());
    tasks_.push_back(Task::spawn(main_io(), run(u), "Running ArtNet"));
  }
  logger()->debug("ArtNet activated");
}

awaitable<void> Ethernet::run(std::shared_ptr<ArtNetUDPProtocol> u) {
  // Cancellation ends the task inside receive(), before `this` is touched again.
  while (!is_terminated() && u->is_connected()) {
    auto [data, from] = co_await u->receive(0.3);
    if (data && from) handle_datagram(*data, *from);
  }
  logger()->debug("ArtNet task done");
}

awaitable<void> Ethernet::deactivate() {
  set_terminated(true);
  std::shared_ptr<ArtNetUDPProtocol> u;
  {
    std::lock_guard lk(udp_mutex_);
    u = std::move(udp_);
    udp_.reset();
  }
  if (u) {
    if (auto t = u->transport()) t->abort();
    for (int i = 0; i < 20 && u->is_connected(); ++i) co_await async_sleep(0.1);
    co_await u->cancel_tasks();
  }
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& t : tasks) t->cancel();
  for (auto& n : nodes()) n->remove_devices();
  co_await async_sleep(0.005);
  logger()->debug("Deactivation Completed.");
}

// ------------------------------------------------------------------ receiving

void Ethernet::handle_datagram(const Bytes& data, const UdpAddress& from) {
  const std::string& s = from.ip;
  if (s == bind_address_) return;  // our own polls and broadcasts
  if (auto fault = datagram_fault(data); !fault.empty()) {
    logger()->debug("Ignoring datagram from {}: {}", s, fault);
    return;
  }
  auto parsed = MessageFactory::parse_packet(data);
  if (!parsed) return;
  if (std::holds_alternative<ArtPollResponse>(*parsed)) {
    on_poll_reply(data, s);
    return;
  }
  auto node = find_node(s);
  if (!node) {
    logger()->debug("Ignoring Art-Net packet 0x{:04x} from {}: not a known node", artnet_opcode(data), s);
    return;
  }
  if (std::holds_alternative<ArtIPProgResponse>(*parsed)) {
    node->set_remote_prog_supported(true);
  } else if (std::holds_alternative<ArtTodData>(*parsed)) {
    on_tod_data(data, s);
  } else if (auto* rdm = std::get_if<ArtRdmResponse>(&*parsed)) {
    if (auto* p = art_protocol()) p->recv_response(rdm->get_rdm_packet(), s);
  }
}

void Ethernet::on_poll_reply(const Bytes& data, const std::string& from) {
  ArtPollResponse reply(data);
  const int net = reply.get_net_switch();
  std::shared_ptr<ArtNetNode> node;
  bool is_new = false;
  {
    std::lock_guard lk(nodes_mutex_);
    for (auto& n : nodes_)
      if (n->get_ip_addr() == from) node = n;
    if (!node) {
      logger()->debug("Creating new node with IP: {}", from);
      node = std::make_shared<ArtNetNode>(from, reply.get_short_name(), reply.get_long_name(), net);
      nodes_.push_back(node);
      is_new = true;
    }
  }
  if (is_new) {
    if (auto p = ArtIpProgRequest().generate()) queue(*p, from);
  } else {
    node->set_short_name(reply.get_short_name());
    node->set_long_name(reply.get_long_name());
    node->set_subnet_addr(net);
  }
  // Every reply refreshes the node's TODs.
  const int ports = std::min<int>(reply.get_num_ports(), 4);
  for (int port = 0; port < ports; ++port) {
    std::vector<int> addr;
    if (reply.get_sub_switch() == 0) addr.push_back(reply.get_output_gateway_port_addr(port));
    ArtTodRequest req;
    req.set_cmd(net, 0, addr);
    if (auto p = req.generate()) queue(*p, from);
  }
}

void Ethernet::on_tod_data(const Bytes& data, const std::string& from) {
  ArtTodData tod(data);
  if (tod.get_cmd_response() == TOD_NOT_AVAILABLE) {
    logger()->debug("Node {} has no TOD for port {} yet", from, tod.get_port_addr());
    return;
  }
  const int addr = tod.get_port_addr();
  auto all = tod.get_tod();
  std::vector<Bytes> uids;
  for (std::size_t i = 0; i < all.size() && i < tod.get_uid_count(); ++i) uids.emplace_back(all[i].begin(), all[i].end());
  auto node = find_node(from);
  if (!node) return;
  if (tod.get_uid_total() <= uids.size() && tod.get_block_count() == 0) {
    node->set_devices_uid(addr, std::move(uids));
    return;
  }
  // A TOD of more UIDs than one packet holds comes in numbered blocks.
  std::vector<Bytes> complete;
  {
    std::lock_guard lk(nodes_mutex_);
    auto& blocks = tod_blocks_[{from, addr}];
    if (tod.get_block_count() == 0) blocks.clear();
    blocks.insert(blocks.end(), uids.begin(), uids.end());
    if (blocks.size() < tod.get_uid_total()) return;
    complete = std::move(blocks);
    tod_blocks_.erase({from, addr});
  }
  complete.resize(std::min<std::size_t>(complete.size(), tod.get_uid_total()));
  node->set_devices_uid(addr, std::move(complete));
}

// -------------------------------------------------------------------- sending

bool Ethernet::queue(Bytes packet, const std::string& ip) {
  auto u = udp();
  return u && u->transmit(std::move(packet), ip);
}

std::shared_ptr<ArtNetNode> Ethernet::destination(const std::string& dest_ip, const char* what) {
  if (is_broadcast_destination(dest_ip)) {
    logger()->error("Currently not supporting broadcasting {} data to all nodes", what);
    return nullptr;
  }
  if (!udp()) {
    logger()->error("({}) Protocol is not set up properly ", fmt::ptr(this));
    return nullptr;
  }
  auto node = find_node(dest_ip);
  if (!node) logger()->error("Node not found for IP: {}", dest_ip);
  return node;
}

bool Ethernet::send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) {
  auto node = destination(dest_ip, "DMX");
  if (!node) return false;
  std::vector<int> ports = port_addr == -1 ? node->get_all_output_port_addr() : std::vector<int>{port_addr};
  // ArtDmx carries an even number of slots, at least two.
  Bytes data(slots.begin(), slots.end());
  if (data.size() < 2) data.resize(2, 0);
  if (data.size() % 2) data.push_back(0);
  bool ok = true;
  for (int p : ports) {
    logger()->debug("sending dmx to {} - port addr (universe): {} ", dest_ip, p);
    std::optional<Bytes> packet;
    {
      std::lock_guard lk(dmx_mutex_);
      dmx_sequence_ = dmx_sequence_ % 255 + 1;
      dmx_request_.set_data(dmx_sequence_, 0, p, node->get_subnet_addr(), data);
      packet = dmx_request_.generate();
    }
    ok = packet && queue(std::move(*packet), dest_ip);
  }
  return ok;
}

bool Ethernet::send_rdm(ByteView frame, const std::string& dest_ip, int port_addr) {
  auto node = destination(dest_ip, "RDM");
  if (!node) return false;
  ArtRdmRequest req;
  req.set_data(1, node->get_subnet_addr(), 0, port_addr, Bytes(frame.begin(), frame.end()));
  auto packet = req.generate();
  if (!packet) {
    logger()->error("Cannot send RDM to {} port address {}", dest_ip, port_addr);
    return false;
  }
  return queue(std::move(*packet), dest_ip);
}

// -------------------------------------------------------------------- devices

std::vector<std::shared_ptr<ArtNetNode>> Ethernet::nodes() const {
  std::lock_guard lk(nodes_mutex_);
  return nodes_;
}

std::shared_ptr<ArtNetNode> Ethernet::find_node(const std::string& ip) const {
  std::lock_guard lk(nodes_mutex_);
  for (auto& n : nodes_)
    if (n->get_ip_addr() == ip) return n;
  return nullptr;
}

std::vector<int> Ethernet::get_node_universes(const std::string& node_ip) const {
  auto n = find_node(node_ip);
  return n ? n->get_all_output_port_addr() : std::vector<int>{};
}

int Ethernet::discover_devices(bool only_new) {
  auto& all = device_list();
  if (!only_new) {
    all.clear();
    for (auto& n : nodes()) n->remove_devices();
  }
  const uint8_t mfr_hi = static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), mfr_lo = static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF);
  std::map<Bytes, bool> known;
  for (auto& d : all) known[d->get_uid()] = true;
  for (auto& node : nodes()) {
    for (int addr : node->get_all_output_port_addr()) {
      for (auto& uid : node->get_devices_uid_from_port_addr(addr).value_or(std::vector<Bytes>{})) {
        try {
          if (uid.size() != SIZE_UID) throw std::invalid_argument(fmt::format("{} bytes", uid.size()));
          if (uid[0] != mfr_hi || uid[1] != mfr_lo) {
            logger()->warn("Ignore connected device with invalid UID: {}.", uid_to_text(uid));
            continue;
          }
          if (known.count(uid)) continue;
          auto device = std::make_shared<Device>(uid, this);
          device->set_node_ip(node->get_ip_addr());
          device->set_port_address(addr);
          all.push_back(device);
          node->add_device(device);
          known[uid] = true;
        } catch (const std::exception& e) {
          logger()->error("Error parsing device - incorrect UID format: {}", e.what());
        }
      }
    }
  }
  update_curr_devices_list();
  if (curr_devices_.empty()) logger()->warn("No fixtures connected");
  return static_cast<int>(curr_devices_.size());
}

bool Ethernet::all_nodes_selected() const {
  return selected_node_ip().empty() || selected_node_ip() == "255.255.255.255";
}

void Ethernet::update_curr_devices_list() {
  std::vector<std::shared_ptr<Device>> out;
  auto& all = device_list();
  if (all_nodes_selected()) {
    out = all;
  } else if (auto node = find_node(selected_node_ip()); !node) {
    logger()->error("Node {} not found on network.", selected_node_ip());
  } else {
    std::vector<int> universes = selected_universe() == -1 ? node->get_all_output_port_addr()
                                                           : std::vector<int>{selected_universe()};
    logger()->info("Get devices for selected node: {} and universe: {}", selected_node_ip(), selected_universe());
    std::map<Bytes, std::shared_ptr<Device>> on_node;
    for (auto& d : all)
      if (d->node_ip() == node->get_ip_addr()) on_node.emplace(d->get_uid(), d);
    for (int u : universes) {
      for (auto& uid : node->get_devices_uid_from_port_addr(u).value_or(std::vector<Bytes>{}))
        if (auto it = on_node.find(uid); it != on_node.end()) out.push_back(it->second);
    }
  }
  curr_devices_ = std::move(out);
}

bool Ethernet::remove_device_by_index(int index) {
  int n = static_cast<int>(curr_devices_.size());
  if (index >= n || index < -n) return false;
  auto device = curr_devices_[static_cast<std::size_t>(index < 0 ? n + index : index)];
  curr_devices_.erase(std::find(curr_devices_.begin(), curr_devices_.end(), device));
  auto& all = device_list();
  all.erase(std::remove(all.begin(), all.end(), device), all.end());
  return true;
}

void Ethernet::set_node_ip(const std::string& ip) {
  if (ip == selected_node_ip()) return;
  RdmDmxNetworkBase::set_node_ip(ip);
  update_curr_devices_list();
}

void Ethernet::set_universe(int universe) {
  if (universe == selected_universe()) return;
  RdmDmxNetworkBase::set_universe(universe);
  update_curr_devices_list();
}

bool Ethernet::rebuild() {
  std::vector<std::shared_ptr<ArtNetNode>> targets;
  if (all_nodes_selected()) {
    logger()->info("Initiate network rebuilding for all nodes");
    targets = nodes();
  } else if (auto n = find_node(selected_node_ip())) {
    targets.push_back(n);
  }
  for (auto& node : targets) {
    logger()->debug("Initiate network rebuilding for node {}", node->get_ip_addr());
    std::vector<int> universes = selected_universe() == -1 ? node->get_all_output_port_addr()
                                                           : std::vector<int>{selected_universe()};
    for (int u : universes) {
      ArtTodControlRequest req;
      req.set_cmd(node->get_subnet_addr(), u);
      if (auto p = req.generate()) queue(*p, node->get_ip_addr());
    }
  }
  discover_devices();
  return true;
}

}  // namespace ombrix
