/*
 * Runs the Art-Net interface. activate() binds a UDP endpoint on the interface's own I/O thread
 * and starts loops that receive, poll, send and re-send DMX. Each datagram is size-checked by
 * datagram_fault and dispatched by handle_datagram: poll replies create or refresh ArtNetNode
 * entries and ask for their TODs, TOD blocks are assembled per node, bind index and Port-Address,
 * and RDM answers go to the protocol. discover_devices and devices_for build the device lists from
 * the stored TODs. Node, endpoint, selection and DMX state are each guarded by their own mutex,
 * because the I/O thread and callers touch them concurrently.
 */
#include "OmbrixLib/network_interfaces/ethernet.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {

constexpr std::size_t POLL_REPLY_MIN = 207;  // the Art-Net 3 reply; later ones are longer
constexpr std::size_t POLL_REPLY_MAX = 512;
constexpr std::size_t IP_PROG_REPLY_MIN = 34;
constexpr std::size_t IP_PROG_REPLY_MAX = 64;
// The UID count is byte 27, the last header byte; the UIDs start right after it.
constexpr std::size_t TOD_HEADER = 28;
// Size bounds below are this header plus the frame bounds: 24 + 25 = 49 bytes at least and 24 +
// 256 = 280 at most.
constexpr std::size_t RDM_HEADER = 24;
constexpr std::size_t RDM_FRAME_MIN = 25;   // without start code: no data, checksum included
constexpr std::size_t RDM_FRAME_MAX = 256;  // without start code
constexpr uint8_t TOD_NOT_AVAILABLE = 0xFF;

// Why a datagram is not taken; empty when it is. Only the kinds the
// interface reads are checked; other operation codes are dropped unread.
std::string datagram_fault(const Bytes& d) {
  // The length test runs first, so the 8-byte ID comparison never reads past a short datagram.
  if (d.size() < MessageReqBase::HEADER_SIZE - 2 || std::memcmp(d.data(), MessageReqBase::ID, 8) != 0)
    return "not an Art-Net packet";
  const auto n = d.size();
  // Empty string means the size is in range; for example, a 300-byte ArtPollReply passes and a
  // 150-byte one is reported as truncated.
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
      // The minimum size grows with the stated count: a count of 3 needs the 28-byte header plus
      // three UIDs. A packet shorter than its own count is refused here.
      if (count > Ethernet::MAX_TOD_UIDS_PER_PACKET) return fmt::format("ArtTodData with {} UIDs", count);
      return size_fault("ArtTodData", TOD_HEADER + count * SIZE_UID,
                        TOD_HEADER + Ethernet::MAX_TOD_UIDS_PER_PACKET * SIZE_UID);
    }
    case OpCodes::OpRdm:
      return size_fault("ArtRdm", RDM_HEADER + RDM_FRAME_MIN, RDM_HEADER + RDM_FRAME_MAX);
    default:
      // Opcodes not checked here go on to the parser, which decides whether they are used.
      return {};
  }
}

bool is_broadcast_destination(const std::string& ip) {
  return ip.size() >= 3 && ip.compare(ip.size() - 3, 3, "255") == 0;
}

// What one ArtPollReply (one bind index of a node) says.
struct PollReplyInfo {
  int bind_index = 1;
  int net = 0;
  std::vector<int> outputs;  // whole Port-Addresses of its DMX output ports
  ArtNetNode::Details details;
};

// Copies one ArtPollReply into plain values, so on_poll_reply can read them before taking the node
// lock.
PollReplyInfo read_poll_reply(const Bytes& data) {
  ArtPollResponse reply(data);
  PollReplyInfo info;
  // A bind index of 0 is taken as 1, so the root bind index is always 1.
  info.bind_index = std::max<int>(1, reply.get_bind_index());
  info.net = reply.get_net_switch();
  info.outputs = reply.get_output_port_addresses();
  info.details.short_name = reply.get_short_name();
  info.details.long_name = reply.get_long_name();
  info.details.mac = reply.get_mac_text();
  // An all-zero MAC is stored as empty, which on_poll_reply treats as "no MAC" and never uses to
  // match a renumbered node.
  if (info.details.mac == "00:00:00:00:00:00") info.details.mac.clear();
  info.details.node_report = reply.get_node_report();
  info.details.firmware = reply.get_fw_version();
  info.details.rdm_capable = reply.supports_rdm();
  return info;
}

}  // namespace

