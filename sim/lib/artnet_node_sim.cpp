/*
 * Simulates one Art-Net node as a pure function of datagrams and time. handle() first runs the
 * fail-safe tick, then screens the Art-Net ID and ProtVer, then dispatches by opcode to the
 * ArtPollReply, ArtIpProgReply, ArtTodData and ArtRdm builders or to the DMX path. Port index i
 * ties together desc_.ports[i], lines_[i] and ports_[i]; port_index() maps a received Net and low
 * address byte to that index. DMX reaches a line through put_on_line(), which stores the time that
 * tick() later compares against the timeout to put zeros on a silent port. Replies come back as
 * ArtNetOutgoing values with a destination and a delay, and counters_ tallies what was handled and
 * what was ignored.
 */
#include "sim/lib/artnet_node_sim.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

#include "sim/lib/dmx_monitor.hpp"

namespace ombrix::sim {

namespace {

// The eight-byte Art-Net ID, NUL included, that starts every packet; handle() compares all eight
// bytes.
constexpr char ID[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
// Opcodes as numbers; on the wire they travel low byte first, so OP_DMX 0x5000 arrives as 0x00
// then 0x50 at offsets 8 and 9.
constexpr std::uint16_t OP_POLL = 0x2000, OP_POLL_REPLY = 0x2100, OP_DMX = 0x5000, OP_TOD_REQUEST = 0x8000,
                        OP_TOD_DATA = 0x8100, OP_TOD_CONTROL = 0x8200, OP_RDM = 0x8300, OP_IP_PROG = 0xF800,
                        OP_IP_PROG_REPLY = 0xF900;
// ProtVer, sent as the two bytes 0 and 14 in headers, and also the lowest version handle()
// accepts.
constexpr std::uint8_t PROT_VER = 14;
// UIDs per ArtTodData packet; 450 UIDs go out as blocks of 200, 200 and 50.
constexpr std::size_t TOD_BLOCK = 200;
constexpr std::uint8_t RDM_DISCOVERY_COMMAND = 0x10;
constexpr std::uint16_t SIM_ESTA_CODE = 0x7FF0;  // prototype range: a simulator is no product
constexpr std::uint16_t OEM_UNKNOWN = 0x00FF;
constexpr std::uint8_t TOD_FLUSH = 0x01;
constexpr std::uint8_t STATUS1_NORMAL_FRONT_PANEL = 0xD0;  // indicators normal, addresses set on the front panel
constexpr std::uint8_t STATUS1_RDM_CAPABLE = 0x02;
constexpr std::uint8_t STATUS2_15_BIT_ADDRESS = 0x08;
// Set in Status3 only when dmx_timeout_s is positive, matching tick(), which puts zeros on the
// line only then.
constexpr std::uint8_t STATUS3_FAILSAFE_ZERO = 0x40;
constexpr std::uint8_t GOOD_OUTPUT_A_DATA = 0x80;
constexpr std::uint8_t GOOD_OUTPUT_B_RDM_DISABLED = 0x80;
constexpr std::uint8_t GOOD_OUTPUT_B_CONTINUOUS = 0x40;
// Slots after the start code; an ArtDmx longer than this is ignored, and a fail-safe frame is this
// many zeros plus the start code.
constexpr std::size_t DMX_SLOTS = 512;

// What the buffers of a real node's names held before the current text:
// an older, longer name and erased flash. Never a zero byte.
constexpr std::string_view LEFTOVER =
    "\xFF\xFF"
    "DMX-NODE-4 FACTORY DEFAULT NAME \x01\x7F\xA5\x5A\xFE\x80\xC2";
// Names written in an 8-bit code page, and bytes of a half-written one: a
// Latin-1 letter, a lead byte before ASCII, bytes UTF-8 never uses, a
// truncated sequence, an overlong encoding and a lone continuation byte.
constexpr std::string_view LATIN1_SHORT = "B\xFC" "hne ";
constexpr std::string_view BROKEN_LONG = "Sc\xE8" "ne \xC3(" " \xFF\xFE \xE2\x82 \xC0\xAF \x80 ";

// Reads the opcode low byte first from bytes 8 and 9; callers check that the datagram holds at
// least 12 bytes before calling.
std::uint16_t opcode_of(std::span<const std::uint8_t> d) {
  return static_cast<std::uint16_t>(d[8] | d[9] << 8);
}

// Starts a packet with the ID and the opcode (10 bytes), plus ProtVer (12 bytes) unless
// with_version is false, as for ArtPollReply, whose layout has no ProtVer.
Bytes header(std::uint16_t opcode, bool with_version = true) {
  Bytes b(ID, ID + 8);
  b.push_back(static_cast<std::uint8_t>(opcode & 0xFF));
  b.push_back(static_cast<std::uint8_t>(opcode >> 8));
  if (with_version) {
    b.push_back(0);
    b.push_back(PROT_VER);
  }
  return b;
}

std::uint32_t ip_value(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) throw std::invalid_argument("bad IPv4 address '" + ip + "'");
  return ntohl(a.s_addr);
}

// Inverse of ip_value: turns a host-order number back into dotted text.
std::string ip_text(std::uint32_t v) {
  in_addr a{};
  a.s_addr = htonl(v);
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// Writes s into a field of exactly size bytes: at most size - 1 bytes of text, then a NUL, then
// zeros or LEFTOVER bytes from its start. For size 18 and a 5-byte name, bytes 0..4 hold the name,
// byte 5 the NUL and bytes 6..17 LEFTOVER[0..11]; a 30-byte name is cut to 17. Since LEFTOVER has
// no zero byte, the first NUL always ends the text.
void put_fixed_text(Bytes& b, std::string_view s, std::size_t size, bool junk) {
  std::size_t n = std::min(s.size(), size - 1);  // always zero-terminated
  b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  b.push_back(0);
  for (std::size_t i = n + 1; i < size; ++i)
    b.push_back(junk ? static_cast<std::uint8_t>(LEFTOVER[(i - n - 1) % LEFTOVER.size()]) : 0);
}

}  // namespace

std::string ipv4_plus(const std::string& ip, std::uint32_t n) {
  std::uint32_t v = ip_value(ip);
  for (std::uint32_t i = 0; i < n; ++i) {
    do ++v;
    while ((v & 0xFF) == 0 || (v & 0xFF) == 0xFF);
  }
  return ip_text(v);
}

// Builds a whole installation. Fixtures are drawn in order from one list of nodes * universes *
// fixtures, so with 2 nodes, 3 universes and 4 fixtures, the first port of node 2 gets entries
// 12..15. Each port's fault seed is seed + node * 16 + port, which stays distinct across nodes for
// any allowed port count.
std::vector<ArtNetNodeDesc> default_artnet_nodes(const std::string& first_ip, int nodes, int universes, int fixtures,
                                                 bool random_uids, std::uint32_t seed, int first_universe) {
  if (universes < 1 || universes > ARTNET_MAX_NODE_PORTS)
    throw std::invalid_argument("a simulated Art-Net node has 1 to 16 output ports");
  // All ports share one Sub-Net, so first_universe 10 with 7 universes would reach 17 and is
  // refused, while 10 with 6 covers 10..15.
  if (first_universe < 0 || first_universe + universes > 16)
    throw std::invalid_argument("universes must lie within 0..15 of one sub-net");
  auto all = default_fixtures(nodes * universes * fixtures, random_uids, seed);
  std::vector<ArtNetNodeDesc> out;
  std::size_t next = 0;
  for (int n = 0; n < nodes; ++n) {
    ArtNetNodeDesc d;
    d.ip = ipv4_plus(first_ip, static_cast<std::uint32_t>(n));
    d.short_name = "OmbrixSim " + std::to_string(n + 1);
    d.long_name = "Ombrix simulated Art-Net node " + std::to_string(n + 1);
    for (int u = 0; u < universes; ++u) {
      ArtNetPortDesc p;
      p.universe = static_cast<std::uint8_t>(first_universe + u);
      // Relay auto-addressing is turned off on every port, whatever default_line_config(0) sets.
      p.line = default_line_config(0);
      p.line.auto_address_relays = false;
      p.line.faults.seed = seed + static_cast<std::uint32_t>(n * ARTNET_MAX_NODE_PORTS + u);
      for (int f = 0; f < fixtures; ++f) p.line.fixtures.push_back(all[next++]);
      d.ports.push_back(std::move(p));
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Rejects descriptions a node cannot announce: port counts outside 1..16, universes above 15 or
// repeated, Net above 127, Sub-Net above 15, and bad IP text. It then builds one SimLine and one
// PortState per port, in the order of desc_.ports, which every port index relies on.
ArtNetNodeSim::ArtNetNodeSim(ArtNetNodeDesc desc, std::string reply_ip)
    : desc_(std::move(desc)), reply_ip_(std::move(reply_ip)) {
  if (desc_.ports.empty() || desc_.ports.size() > static_cast<std::size_t>(ARTNET_MAX_NODE_PORTS))
    throw std::invalid_argument("a simulated Art-Net node has 1 to 16 ports");
  std::set<int> universes;
  for (const auto& p : desc_.ports)
    if (p.universe > 15 || !universes.insert(p.universe).second)
      throw std::invalid_argument("the ports of an Art-Net node need distinct universes 0..15");
  if (desc_.net > 0x7F || desc_.subnet > 0x0F) throw std::invalid_argument("Net is 0..127 and Sub-Net 0..15");
  const std::uint32_t ip = ip_value(desc_.ip);
  // Locally administered, made from the first address.
  mac_ = {0x02, 0x4F, static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
          static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)};
  for (const auto& p : desc_.ports) lines_.push_back(std::make_unique<SimLine>(p.line));
  ports_.resize(desc_.ports.size());
}

// Sub-Net 2 with a port on universe 5 gives 0x25 (37); the Net is not part of this low byte.
std::vector<int> ArtNetNodeSim::port_addresses() const {
  std::vector<int> out;
  for (const auto& p : desc_.ports) out.push_back((desc_.subnet & 0x0F) << 4 | (p.universe & 0x0F));
  return out;
}

// Adds the Net as bits 8..14, so Net 1 turns 0x25 into 0x125.
std::vector<int> ArtNetNodeSim::full_port_addresses() const {
  std::vector<int> out;
  for (int a : port_addresses()) out.push_back((desc_.net & 0x7F) << 8 | a);
  return out;
}

// Rounds up: 4 ports need 1 reply, 5 ports need 2, and 16 ports need 4.
int ArtNetNodeSim::bind_count() const {
  return static_cast<int>((desc_.ports.size() + ARTNET_PORTS_PER_REPLY - 1) / ARTNET_PORTS_PER_REPLY);
}

// Returns the index shared by desc_.ports, lines_ and ports_ for a received Net and low address
// byte, or -1 for another Net or an address no port carries.
int ArtNetNodeSim::port_index(std::uint8_t net, std::uint8_t address) const {
  if (net != desc_.net) return -1;
  auto addrs = port_addresses();
  for (std::size_t i = 0; i < addrs.size(); ++i)
    if (addrs[i] == address) return static_cast<int>(i);
  return -1;
}

// Matches the low address byte only and, unlike port_index(), does not check the Net.
SimLine* ArtNetNodeSim::line(int port_addr) {
  auto addrs = port_addresses();
  for (std::size_t i = 0; i < addrs.size(); ++i)
    if (addrs[i] == port_addr) return lines_[i].get();
  return nullptr;
}

// Searches the lines in port order and returns the first fixture with this UID.
SimFixture* ArtNetNodeSim::find(const Uid& uid) {
  for (auto& l : lines_)
    if (auto* f = l->find(uid)) return f;
  return nullptr;
}

// Parses the new text before changing anything, so a bad address throws and leaves the node as it
// was; later ArtPollReply and ArtIpProgReply packets carry the new IP.
void ArtNetNodeSim::renumber(std::string ip, std::string reply_ip) {
  ip_value(ip);  // throws on bad text
  desc_.ip = std::move(ip);
  reply_ip_ = std::move(reply_ip);
}

// A null monitor turns recording off in both put_on_line() and tick().
void ArtNetNodeSim::set_monitor(DmxMonitor* monitor, int key_base) {
  monitor_ = monitor;
  monitor_key_base_ = key_base;
}

// One reply per BindIndex, numbered from 1 up to bind_count().
std::vector<Bytes> ArtNetNodeSim::poll_replies() const {
  std::vector<Bytes> out;
  for (int bind = 1; bind <= bind_count(); ++bind) out.push_back(poll_reply(bind));
  return out;
}

// Builds the ArtPollReply for one group of four ports. For bind 2 of a 5-port node, first is 4 and
// count is 1, so only slot 0 of each four-entry array describes a port and the other slots are
// zero.
Bytes ArtNetNodeSim::poll_reply(int bind) const {
  const std::size_t first = static_cast<std::size_t>(bind - 1) * ARTNET_PORTS_PER_REPLY;
  const std::size_t count = std::min<std::size_t>(ARTNET_PORTS_PER_REPLY, desc_.ports.size() - first);
  auto has = [&](std::size_t i) { return i < count; };
  Bytes b = header(OP_POLL_REPLY, false);
  const std::uint32_t ip = ip_value(desc_.ip);
  put_u32(b, ip);
  b.push_back(ARTNET_UDP_PORT & 0xFF);  // Port, low byte first
  b.push_back(ARTNET_UDP_PORT >> 8);
  b.push_back(1);  // VersInfoH
  b.push_back(0);  // VersInfoL
  b.push_back(desc_.net & 0x7F);
  b.push_back(desc_.subnet & 0x0F);
  b.push_back(OEM_UNKNOWN >> 8);
  b.push_back(OEM_UNKNOWN & 0xFF);
  b.push_back(0);  // Ubea version
  b.push_back(STATUS1_NORMAL_FRONT_PANEL | (desc_.rdm ? STATUS1_RDM_CAPABLE : 0));
  b.push_back(SIM_ESTA_CODE & 0xFF);  // EstaMan, low byte first
  b.push_back(SIM_ESTA_CODE >> 8);
  const bool junk = desc_.name_junk;
  if (desc_.invalid_utf8_names) {
    put_fixed_text(b, std::string(LATIN1_SHORT) + desc_.short_name, 18, junk);
    put_fixed_text(b, std::string(BROKEN_LONG) + desc_.long_name, 64, junk);
  } else {
    put_fixed_text(b, desc_.short_name, 18, junk);
    put_fixed_text(b, desc_.long_name, 64, junk);
  }
  // counters_.polls is raised before the replies are built, so the answer to the first poll
  // reports [1]; the count wraps at 10000.
  put_fixed_text(b, "#0001 [" + std::to_string(counters_.polls % 10000) + "] Power On Tests successful", 64, junk);
  b.push_back(0);  // NumPortsHi
  b.push_back(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < 4; ++i) b.push_back(has(i) ? 0x80 : 0);  // PortTypes: DMX512 output
  for (std::size_t i = 0; i < 4; ++i) b.push_back(0);                  // GoodInput
  // GoodOutputA reports data only once a port has had an ArtDmx; dmx_seen stays set even while the
  // fail-safe holds the line at zero.
  for (std::size_t i = 0; i < 4; ++i) b.push_back(has(i) && ports_[first + i].dmx_seen ? GOOD_OUTPUT_A_DATA : 0);
  for (std::size_t i = 0; i < 4; ++i) b.push_back(0);  // SwIn
  // SwOut carries the universe nibble; together with the Sub-Net sent above, it rebuilds the
  // port's low address byte.
  for (std::size_t i = 0; i < 4; ++i) b.push_back(has(i) ? desc_.ports[first + i].universe & 0x0F : 0);
  b.push_back(0);  // AcnPriority
  b.push_back(0);  // SwMacro
  b.push_back(0);  // SwRemote
  b.insert(b.end(), 3, 0);  // Spare
  b.push_back(0);           // Style: StNode
  b.insert(b.end(), mac_.begin(), mac_.end());
  put_u32(b, ip);  // BindIp: the root's, which is this address for every group
  // BindIndex is 1 for ports 1..4, 2 for ports 5..8, and so on, matching first above.
  b.push_back(static_cast<std::uint8_t>(bind));
  b.push_back(STATUS2_15_BIT_ADDRESS);
  // Each present port reports continuous output, plus RDM disabled when desc_.rdm is off.
  for (std::size_t i = 0; i < 4; ++i)  // GoodOutputB
    b.push_back(has(i) ? GOOD_OUTPUT_B_CONTINUOUS | (desc_.rdm ? 0 : GOOD_OUTPUT_B_RDM_DISABLED) : 0);
  b.push_back(desc_.dmx_timeout_s > 0 ? STATUS3_FAILSAFE_ZERO : 0);  // Status3: fail-safe, else hold last
  b.insert(b.end(), 6, 0);  // DefaultResponderUID
  b.push_back(0);           // UserHi
  b.push_back(0);           // UserLo
  b.push_back(0);           // RefreshRateHi
  b.push_back(44);          // RefreshRateLo
  b.insert(b.end(), 11, 0);  // Filler
  return b;  // 239 bytes
}

Bytes ArtNetNodeSim::ip_prog_reply() const {
  Bytes b = header(OP_IP_PROG_REPLY);
  b.insert(b.end(), 4, 0);  // Filler1..4
  put_u32(b, ip_value(desc_.ip));
  put_u32(b, 0xFFFF0000);   // ProgSm
  b.push_back(ARTNET_UDP_PORT >> 8);
  b.push_back(ARTNET_UDP_PORT & 0xFF);
  b.push_back(0);           // Status: DHCP off
  b.push_back(0);           // Spare2
  b.insert(b.end(), 4, 0);  // DefaultGateway
  b.insert(b.end(), 2, 0);  // Spare7, Spare8
  return b;  // 34 bytes
}

// Lists only the fixtures the line reaches at now that are also up, in the line's order;
// port_index is not range-checked here. At least one packet always goes out, so an empty port
// sends one block with UidTotal and UidCount both 0. UidTotal is the full count in every block and
// BlockCount is the block's index, so 450 UIDs give blocks 0, 1 and 2 with 200, 200 and 50 UIDs.
std::vector<Bytes> ArtNetNodeSim::tod_data(int port_index, TimePoint now) {
  auto& line = *lines_[static_cast<std::size_t>(port_index)];
  std::vector<Uid> uids;
  for (auto* f : line.reachable(now))
    if (f->is_up(now)) uids.push_back(f->uid());
  std::vector<Bytes> out;
  const std::size_t blocks = std::max<std::size_t>(1, (uids.size() + TOD_BLOCK - 1) / TOD_BLOCK);
  // The port's low address byte, the same value an ArtTodRequest names.
  const auto address = static_cast<std::uint8_t>(port_addresses()[static_cast<std::size_t>(port_index)]);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    Bytes b = header(OP_TOD_DATA);
    b.push_back(1);  // RdmVer
    // Port (1-4) within the group of its BindIndex: physical port = (BindIndex - 1) * 4 + Port.
    b.push_back(static_cast<std::uint8_t>(port_index % ARTNET_PORTS_PER_REPLY + 1));
    b.insert(b.end(), 6, 0);  // Spare1..6
    b.push_back(static_cast<std::uint8_t>(port_index / ARTNET_PORTS_PER_REPLY + 1));  // BindIndex
    b.push_back(desc_.net & 0x7F);                                                    // Net
    b.push_back(0);  // CommandResponse: TodFull
    b.push_back(address);
    put_u16(b, static_cast<std::uint16_t>(uids.size()));  // UidTotal
    b.push_back(static_cast<std::uint8_t>(blk));           // BlockCount
    std::size_t from = blk * TOD_BLOCK, to = std::min(uids.size(), from + TOD_BLOCK);
    b.push_back(static_cast<std::uint8_t>(to - from));  // UidCount
    for (std::size_t i = from; i < to; ++i) b.insert(b.end(), uids[i].begin(), uids[i].end());
    out.push_back(std::move(b));
  }
  return out;
}

// Under tod_interleave, blocks A, B, C go out as A, B, A, C, B, C, each block twice with the
// second copy one step behind; a single block is sent twice. tod_data always yields at least one
// block, so blocks[0] exists.
std::vector<Bytes> ArtNetNodeSim::tod_answer(int port_index, TimePoint now) {
  auto blocks = tod_data(port_index, now);
  if (!desc_.tod_interleave) return blocks;
  // A second controller's request arrives while the first answer is going
  // out: its blocks follow one behind, starting after block 1 of the first.
  std::vector<Bytes> out{blocks[0]};
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    out.push_back(blocks[i]);
    out.push_back(blocks[i - 1]);
  }
  out.push_back(blocks.back());
  return out;
}

// For each port that has had DMX and is not yet dark, once now is at least the timeout past its
// last frame, sends one full frame of zeros (start code plus 512 slots) and marks the port dark.
// The zeros therefore go out once, until put_on_line() clears the flag. A timeout of 0 or less
// turns this off.
void ArtNetNodeSim::tick(TimePoint now) {
  if (desc_.dmx_timeout_s <= 0) return;
  // Converts fractional seconds, such as 2.5, into the clock's own duration.
  const auto timeout = std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(desc_.dmx_timeout_s));
  for (std::size_t p = 0; p < ports_.size(); ++p) {
    auto& st = ports_[p];
    if (st.dark || !st.last_dmx || now - *st.last_dmx < timeout) continue;
    // The output carries on, at zero: the fixtures see full frames of nothing.
    Bytes dark(1 + DMX_SLOTS, 0);
    lines_[p]->dmx(dark, now);
    // The record is stamped with the time the fail-safe fell due (last frame plus timeout), not
    // the later now, so how often tick runs does not shift it.
    if (monitor_) monitor_->record(monitor_key_base_ + full_port_addresses()[p], dark, *st.last_dmx + timeout);
    st.dark = true;
    ++counters_.failsafes;
  }
}

std::vector<ArtNetOutgoing> ArtNetNodeSim::handle(std::span<const std::uint8_t> d, const std::string& from,
                                                  TimePoint now) {
  std::vector<ArtNetOutgoing> out;
  // The fail-safe runs even while the node is silent, so a silent node's outputs still go dark.
  tick(now);
  if (silent_) return out;
  // Too short for ID, opcode and ProtVer, or not starting with the ID: not an Art-Net packet.
  if (d.size() < 12 || std::memcmp(d.data(), ID, 8) != 0) {
    ++counters_.ignored;
    return out;
  }
  const std::uint16_t op = opcode_of(d);
  // Every packet a node reads carries ProtVer; older than 14 is not ours to answer.
  if (op != OP_POLL_REPLY && op != OP_IP_PROG_REPLY && (d[10] != 0 || d[11] < PROT_VER)) {
    ++counters_.ignored;
    return out;
  }
  switch (op) {
    case OP_POLL:
      // 14 bytes: the 12-byte header plus Flags and DiagPriority.
      if (d.size() < 14) break;
      ++counters_.polls;
      // One reply per group of four ports, each sent to the broadcast address or to the poller
      // through reply_to().
      for (auto& r : poll_replies()) out.push_back({std::move(r), reply_to(from)});
      return out;
    case OP_IP_PROG:
      if (d.size() < 34) break;
      // Reprogramming is not simulated: every request is answered as an enquiry.
      ++counters_.ip_progs;
      // The reply goes to the sender, never to reply_ip_.
      out.push_back({ip_prog_reply(), from});
      return out;
    case OP_TOD_REQUEST:
      return on_tod_request(d, from, now);
    case OP_TOD_CONTROL: {
      // Byte 21 is the Net, byte 22 the command and byte 23 the address; a node without RDM
      // ignores TOD control.
      if (!desc_.rdm || d.size() < 24) break;
      int p = port_index(d[21], d[23]);
      if (p < 0) break;
      ++counters_.tod_controls;
      // Any command other than flush is counted but gets no answer.
      if (d[22] != TOD_FLUSH) return out;
      // Discovery on the line is instantaneous here; the new TOD follows at once.
      for (auto& t : tod_answer(p, now)) out.push_back({std::move(t), reply_to(from)});
      return out;
    }
    case OP_RDM:
      return on_rdm(d, from, now);
    case OP_DMX:
      on_dmx(d, now);
      return out;
    default:
      return out;  // replies of other nodes, diagnostics, ...
  }
  // Reached only through a break: a known opcode whose packet was too short, reached a node
  // without RDM, or named a port this node lacks.
  ++counters_.ignored;
  return out;
}

// Answers a TodFull request (byte 22 zero) that names up to 32 addresses from byte 24 on, bounded
// also by the datagram's length. Each address this node carries under the Net in byte 21 gets its
// whole TOD, and an address listed twice gets it twice.
std::vector<ArtNetOutgoing> ArtNetNodeSim::on_tod_request(std::span<const std::uint8_t> d, const std::string& from,
                                                          TimePoint now) {
  std::vector<ArtNetOutgoing> out;
  bool ours = false;
  if (desc_.rdm && d.size() >= 24 && d[22] == 0) {
    const std::size_t count = std::min<std::size_t>(d[23], 32);
    for (std::size_t i = 0; i < count && 24 + i < d.size(); ++i) {
      int p = port_index(d[21], d[24 + i]);
      if (p < 0) continue;
      ours = true;
      for (auto& t : tod_answer(p, now)) out.push_back({std::move(t), reply_to(from)});
    }
  }
  // A request for other Port-Addresses (another Net, another node's
  // universes, none at all) is someone else's.
  if (ours) ++counters_.tod_requests;
  else ++counters_.ignored;
  return out;
}

// Accepts only RdmVer 1 (byte 12) and command ArProcess (byte 22), with at least 25 bytes of RDM
// after the 24-byte header; byte 23 picks the port.
std::vector<ArtNetOutgoing> ArtNetNodeSim::on_rdm(std::span<const std::uint8_t> d, const std::string& from,
                                                  TimePoint now) {
  std::vector<ArtNetOutgoing> out;
  if (!desc_.rdm || d.size() < 24 + 25 || d[12] != 1 || d[22] != 0) {
    ++counters_.ignored;
    return out;
  }
  int p = port_index(d[21], d[23]);
  if (p < 0) {
    ++counters_.ignored;
    return out;
  }
  // ArtRdm carries the RDM packet without its start code, so 0xCC is put back before parsing and
  // before the line sees the frame.
  Bytes frame{0xCC};
  frame.insert(frame.end(), d.begin() + 24, d.end());
  auto req = parse_rdm(frame);
  // Discovery is the node's own job and must not travel in ArtRdm.
  if (!req || req->cc == RDM_DISCOVERY_COMMAND) {
    ++counters_.ignored;
    return out;
  }
  ++counters_.rdm;
  // The line's answer includes its start code, which is dropped again when the ArtRdm is built
  // below.
  auto answer = lines_[static_cast<std::size_t>(p)]->rdm(frame, now);
  // A node passes on only answers that check out; a garbled one is dropped
  // as the line would lose it.
  if (rdm_silent_ || !answer || answer->garbled || answer->discovery || answer->bytes.size() < 2) return out;
  Bytes b = header(OP_RDM);
  b.push_back(1);           // RdmVer
  b.push_back(0);           // Filler2
  b.insert(b.end(), 7, 0);  // Spare1..7
  b.push_back(desc_.net & 0x7F);
  b.push_back(0);  // Command: ArProcess
  // Address: the request's own byte 23 is sent back unchanged.
  b.push_back(d[23]);
  b.insert(b.end(), answer->bytes.begin() + 1, answer->bytes.end());
  // Goes back to the sender rather than reply_ip_, after the line's own delay plus rdm_delay_s.
  out.push_back({std::move(b), from, answer->delay_s + desc_.rdm_delay_s});
  return out;
}

// ArtDmx layout: byte 12 is Sequence, 14 SubUni, 15 Net, 16..17 Length, with data from byte 18.
// Lengths outside 2..512, or longer than the datagram holds, are ignored. A valid frame gets start
// code 0 in front, so 512 slots become a 513-byte frame.
void ArtNetNodeSim::on_dmx(std::span<const std::uint8_t> d, TimePoint now) {
  if (d.size() < 18) {
    ++counters_.ignored;
    return;
  }
  int p = port_index(d[15], d[14]);
  const std::size_t length = get_u16(d, 16);
  if (p < 0 || length < 2 || length > DMX_SLOTS || 18 + length > d.size()) {
    ++counters_.ignored;
    return;
  }
  ++counters_.dmx;
  // Only the sequence of the latest accepted frame is kept, across all ports.
  last_sequence_ = d[12];
  Bytes frame{0x00};
  frame.insert(frame.end(), d.begin() + 18, d.begin() + 18 + static_cast<std::ptrdiff_t>(length));
  put_on_line(static_cast<std::size_t>(p), frame, now);
}

// Every DMX frame for a line passes here: it marks the port as having had data, restarts its
// fail-safe timing and lifts any fail-safe, then records the frame under monitor_key_base_ plus
// the port's 15-bit Port-Address.
void ArtNetNodeSim::put_on_line(std::size_t port, const Bytes& frame, TimePoint now) {
  auto& st = ports_[port];
  st.dmx_seen = true;
  st.last_dmx = now;
  st.dark = false;
  lines_[port]->dmx(frame, now);
  if (monitor_) monitor_->record(monitor_key_base_ + full_port_addresses()[port], frame, now);
}

}  // namespace ombrix::sim
