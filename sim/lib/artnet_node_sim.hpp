#pragma once
// One simulated Art-Net node (Art-Net 4, UDP 6454): up to four DMX output
// ports, each with its own line of the maker's simulated fixtures. It answers
// ArtPoll, ArtIpProg, ArtTodRequest, ArtTodControl and ArtRdm, and puts
// ArtDmx levels on its lines. Fed whole datagrams; no sockets, no threads.
// Its packets are built here by hand from the published layouts, apart from
// the tool's Art-Net codec, so that each side checks the other.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_fixture.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::sim {

inline constexpr std::uint16_t ARTNET_UDP_PORT = 6454;

struct ArtNetPortDesc {
  std::uint8_t universe = 0;  // SwOut: the low nibble of the port address
  LineConfig line;
};

struct ArtNetNodeDesc {
  std::string ip;
  std::string short_name = "OmbrixSim";
  std::string long_name = "Ombrix simulated Art-Net node";
  std::uint8_t net = 0;     // Port-Address bits 14..8
  std::uint8_t subnet = 0;  // Port-Address bits 7..4
  std::vector<ArtNetPortDesc> ports;  // 1 to 4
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

  std::vector<ArtNetOutgoing> handle(std::span<const std::uint8_t> datagram, const std::string& from, TimePoint now);

  const std::string& ip() const { return desc_.ip; }
  const ArtNetNodeDesc& desc() const { return desc_; }
  // Low byte of each output port's Port-Address (SubNet << 4 | SwOut).
  std::vector<int> port_addresses() const;
  // The line behind a port address; null when the node has no such port.
  SimLine* line(int port_addr);
  SimFixture* find(const Uid& uid);

  // A node that goes silent answers nothing at all; one that stops talking
  // RDM still answers polls and TOD requests.
  void set_silent(bool v) { silent_ = v; }
  void set_rdm_silent(bool v) { rdm_silent_ = v; }

  // What the node has seen, for tests.
  struct Counters {
    int polls = 0, ip_progs = 0, tod_requests = 0, tod_controls = 0, rdm = 0, dmx = 0, ignored = 0;
  };
  const Counters& counters() const { return counters_; }
  int last_dmx_sequence() const { return last_sequence_; }

  // Packets as the node builds them.
  Bytes poll_reply() const;
  Bytes ip_prog_reply() const;
  // One or more ArtTodData packets (200 UIDs at most each).
  std::vector<Bytes> tod_data(int port_index, TimePoint now);

 private:
  int port_index(std::uint8_t net, std::uint8_t address) const;
  std::vector<ArtNetOutgoing> on_rdm(std::span<const std::uint8_t> d, const std::string& from, TimePoint now);
  void on_dmx(std::span<const std::uint8_t> d, TimePoint now);
  std::string reply_to(const std::string& from) const { return reply_ip_.empty() ? from : reply_ip_; }

  ArtNetNodeDesc desc_;
  std::string reply_ip_;
  std::vector<std::unique_ptr<SimLine>> lines_;
  std::vector<bool> dmx_seen_;
  bool silent_ = false;
  bool rdm_silent_ = false;
  Counters counters_;
  int last_sequence_ = -1;
};

// `nodes` nodes from `first_ip` on (addresses counted up), `universes`
// ports each from `first_universe`, `fixtures` of the maker's fixtures
// behind each port; UIDs unique over the whole installation.
std::vector<ArtNetNodeDesc> default_artnet_nodes(const std::string& first_ip, int nodes, int universes,
                                                 int fixtures, bool random_uids, std::uint32_t seed,
                                                 int first_universe = 0);
// The IPv4 address `n` host addresses after `ip`, passing over those ending
// in .0 or .255 ("10.0.0.254" + 1 -> "10.0.1.1"). Throws
// std::invalid_argument on bad text.
std::string ipv4_plus(const std::string& ip, std::uint32_t n);

}  // namespace ombrix::sim