// Resolves the settings once and hands the result to the private constructor; the int only tells
// the two overloads apart.
Ethernet::Ethernet(ArtNetSettings settings) : Ethernet(settings.resolved(), 0) {}

Ethernet::Ethernet(const ArtNetSettings& resolved, int)
    : RdmDmxNetworkBase(std::nullopt, std::nullopt),
      bind_address_(resolved.bind_address),
      poll_address_(resolved.poll_address),
      problem_(resolved.problem),
      rdm_wait_s_(ArtNetSettings::valid_rdm_wait(resolved.rdm_wait_s) ? resolved.rdm_wait_s
                                                                       : ArtNetSettings::DEFAULT_RDM_WAIT_S) {}

Ethernet::~Ethernet() { teardown_io(); }

// Does nothing when no I/O thread exists. The endpoint is taken out under the lock first, so udp()
// returns null from then on. The tasks are cancelled, and the endpoint is then closed and released
// by a call on the I/O thread before that thread is destroyed.
void Ethernet::teardown_io() {
  if (!io_) return;
  std::shared_ptr<ArtNetUDPProtocol> u;
  {
    std::lock_guard lk(udp_mutex_);
    u = std::move(udp_);
    udp_.reset();
  }
  io_->cancel_all();
  // The endpoint lives on the I/O thread: closed and let go there.
  io_->call([u = std::move(u)]() mutable {
    if (u && u->transport()) u->transport()->abort();
    u.reset();
  });
  io_.reset();
}

std::unique_ptr<InterfaceProtocol> Ethernet::make_interface_protocol() {
  auto p = std::make_unique<ArtRdmDmxProtocol>(this);
  // Each RDM request made through this protocol waits rdm_wait_s_ for its answer.
  p->set_response_timeout(rdm_wait_s_);
  return p;
}

std::shared_ptr<ArtNetUDPProtocol> Ethernet::udp() const {
  // Returns a shared copy, so a caller keeps the endpoint alive even if teardown or deactivate
  // resets udp_ meanwhile.
  std::lock_guard lk(udp_mutex_);
  return udp_;
}

bool Ethernet::is_connected() const {
  auto u = udp();
  return u && u->is_connected();
}

// ------------------------------------------------------------------ lifecycle

awaitable<void> Ethernet::activate() {
  // Clears the terminated flag before any loop starts, since every loop exits once it is set. An
  // existing I/O thread is reused, so activate after deactivate works.
  set_terminated(false);
  interface_protocol();  // made here, before any worker needs it
  if (!io_) io_ = std::make_unique<IoThread>("ArtNet I/O");
  std::shared_ptr<ArtNetUDPProtocol> u;
  std::string error;
  // Settings are checked in order: resolution problem, bind address, poll address. The first fault
  // found is the one logged.
  if (!problem_.empty())
    error = problem_;
  else if (!is_ipv4_address(bind_address_))
    error = fmt::format("Art-Net bind address '{}' is not an IPv4 address", bind_address_);
  else if (!is_ipv4_address(poll_address_))
    error = fmt::format("Art-Net poll address '{}' is not an IPv4 address", poll_address_);
  if (error.empty()) {
    u = std::make_shared<ArtNetUDPProtocol>(poll_address_, io_->io(), poll_interval_s_);
    u->set_on_poll([this] { on_poll(); });
    // Binding runs on the I/O thread, which owns the endpoint; a thrown error comes back as its
    // text and takes the failure path below.
    error = io_->call([&]() -> std::string {
      try {
        create_datagram_endpoint(*u, bind_address_, ArtNetUDPProtocol::PORT, true, io_->io());
        return {};
      } catch (const std::exception& e) {
        return e.what();
      }
    });
  }
  // On failure udp_ stays null, so is_connected() stays false; the unbound endpoint is released on
  // the I/O thread.
  if (!error.empty()) {
    logger()->error("Error establishing connection: {}", error);
    if (u) io_->call([u = std::move(u)]() mutable { u.reset(); });
    co_await async_sleep(1);
    logger()->debug("ArtNet activated");
    co_return;
  }
  {
    // udp_ is published only after a successful bind, so queue() never sends through an unbound
    // endpoint.
    std::lock_guard lk(udp_mutex_);
    udp_ = u;
  }
  logger()->debug("({}) Setting up protocol successfully: {}:{}", class_name(), bind_address_,
                  ArtNetUDPProtocol::PORT);
  // Each loop holds the endpoint's protocol for as long as it runs.
  auto hold = [](std::shared_ptr<ArtNetUDPProtocol> keep, awaitable<void> op) -> awaitable<void> {
    (void)keep;
    co_await std::move(op);
  };
  // receive_loop and keep_alive_loop take the endpoint by value; the poll and send loops are
  // wrapped in hold so the endpoint outlives each of them.
  io_->spawn(receive_loop(u), "Running ArtNet");
  io_->spawn(hold(u, u->poll_loop()), "ArtNet poll");
  io_->spawn(hold(u, u->send_loop()), "ArtNet send");
  io_->spawn(keep_alive_loop(u), "ArtNet DMX keep-alive");
  logger()->debug("ArtNet activated");
}

