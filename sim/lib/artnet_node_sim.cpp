#include "sim/lib/artnet_node_sim.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ombrix::sim {

namespace {

constexpr char ID[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
constexpr std::uint16_t OP_POLL = 0x2000, OP_POLL_REPLY = 0x2100, OP_DMX = 0x5000, OP_TOD_REQUEST = 0x8000,
                        OP_TOD_DATA = 0x8100, OP_TOD_CONTROL = 0x8200, OP_RDM = 0x8300, OP_IP_PROG = 0xF800,
                        OP_IP_PROG_REPLY = 0xF900;
constexpr std::uint8_t PROT_VER = 14;
constexpr std::size_t TOD_BLOCK = 200;
constexpr std::uint8_t RDM_DISCOVERY_COMMAND = 0x10;
constexpr std::uint16_t SIM_ESTA_CODE = 0x7FF0;  // prototype range: a simulator is no product
constexpr std::uint16_t OEM_UNKNOWN = 0x00FF;

std::uint16_t opcode_of(std::span<const std::uint8_t> d) {
  return static_cast<std::uint16_t>(d[8] | d[9] << 8);
}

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

std::string ip_text(std::uint32_t v) {
  in_addr a{};
  a.s_addr = htonl(v);
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

void put_fixed_text(Bytes& b, const std::string& s, std::size_t size) {
  std::size_t n = std::min(s.size(), size - 1);  // always zero-terminated
  b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  b.insert(b.end(), size - n, 0);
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

std::vector<ArtNetNodeDesc> default_artnet_nodes(const std::string& first_ip, int nodes, int universes, int fixtures,
                                                 bool random_uids, std::uint32_t seed, int first_universe) {
  if (universes < 1 || universes > 4) throw std::invalid_argument("an Art-Net node has 1 to 4 output ports");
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
      p.line = default_line_config(0);
      p.line.auto_address_relays = false;
      p.line.faults.seed = seed + static_cast<std::uint32_t>(n * 4 + u);
      for (int f = 0; f < fixtures; ++f) p.line.fixtures.push_back(all[next++]);
      d.ports.push_back(std::move(p));
    }
    out.push_back(std::move(d));
  }
  return out;
}

ArtNetNodeSim::ArtNetNodeSim(ArtNetNodeDesc desc, std::string reply_ip)
    : desc_(std::move(desc)), reply_ip_(std::move(reply_ip)) {
  if (desc_.ports.empty() || desc_.ports.size() > 4) throw std::invalid_argument("an Art-Net node has 1 to 4 ports");
  for (const auto& p : desc_.ports) lines_.push_back(std::make_unique<SimLine>(p.line));
  dmx_seen_.assign(desc_.ports.size(), false);
}

std::vector<int> ArtNetNodeSim::port_addresses() const {
  std::vector<int> out;
  for (const auto& p : desc_.ports) out.push_back((desc_.subnet & 0x0F) << 4 | (p.universe & 0x0F));
  return out;
}

int ArtNetNodeSim::port_index(std::uint8_t net, std::uint8_t address) const {
  if ((net & 0x7F) != desc_.net) return -1;
  auto addrs = port_addresses();
  for (std::size_t i = 0; i < addrs.size(); ++i)
    if (addrs[i] == address) return static_cast<int>(i);
  return -1;
}

SimLine* ArtNetNodeSim::line(int port_addr) {
  auto addrs = port_addresses();
  for (std::size_t i = 0; i < addrs.size(); ++i)
    if (addrs[i] == port_addr) return lines_[i].get();
  return nullptr;
}

SimFixture* ArtNetNodeSim::find(const Uid& uid) {
  for (auto& l : lines_)
    if (auto* f = l->find(uid)) return f;
  return nullptr;
}

Bytes ArtNetNodeSim::poll_reply() const {
  Bytes b = header(OP_POLL_REPLY, false);
  put_u32(b, ip_value(desc_.ip));
  b.push_back(ARTNET_UDP_PORT & 0xFF);  // Port, low byte first
  b.push_back(ARTNET_UDP_PORT >> 8);
  b.push_back(1);  // VersInfoH
  b.push_back(0);  // VersInfoL
  b.push_back(desc_.net & 0x7F);
  b.push_back(desc_.subnet & 0x0F);
  b.push_back(OEM_UNKNOWN >> 8);
  b.push_back(OEM_UNKNOWN & 0xFF);
  b.push_back(0);     // Ubea version
  b.push_back(0xD2);  // Status1: indicators normal, address set by front panel, RDM capable
  b.push_back(SIM_ESTA_CODE & 0xFF);  // EstaMan, low byte first
  b.push_back(SIM_ESTA_CODE >> 8);
  put_fixed_text(b, desc_.short_name, 18);
  put_fixed_text(b, desc_.long_name, 64);
  put_fixed_text(b, "#0001 [" + std::to_string(counters_.polls % 10000) + "] Power On Tests successful", 64);
  b.push_back(0);  // NumPortsHi
  b.push_back(static_cast<std::uint8_t>(desc_.ports.size()));
  for (std::size_t i = 0; i < 4; ++i) b.push_back(i < desc_.ports.size() ? 0x80 : 0);  // PortTypes: DMX512 output
  for (std::size_t i = 0; i < 4; ++i) b.push_back(0);                                   // GoodInput
  for (std::size_t i = 0; i < 4; ++i)  // GoodOutputA: data transmitted, RDM enabled (bit 6 clear)
    b.push_back(i < desc_.ports.size() && dmx_seen_[i] ? 0x80 : 0);
  for (std::size_t i = 0; i < 4; ++i) b.push_back(0);  // SwIn
  for (std::size_t i = 0; i < 4; ++i) b.push_back(i < desc_.ports.size() ? desc_.ports[i].universe & 0x0F : 0);
  b.push_back(0);  // AcnPriority
  b.push_back(0);  // SwMacro
  b.push_back(0);  // SwRemote
  b.insert(b.end(), 3, 0);  // Spare
  b.push_back(0);           // Style: StNode
  std::uint32_t ip = ip_value(desc_.ip);
  // MAC: locally administered, made from the address.
  b.push_back(0x02);
  b.push_back(0x4F);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(ip >> shift));
  put_u32(b, ip);    // BindIp
  b.push_back(1);    // BindIndex
  b.push_back(0x08);  // Status2: 15-bit Port-Address
  b.insert(b.end(), 4, 0);  // GoodOutputB
  b.push_back(0);           // Status3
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

std::vector<Bytes> ArtNetNodeSim::tod_data(int port_index, TimePoint now) {
  auto& line = *lines_[static_cast<std::size_t>(port_index)];
  std::vector<Uid> uids;
  for (auto* f : line.reachable(now))
    if (f->is_up(now)) uids.push_back(f->uid());
  std::vector<Bytes> out;
  const std::size_t blocks = std::max<std::size_t>(1, (uids.size() + TOD_BLOCK - 1) / TOD_BLOCK);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    Bytes b = header(OP_TOD_DATA);
    b.push_back(1);                                              // RdmVer
    b.push_back(static_cast<std::uint8_t>(port_index + 1));       // Port (physical)
    b.insert(b.end(), 6, 0);                                     // Spare1..6
    b.push_back(1);                                              // BindIndex
    b.push_back(desc_.net & 0x7F);                               // Net
    b.push_back(0);                                              // CommandResponse: TodFull
    b.push_back(static_cast<std::uint8_t>(port_addresses()[static_cast<std::size_t>(port_index)]));
    put_u16(b, static_cast<std::uint16_t>(uids.size()));         // UidTotal
    b.push_back(static_cast<std::uint8_t>(blk));                 // BlockCount
    std::size_t from = blk * TOD_BLOCK, to = std::min(uids.size(), from + TOD_BLOCK);
    b.push_back(static_cast<std::uint8_t>(to - from));           // UidCount
    for (std::size_t i = from; i < to; ++i) b.insert(b.end(), uids[i].begin(), uids[i].end());
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<ArtNetOutgoing> ArtNetNodeSim::handle(std::span<const std::uint8_t> d, const std::string& from,
                                                  TimePoint now) {
  std::vector<ArtNetOutgoing> out;
  if (silent_) return out;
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
      if (d.size() < 14) break;
      ++counters_.polls;
      out.push_back({poll_reply(), reply_to(from)});
      return out;
    case OP_IP_PROG:
      if (d.size() < 34) break;
      // Reprogramming is not simulated: every request is answered as an enquiry.
      ++counters_.ip_progs;
      out.push_back({ip_prog_reply(), from});
      return out;
    case OP_TOD_REQUEST: {
      if (d.size() < 24 || d[22] != 0) break;
      ++counters_.tod_requests;
      const std::size_t count = std::min<std::size_t>(d[23], 32);
      for (std::size_t i = 0; i < count && 24 + i < d.size(); ++i) {
        int p = port_index(d[21], d[24 + i]);
        if (p < 0) continue;
        for (auto& t : tod_data(p, now)) out.push_back({std::move(t), reply_to(from)});
      }
      return out;
    }
    case OP_TOD_CONTROL: {
      if (d.size() < 24) break;
      int p = port_index(d[21], d[23]);
      if (p < 0) break;
      ++counters_.tod_controls;
      // AtcFlush: discovery on the line is instantaneous here; the new TOD follows at once.
      for (auto& t : tod_data(p, now)) out.push_back({std::move(t), reply_to(from)});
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
  ++counters_.ignored;
  return out;
}

std::vector<ArtNetOutgoing> ArtNetNodeSim::on_rdm(std::span<const std::uint8_t> d, const std::string& from,
                                                  TimePoint now) {
  std::vector<ArtNetOutgoing> out;
  if (d.size() < 24 + 25 || d[12] != 1 || d[22] != 0) {
    ++counters_.ignored;
    return out;
  }
  int p = port_index(d[21], d[23]);
  if (p < 0) {
    ++counters_.ignored;
    return out;
  }
  Bytes frame{0xCC};
  frame.insert(frame.end(), d.begin() + 24, d.end());
  auto req = parse_rdm(frame);
  // Discovery is the node's own job and must not travel in ArtRdm.
  if (!req || req->cc == RDM_DISCOVERY_COMMAND) {
    ++counters_.ignored;
    return out;
  }
  ++counters_.rdm;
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
  b.push_back(d[23]);
  b.insert(b.end(), answer->bytes.begin() + 1, answer->bytes.end());
  out.push_back({std::move(b), from, answer->delay_s});
  return out;
}

void ArtNetNodeSim::on_dmx(std::span<const std::uint8_t> d, TimePoint now) {
  if (d.size() < 18) {
    ++counters_.ignored;
    return;
  }
  int p = port_index(d[15], d[14]);
  const std::size_t length = get_u16(d, 16);
  if (p < 0 || length < 2 || length > 512 || 18 + length > d.size()) {
    ++counters_.ignored;
    return;
  }
  ++counters_.dmx;
  last_sequence_ = d[12];
  dmx_seen_[static_cast<std::size_t>(p)] = true;
  Bytes frame{0x00};
  frame.insert(frame.end(), d.begin() + 18, d.begin() + 18 + static_cast<std::ptrdiff_t>(length));
  lines_[static_cast<std::size_t>(p)]->dmx(frame, now);
}

}  // namespace ombrix::sim
