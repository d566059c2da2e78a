#pragma once
// One simulated Art-Net node (Art-Net 4, UDP 6454): DMX output ports, each
// with its own line of the maker's simulated fixtures, announced four to an
// ArtPollReply (BindIndex 1, 2, ... on one address) as Art-Net 4 nodes with
// more ports do. It answers ArtPoll, ArtIpProg, ArtTodRequest, ArtTodControl
// and ArtRdm, and puts ArtDmx levels on its lines. On request it misbehaves as
// real nodes do: no RDM, late RDM answers, leftover bytes in its names, TODs
// sent again interleaved, outputs that go dark when DMX stops. Fed whole
// datagrams and the time; no sockets, no threads.
// Its packets are built here by hand from the published layouts, apart from
// the tool's Art-Net codec, so that each side checks the other.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_fixture.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim {

class DmxMonitor;

inline constexpr std::uint16_t ARTNET_UDP_PORT = 6454;
// Ports announced per ArtPollReply; a node with more sends one reply per group.
inline constexpr int ARTNET_PORTS_PER_REPLY = 4;
inline constexpr int ARTNET_MAX_NODE_PORTS = 16;  // every port in the node's one Sub-Net

struct ArtNetPortDesc {
  std::uint8_t universe = 0;  // SwOut: the low nibble of the port address
  LineConfig line;
};

struct ArtNetNodeDesc {
  std::string ip;
  std::string short_name = "OmbrixSim";  // bytes as sent; need not be UTF-8
  std::string long_name = "Ombrix simulated Art-Net node";
  std::uint8_t net = 0;     // Port-Address bits 14..8
  std::uint8_t subnet = 0;  // Port-Address bits 7..4
  std::vector<ArtNetPortDesc> ports;  // 1 to 16, distinct universes
  // A node without RDM: its replies say so, it sends no TOD and ignores
  // TOD requests, TOD control and ArtRdm; DMX still goes out.
  bool rdm = true;
  // Added to the line's own time before every ArtRdm answer leaves.
  double rdm_delay_s = 0;
  // Data-loss fail-safe: a port that has had no ArtDmx for this long puts
  // zero on its line until the next one. 0: it holds the last levels.
  double dmx_timeout_s = 0;
  // Bytes after the NUL of ShortName, LongName and NodeReport: what the
  // node's memory held before (a longer name), not zeros.
  bool name_junk = false;
  // Names in an 8-bit code page with bytes no UTF-8 decoder accepts.
  bool invalid_utf8_names = false;
  // Every TOD goes out as if a second controller had asked for it too:
  // the two answers interleaved, each block twice, one out of order.
  bool tod_interleave = false;
};

// A datagram the node sends: to `dest_ip` on port 6454, `delay_s` late.
struct ArtNetOutgoing {
  Bytes packet;
  std::string dest_ip;
  double delay_s = 0;
};

class ArtNetNodeSim {
 public:
  // Polls and TODs are answered to `reply_ip` (the directed broadcast of the
  // node's network); empty: to whoever asked.
  ArtNetNodeSim(ArtNetNodeDesc desc, std::string reply_ip);

  // Runs tick(now) first.
  std::vector<ArtNetOutgoing> handle(std::span<const std::uint8_t> datagram, const std::string& from, TimePoint now);
  // Applies the data-loss fail-safe due by `now`; the server calls it often.
  void tick(TimePoint now);

  const std::string& ip() const { return desc_.ip; }
  const ArtNetNodeDesc& desc() const { return desc_; }
  // Fixed at construction from the first address: renumbering keeps it.
  const std::array<std::uint8_t, 6>& mac() const { return mac_; }
  // Low byte of each output port's Port-Address (SubNet << 4 | SwOut).
  std::vector<int> port_addresses() const;
  // The whole 15-bit Port-Address of each output port.
  std::vector<int> full_port_addresses() const;
  // ArtPollReplies the node sends per poll: one per group of four ports.
  int bind_count() const;
  // The line behind a port address (low byte); null when the node has no such port.
  SimLine* line(int port_addr);
  SimFixture* find(const Uid& uid);

  // A node that goes silent answers nothing at all and takes no DMX; one
  // that stops talking RDM still answers polls and TOD requests.
  void set_silent(bool v) { silent_ = v; }
  void set_rdm_silent(bool v) { rdm_silent_ = v; }
  // The node given a new address (DHCP, front panel): same MAC, new IP.
  void renumber(std::string ip, std::string reply_ip);
  // Records every ArtDmx frame put on a line, and each fail-safe zero frame,
  // under `key_base` + the port's 15-bit Port-Address.
  void set_monitor(DmxMonitor* monitor, int key_base);

  // What the node has seen, for tests.
  struct Counters {
    int polls = 0, ip_progs = 0, tod_requests = 0, tod_controls = 0, rdm = 0, dmx = 0, ignored = 0, failsafes = 0;
  };
  const Counters& counters() const { return counters_; }
  int last_dmx_sequence() const { return last_sequence_; }
  // True while the port's fail-safe holds its line at zero.
  bool output_dark(int port_index) const { return ports_.at(static_cast<std::size_t>(port_index)).dark; }

  // Packets as the node builds them.
  std::vector<Bytes> poll_replies() const;
  Bytes ip_prog_reply() const;
  // The TOD of one port in order: one or more ArtTodData packets (200 UIDs at most each).
  std::vector<Bytes> tod_data(int port_index, TimePoint now);
  // The TOD as the node sends it (interleaved and repeated under tod_interleave).
  std::vector<Bytes> tod_answer(int port_index, TimePoint now);

 private:
  struct PortState {
    bool dmx_seen = false;
    std::optional<TimePoint> last_dmx;
    bool dark = false;
  };
  Bytes poll_reply(int bind) const;
  int port_index(std::uint8_t net, std::uint8_t address) const;
  std::vector<ArtNetOutgoing> on_tod_request(std::span<const std::uint8_t> d, const std::string& from, TimePoint now);
  std::vector<ArtNetOutgoing> on_rdm(std::span<const std::uint8_t> d, const std::string& from, TimePoint now);
  void on_dmx(std::span<const std::uint8_t> d, TimePoint now);
  void put_on_line(std::size_t port, const Bytes& frame, TimePoint now);
  std::string reply_to(const std::string& from) const { return reply_ip_.empty() ? from : reply_ip_; }

  ArtNetNodeDesc desc_;
  std::string reply_ip_;
  std::array<std::uint8_t, 6> mac_{};
  std::vector<std::unique_ptr<SimLine>> lines_;
  std::vector<PortState> ports_;
  DmxMonitor* monitor_ = nullptr;
  int monitor_key_base_ = 0;
  bool silent_ = false;
  bool rdm_silent_ = false;
  Counters counters_;
  int last_sequence_ = -1;
};

// `nodes` nodes from `first_ip` on (addresses counted up), `universes`
// ports each (1 to 16) from `first_universe`, `fixtures` of the maker's
// fixtures behind each port; UIDs unique over the whole installation.
std::vector<ArtNetNodeDesc> default_artnet_nodes(const std::string& first_ip, int nodes, int universes,
                                                 int fixtures, bool random_uids, std::uint32_t seed,
                                                 int first_universe = 0);
// The IPv4 address `n` host addresses after `ip`, passing over those ending
// in .0 or .255 ("10.0.0.254" + 1 -> "10.0.1.1"). Throws
// std::invalid_argument on bad text.
std::string ipv4_plus(const std::string& ip, std::uint32_t n);

}  // namespace ombrix::sim