awaitable<void> Ethernet::receive_loop(std::shared_ptr<ArtNetUDPProtocol> u) {
  // Each receive waits at most 0.3 s, so a set terminated flag or a lost connection ends the loop
  // within about that time.
  while (!is_terminated() && u->is_connected()) {
    auto [data, from] = co_await u->receive(0.3);
    if (data && from) handle_datagram(*data, *from);
  }
  logger()->debug("ArtNet task done");
}

awaitable<void> Ethernet::keep_alive_loop(std::shared_ptr<ArtNetUDPProtocol> u) {
  while (!is_terminated() && u->is_connected()) {
    // With DMX_KEEP_ALIVE_S at 1.0 the loop wakes every 0.25 s, so a universe is re-sent between
    // 1.0 and about 1.25 s after it was last sent.
    co_await async_sleep(DMX_KEEP_ALIVE_S / 4);
    keep_dmx_alive();
  }
}

awaitable<void> Ethernet::deactivate() {
  // Sets terminated first so the loops stop. The endpoint is then taken out under the lock and
  // aborted on the I/O thread before the tasks are cancelled.
  set_terminated(true);
  std::shared_ptr<ArtNetUDPProtocol> u;
  {
    std::lock_guard lk(udp_mutex_);
    u = std::move(udp_);
    udp_.reset();
  }
  if (io_) {
    io_->call([&u] {
      if (u && u->transport()) u->transport()->abort();
    });
    io_->cancel_all();
    // Waits up to 200 × 10 ms = 2 s for the tasks to finish before releasing the endpoint on the
    // I/O thread. io_ itself is kept for the next activate.
    for (int i = 0; i < 200 && io_->running() > 0; ++i) co_await async_sleep(0.01);
    if (io_->running() > 0) logger()->warn("ArtNet I/O tasks still running after deactivation");
    io_->call([u = std::move(u)]() mutable { u.reset(); });
  }
  {
    std::lock_guard lk(dmx_mutex_);
    // No kept frame remains, so nothing is re-sent after deactivation.
    kept_frames_.clear();
  }
  // The nodes themselves stay listed; only their devices are removed.
  for (auto& n : nodes()) n->remove_devices();
  logger()->debug("Deactivation Completed.");
}

// ------------------------------------------------------------------ receiving

void Ethernet::handle_datagram(const Bytes& data, const UdpAddress& from) {
  const std::string& s = from.ip;
  if (s == bind_address_) return;  // our own polls and broadcasts
  // Size faults are logged and dropped before parsing, so the parser only sees packets of
  // plausible length.
  if (auto fault = datagram_fault(data); !fault.empty()) {
    logger()->debug("Ignoring datagram from {}: {}", s, fault);
    return;
  }
  auto parsed = MessageFactory::parse_packet(data);
  if (!parsed) return;
  // Poll replies are taken from any sender because they are what creates nodes; every other kind
  // needs a node already known by its IP.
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
    // art_protocol() is null when the interface protocol is not an ArtRdmDmxProtocol; the answer
    // is then dropped.
    if (auto* p = art_protocol()) p->recv_response(rdm->get_rdm_packet(), s);
  }
}

// Removes the node together with its unfinished TOD assemblies and kept DMX frames, both keyed by
// its IP, so keep-alive stops sending to it. Its devices stay in device_list until
// discover_devices drops them.
void Ethernet::drop_node(const std::shared_ptr<ArtNetNode>& node, const std::string& why) {
  {
    std::lock_guard lk(nodes_mutex_);
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
    std::erase_if(tod_blocks_, [&](auto& e) { return std::get<0>(e.first) == node->get_ip_addr(); });
  }
  {
    std::lock_guard lk(dmx_mutex_);
    std::erase_if(kept_frames_, [&](auto& e) { return e.first.first == node->get_ip_addr(); });
  }
  logger()->info("Node {} is gone: {}", node->get_name_with_ip(), why);
}

// Finds the node by sender IP, or else by MAC among nodes that missed at least two polls.
void Ethernet::on_poll_reply(const Bytes& data, const std::string& from) {
  PollReplyInfo info = read_poll_reply(data);
  std::shared_ptr<ArtNetNode> node, renumbered;
  bool is_new = false;
  {
    std::lock_guard lk(nodes_mutex_);
    for (auto& n : nodes_) {
      if (n->get_ip_addr() == from) node = n;
      // A node that answers from a new address with the MAC of one that has
      // stopped answering was renumbered. Two live nodes may share a MAC
      // (children of one device): one that still answers stays.
      else if (!info.details.mac.empty() && n->mac() == info.details.mac && n->missed_polls() >= 2) renumbered = n;
    }
  }
  // drop_node takes nodes_mutex_ itself, so it is called only after the search block has released
  // that lock.
  if (!node && renumbered) drop_node(renumbered, fmt::format("it answers from {} now", from));
  if (!node) {
    std::lock_guard lk(nodes_mutex_);
    logger()->debug("Creating new node with IP: {}", from);
    node = std::make_shared<ArtNetNode>(from, info.details.short_name, info.details.long_name, info.net);
    nodes_.push_back(node);
    is_new = true;
  }
  node->answered();
  node->set_details(info.details);
  // Only the root bind index sets the node's Net; other bind indexes add ports.
  if (info.bind_index == 1) node->set_subnet_addr(info.net);
  node->set_bind_ports(info.bind_index, info.outputs);
  // Only a new node is sent one ArtIpProg request; its reply marks remote programming as supported
  // in handle_datagram.
  if (is_new) {
    if (auto p = ArtIpProgRequest().generate()) queue(*p, from);
  }
  // Every reply refreshes the TODs of its ports. Asked even of nodes that
  // do not say they are RDM capable: some leave the bit clear, and a node
  // without RDM ignores the request.
  request_tod(from, info.outputs);
}

void Ethernet::request_tod(const std::string& ip, const std::vector<int>& port_addrs) {
  // One request per Net: the addresses of a request are low bytes under its Net.
  std::map<int, std::vector<int>> by_net;
  // Port-Addresses are grouped by Net, so addresses under two Nets produce two requests.
  for (int pa : port_addrs) by_net[port_net(pa)].push_back(pa);
  for (auto& [net, pas] : by_net) {
    ArtTodRequest req;
    req.set_port_addresses(pas);
    if (auto p = req.generate()) queue(*p, ip);
  }
}

void Ethernet::on_tod_data(const Bytes& data, const std::string& from) {
  ArtTodData tod(data);
  const int addr = tod.get_port_address();
  const int bind = std::max<int>(1, tod.get_bind_index());
  // A node that has no table yet leaves nothing stored; the next poll reply asks again.
  if (tod.get_cmd_response() == TOD_NOT_AVAILABLE) {
    logger()->debug("Node {} has no TOD for port {} yet", from, port_address_text(addr));
    return;
  }
  auto node = find_node(from);
  if (!node) return;
  auto all = tod.get_tod();
  std::vector<Bytes> uids;
  // Takes at most the stated UID count, even if the list holds more entries.
  for (std::size_t i = 0; i < all.size() && i < tod.get_uid_count(); ++i) uids.emplace_back(all[i].begin(), all[i].end());
  const int total = tod.get_uid_total();
  const int block = tod.get_block_count();
  std::vector<Bytes> complete;
  {
    // A TOD of more UIDs than one packet holds comes in numbered blocks,
    // which another controller's request may repeat or interleave: blocks
    // are kept by number, and the table is taken once every UID is in.
    std::lock_guard lk(nodes_mutex_);
    auto& a = tod_blocks_[{from, bind, addr}];
    // A changed total means a new table, so blocks of the earlier one are discarded.
    if (a.total != total) {
      a.blocks.clear();
      a.total = total;
    }
    // A repeated block number replaces the earlier copy instead of adding to it.
    a.blocks[block] = std::move(uids);
    // UIDs are deduplicated across blocks. For example, with a total of 250, block 0 holding 200
    // and block 1 holding 50 complete the table; until then it returns here.
    std::vector<Bytes> seen;
    for (auto& [n, list] : a.blocks)
      for (auto& uid : list)
        if (std::find(seen.begin(), seen.end(), uid) == seen.end()) seen.push_back(uid);
    if (static_cast<int>(seen.size()) < total) return;
    // More distinct UIDs than the total are cut down to the total.
    seen.resize(static_cast<std::size_t>(total));
    complete = std::move(seen);
    // The finished assembly is removed, so the next TOD for this key starts empty.
    tod_blocks_.erase({from, bind, addr});
  }
  // The node is updated after the lock is released.
  node->set_devices_uid(addr, std::move(complete), bind);
}

void Ethernet::on_poll() {
  std::vector<std::shared_ptr<ArtNetNode>> gone;
  for (auto& n : nodes())
    if (n->poll_sent() > MISSED_POLLS_GONE) gone.push_back(n);
  for (auto& n : gone) drop_node(n, fmt::format("it answered none of the last {} polls", MISSED_POLLS_GONE));
  // A TOD still missing blocks after a whole poll period is asked for again.
  std::vector<std::pair<std::string, int>> again;
  {
    std::lock_guard lk(nodes_mutex_);
    for (auto& [key, a] : tod_blocks_)
      if (++a.polls > 1) again.emplace_back(std::get<0>(key), std::get<2>(key));
  }
  for (auto& [ip, pa] : again) {
    logger()->debug("TOD of {} port {} is incomplete; asking again", ip, port_address_text(pa));
    request_tod(ip, {pa});
  }
}

// -------------------------------------------------------------------- sending

bool Ethernet::queue(Bytes packet, const std::string& ip, std::function<void(bool)> sent) {
  auto u = udp();
  // Returns false when the interface is not active, since udp() is then null.
  return u && u->transmit(std::move(packet), ip, std::move(sent));
}

std::shared_ptr<ArtNetNode> Ethernet::destination(const std::string& dest_ip, const char* what) {
  // Empty and *.255 destinations are refused; nothing here sends to every node at once.
  if (is_broadcast_destination(dest_ip) || dest_ip.empty()) {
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

bool Ethernet::send_dmx_packet(const std::string& ip, int port_addr, const Bytes& data) {
  std::optional<Bytes> packet;
  {
    std::lock_guard lk(dmx_mutex_);
    // The sequence cycles 1 to 255 and never returns to 0: 255 % 255 + 1 = 1.
    dmx_sequence_ = dmx_sequence_ % 255 + 1;
    // Sequence, shared request object and kept frame are updated under one lock, so concurrent
    // senders cannot interleave their packets.
    dmx_request_.set_port_data(port_addr, dmx_sequence_, data);
    packet = dmx_request_.generate();
    // Recording the frame with its send time is what makes keep_dmx_alive repeat it.
    kept_frames_[{ip, port_addr}] = KeptFrame{data, std::chrono::steady_clock::now()};
  }
  return packet && queue(std::move(*packet), ip);
}

bool Ethernet::send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) {
  auto node = destination(dest_ip, "DMX");
  if (!node) return false;
  // -1 sends the same slots to every output port of the node.
  std::vector<int> ports = port_addr == -1 ? node->get_all_output_port_addr() : std::vector<int>{port_addr};
  if (ports.empty()) {
    logger()->error("DMX not sent: node {} has no universe", node->get_name_with_ip());
    return false;
  }
  // ArtDmx carries an even number of slots, at least two.
  Bytes data(slots.begin(), slots.end());
  // Padding examples: one slot becomes two, and three become four.
  if (data.size() < 2) data.resize(2, 0);
  if (data.size() % 2) data.push_back(0);
  bool ok = true;
  for (int p : ports) {
    // An invalid Port-Address stops the whole send, even though packets to earlier ports have
    // already been queued.
    if (p < 0 || p > PORT_ADDRESS_MAX) {
      logger()->error("DMX not sent: {} is not a Port-Address", p);
      return false;
    }
    logger()->debug("sending dmx to {} - port addr (universe): {} ", dest_ip, port_address_text(p));
    // One failed port makes the result false, but the remaining ports are still sent.
    ok = send_dmx_packet(dest_ip, p, data) && ok;
  }
  return ok;
}

void Ethernet::keep_dmx_alive() {
  const auto now = std::chrono::steady_clock::now();
  const auto stale = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(DMX_KEEP_ALIVE_S));
  std::vector<std::pair<std::pair<std::string, int>, Bytes>> due;
  {
    std::lock_guard lk(dmx_mutex_);
    // Due frames are copied out under the lock and sent after releasing it, because
    // send_dmx_packet takes the same non-recursive mutex.
    for (auto& [key, f] : kept_frames_)
      if (now - f.sent >= stale) due.emplace_back(key, f.slots);
  }
  // Each resend refreshes the frame's send time, so a universe goes out again only after another
  // full keep-alive period.
  for (auto& [key, slots] : due) send_dmx_packet(key.first, key.second, slots);
}

void Ethernet::stop_dmx(bool) {
  // Clearing the kept frames ends keep-alive; no final frame is sent, and the flag is not read.
  std::lock_guard lk(dmx_mutex_);
  kept_frames_.clear();
}

bool Ethernet::send_rdm(ByteView frame, const std::string& dest_ip, int port_addr, std::function<void(bool)> sent) {
  auto node = destination(dest_ip, "RDM");
  if (!node) return false;
  if (port_addr < 0 || port_addr > PORT_ADDRESS_MAX) {
    logger()->error("RDM not sent to {}: {} is not a Port-Address", dest_ip, port_addr);
    return false;
  }
  ArtRdmRequest req;
  req.set_port_data(port_addr, Bytes(frame.begin(), frame.end()));
  auto packet = req.generate();
  if (!packet) {
    logger()->error("Cannot send RDM to {} port address {}", dest_ip, port_address_text(port_addr));
    return false;
  }
  // sent is handed to the endpoint's transmit; whether and when it runs is decided there.
  return queue(std::move(*packet), dest_ip, std::move(sent));
}

std::optional<ArtNetTarget> Ethernet::route_of(ByteView uid) const {
  // The first node, in answer order, whose TOD holds the UID wins.
  for (auto& n : nodes())
    if (auto pa = n->port_of(uid)) return ArtNetTarget{n->get_ip_addr(), *pa};
  return std::nullopt;
}

std::vector<ArtNetTarget> Ethernet::ports_of(const ArtNetTarget& target) const {
  std::vector<ArtNetTarget> out;
  for (auto& n : nodes()) {
    if (!target.all_nodes() && n->get_ip_addr() != target.node_ip) continue;
    // With every node selected, or universe -1, each node's TOD ports are listed; otherwise only
    // the given universe is listed.
    std::vector<int> universes = target.universe == -1 || target.all_nodes() ? n->get_tod_port_addrs()
                                                                             : std::vector<int>{target.universe};
    for (int u : universes) out.push_back({n->get_ip_addr(), u});
  }
  return out;
}

ArtNetTarget Ethernet::selection() const {
  std::lock_guard lk(selection_mutex_);
  return selection_;
}

// -------------------------------------------------------------------- devices

std::vector<std::shared_ptr<ArtNetNode>> Ethernet::nodes() const {
  // Returns a copy, so callers can iterate while the I/O thread adds or drops nodes.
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
  const auto live = nodes();
  // A full discovery clears every list; only_new keeps known devices and drops only those whose
  // node is gone.
  if (!only_new) {
    all.clear();
    for (auto& n : live) n->remove_devices();
  } else {
    // Devices of nodes that are gone leave the list.
    std::erase_if(all, [&](const std::shared_ptr<Device>& d) {
      return std::none_of(live.begin(), live.end(), [&](auto& n) { return n->get_ip_addr() == d->node_ip(); });
    });
  }
  // The manufacturer ID is split into high and low bytes and compared with the first two UID
  // bytes; other UIDs are logged and skipped.
  const uint8_t mfr_hi = static_cast<uint8_t>(MFR_OMBRIX_ID >> 8), mfr_lo = static_cast<uint8_t>(MFR_OMBRIX_ID & 0xFF);
  std::map<Bytes, bool> known;
  // The known set keeps a UID seen on several ports or nodes to one device, created for the first
  // port met.
  for (auto& d : all) known[d->get_uid()] = true;
  for (auto& node : live) {
    for (int addr : node->get_tod_port_addrs()) {
      for (auto& uid : node->get_devices_uid_from_port_addr(addr).value_or(std::vector<Bytes>{})) {
        try {
          // A wrong-length UID is thrown, caught and logged below; the loop goes on with the next
          // UID.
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
  // Counts the devices of the current selection, not all devices found.
  return static_cast<int>(curr_devices_.size());
}

bool Ethernet::all_nodes_selected() const { return selection().all_nodes(); }

std::vector<std::shared_ptr<Device>> Ethernet::devices_for(const ArtNetTarget& target) {
  std::vector<std::shared_ptr<Device>> out;
  auto& all = device_list();
  // With every node selected, the whole list is returned in list order rather than TOD order.
  if (target.all_nodes()) return all;
  auto node = find_node(target.node_ip);
  if (!node) {
    logger()->error("Node {} not found on network.", target.node_ip);
    return out;
  }
  std::vector<int> universes =
      target.universe == -1 ? node->get_tod_port_addrs() : std::vector<int>{target.universe};
  logger()->info("Get devices for selected node: {} and universe: {}", target.node_ip,
                 target.universe == -1 ? std::string("all") : port_address_text(target.universe));
  std::map<Bytes, std::shared_ptr<Device>> on_node;
  for (auto& d : all)
    if (d->node_ip() == node->get_ip_addr()) on_node.emplace(d->get_uid(), d);
  // A fixture moved to another port is in both TODs until the old one is
  // told again: listed once.
  std::set<Bytes> listed;
  for (int u : universes) {
    for (auto& uid : node->get_devices_uid_from_port_addr(u).value_or(std::vector<Bytes>{}))
      if (auto it = on_node.find(uid); it != on_node.end() && listed.insert(uid).second) out.push_back(it->second);
  }
  return out;
}

void Ethernet::update_curr_devices_list() { curr_devices_ = devices_for(selection()); }

bool Ethernet::remove_device_by_index(int index) {
  int n = static_cast<int>(curr_devices_.size());
  // Negative indexes count from the end: with three devices, -1 removes index 2. The device also
  // leaves the full list, but not its node.
  if (index >= n || index < -n) return false;
  auto device = curr_devices_[static_cast<std::size_t>(index < 0 ? n + index : index)];
  curr_devices_.erase(std::find(curr_devices_.begin(), curr_devices_.end(), device));
  auto& all = device_list();
  all.erase(std::remove(all.begin(), all.end(), device), all.end());
  return true;
}

void Ethernet::set_node_ip(const std::string& ip) {
  // Setting the same node again returns early, so the base setter runs and the list is rebuilt
  // only on a change.
  if (ip == selection().node_ip) return;
  RdmDmxNetworkBase::set_node_ip(ip);
  {
    std::lock_guard lk(selection_mutex_);
    selection_.node_ip = ip;
  }
  update_curr_devices_list();
}

void Ethernet::set_universe(int universe) {
  if (universe == selection().universe) return;
  RdmDmxNetworkBase::set_universe(universe);
  {
    std::lock_guard lk(selection_mutex_);
    selection_.universe = universe;
  }
  update_curr_devices_list();
}

bool Ethernet::flush(const std::string& node_ip, int port_addr) {
  // Out-of-range Port-Addresses send nothing and return false.
  if (port_addr < 0 || port_addr > PORT_ADDRESS_MAX) return false;
  ArtTodControlRequest req;
  req.set_port_address(port_addr);
  auto p = req.generate();
  return p && queue(*p, node_ip);
}

bool Ethernet::rebuild() {
  std::vector<std::shared_ptr<ArtNetNode>> targets;
  const auto sel = selection();
  if (sel.all_nodes()) {
    logger()->info("Initiate network rebuilding for all nodes");
    targets = nodes();
  } else if (auto n = find_node(sel.node_ip)) {
    targets.push_back(n);
  }
  for (auto& node : targets) {
    logger()->debug("Initiate network rebuilding for node {}", node->get_ip_addr());
    std::vector<int> universes =
        sel.universe == -1 || sel.all_nodes() ? node->get_tod_port_addrs() : std::vector<int>{sel.universe};
    // Flushes every chosen universe; the rediscovered TODs come later with poll replies.
    for (int u : universes) flush(node->get_ip_addr(), u);
  }
  // Rebuilds from the TODs known now with a full discovery, and reports success whatever the
  // flushes returned.
  discover_devices();
  return true;
}

}  // namespace ombrix
