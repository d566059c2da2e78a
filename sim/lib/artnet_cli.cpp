/*
 * Turns the --artnet command-line options into a simulated Art-Net installation and serves it.
 * add_artnet_options registers the options, and artnet_sim_config builds the node list and applies
 * the shared fault settings. It then applies the per-node settings, whose NODES lists node_set
 * parses into one flag per node. serve_artnet builds the configuration, opens the server and an
 * optional monitor socket, prints the nodes, and blocks in the server's run loop.
 */
#include "sim/lib/artnet_cli.hpp"

#include <iostream>
#include <stdexcept>

#include "sim/lib/monitor_socket.hpp"

namespace ombrix::sim {

namespace {

// "all", or node numbers from 1 and ranges of them: "1,3", "2-4".
std::vector<bool> node_set(const std::string& text, int nodes, const std::string& option) {
  // For "all" every entry starts true and is returned at once; otherwise every entry starts false
  // and each item sets its nodes. With 5 nodes, "1,3-4" gives items "1" and "3-4" and sets indices
  // 0, 2 and 3.
  std::vector<bool> on(static_cast<std::size_t>(nodes), text == "all");
  if (text == "all") return on;
  auto bad = [&] { return std::invalid_argument(option + ": '" + text + "' is no list of node numbers 1.." +
                                                std::to_string(nodes)); };
  auto number = [&](const std::string& s) {
    // Only digits are accepted, and at most six of them, so stoi cannot overflow. A sign, a space
    // or an empty item, as in "1,,3", is rejected.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 6) throw bad();
    int n = std::stoi(s);
    if (n < 1 || n > nodes) throw bad();
    return n;
  };
  std::size_t at = 0;
  // The `<=` makes the item after a trailing comma get parsed; in "1," that item is empty and
  // throws.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    std::size_t dash = item.find('-');
    // For "2-4" the dash splits it into 2 and 4. "-3" fails on the empty left side, and "2-3-4"
    // fails because "3-4" contains a non-digit.
    int from = number(item.substr(0, dash));
    int to = dash == std::string::npos ? from : number(item.substr(dash + 1));
    if (to < from) throw bad();
    // Overlapping or repeated ranges just set the same entries true again.
    for (int n = from; n <= to; ++n) on[static_cast<std::size_t>(n - 1)] = true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return on;
}

// VALUE[@NODES] given any number of times, later ones winning for their nodes.
template <class Apply>
void per_node_values(const std::vector<std::string>& given, std::vector<ArtNetNodeDesc>& nodes,
                     const std::string& option, Apply apply) {
  for (const auto& g : given) {
    // "50@2-3" splits into the value "50" and the nodes "2-3"; without '@', substr takes the whole
    // text and the nodes default to "all".
    std::size_t at = g.find('@');
    std::string value = g.substr(0, at);
    double v = 0;
    std::size_t used = 0;
    try {
      // stod exceptions (no digits, out of range) become used = 0. Requiring used to equal the
      // length rejects trailing text such as "5ms", and !(v >= 0) rejects negatives and NaN.
      v = std::stod(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != value.size() || !(v >= 0))
      throw std::invalid_argument(option + ": '" + g + "' is no VALUE[@NODES] with a value of 0 or more");
    // Entries apply in order, so "10" followed by "50@2" leaves node 2 at 50 and every other node
    // at 10.
    auto on = node_set(at == std::string::npos ? "all" : g.substr(at + 1), static_cast<int>(nodes.size()), option);
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (on[i]) apply(nodes[i], v);
  }
}

template <class Apply>
void per_node_flag(const std::string& given, std::vector<ArtNetNodeDesc>& nodes, const std::string& option,
                   Apply apply) {
  // An empty string means the option was not given; a bare flag stores "all" through its {all}
  // default.
  if (given.empty()) return;
  auto on = node_set(given, static_cast<int>(nodes.size()), option);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (on[i]) apply(nodes[i]);
}

}  // namespace

void add_artnet_options(CLI::App& app, ArtNetOptions& o) {
  // Every other option declared here needs this flag, so CLI11 rejects any of them given without
  // --artnet.
  auto* on = app.add_flag("--artnet", o.enabled,
                          "Serve simulated Art-Net nodes (UDP 6454) instead of a widget; their addresses must exist "
                          "on this machine (a network namespace made for them)");
  app.add_option("--node-ip", o.first_ip, "Address of the first node; the next nodes take the following addresses")
      ->needs(on);
  app.add_option("--nodes", o.nodes, "Number of nodes")->check(CLI::Range(1, 1000))->needs(on);
  app.add_option("--universes", o.universes,
                 "Output ports (universes) per node; more than 4 are announced in one ArtPollReply per 4 "
                 "(BindIndex 1, 2, ...)")
      ->check(CLI::Range(1, ARTNET_MAX_NODE_PORTS))
      ->needs(on);
  app.add_option("--first-universe", o.first_universe, "Universe (SwOut) of each node's first port")
      ->check(CLI::Range(0, 15))
      ->needs(on);
  app.add_option("--net", o.net, "Net switch of the nodes")->check(CLI::Range(0, 127))->needs(on);
  app.add_option("--subnet", o.subnet, "Sub-Net switch of the nodes")->check(CLI::Range(0, 15))->needs(on);
  app.add_option("--replies", o.replies, "Where polls and TODs are answered: broadcast or unicast")
      ->check(CLI::IsMember({"broadcast", "unicast"}))
      ->needs(on);
  // NODES below: "all" or node numbers from 1 in start order ("2", "1,3", "2-4").
  app.add_option("--rdm-delay-ms", o.rdm_delay_ms,
                 "MS[@NODES]: ArtRdm answers leave this much later than the line gives them (all nodes, or "
                 "those listed; repeatable)")
      ->needs(on);
  app.add_option("--dmx-timeout-s", o.dmx_timeout_s,
                 "S[@NODES]: data-loss fail-safe: a universe that gets no ArtDmx for this long puts zero on its "
                 "line until the next one (0: hold the last levels; repeatable)")
      ->needs(on);
  // "{all}" is the value CLI11 stores when the flag is given without "=", so a bare --no-rdm
  // covers every node.
  app.add_flag("--no-rdm{all}", o.no_rdm,
               "Nodes without RDM (--no-rdm=NODES for some): not RDM capable in their poll replies, no TOD, "
               "ArtTodRequest and ArtRdm ignored; DMX still goes out")
      ->needs(on);
  app.add_flag("--name-junk{all}", o.name_junk,
               "Leftover bytes after the NUL of ShortName, LongName and NodeReport (--name-junk=NODES for some)")
      ->needs(on);
  app.add_flag("--invalid-utf8-names{all}", o.invalid_utf8_names,
               "Names with bytes that are no UTF-8 (--invalid-utf8-names=NODES for some)")
      ->needs(on);
  app.add_flag("--tod-interleave{all}", o.tod_interleave,
               "Every TOD is sent as if a second controller had asked too: both answers interleaved, each block "
               "twice (--tod-interleave=NODES for some)")
      ->needs(on);
}

ArtNetSimConfig artnet_sim_config(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids,
                                  std::uint32_t seed, const FaultSettings& faults) {
  ArtNetSimConfig config;
  if (o.first_ip.empty()) throw std::invalid_argument("--artnet needs --node-ip");
  // The range checks look at each option alone; together the ports must stay within 0..15. For
  // example, first universe 14 with 2 universes uses 14 and 15 and passes, while 3 universes
  // throws.
  if (o.first_universe + o.universes > 16) throw std::invalid_argument("the universes must lie within 0..15");
  config.nodes = default_artnet_nodes(o.first_ip, o.nodes, o.universes, fixtures_per_universe, random_uids, seed,
                                      o.first_universe);
  for (auto& n : config.nodes) {
    n.net = static_cast<std::uint8_t>(o.net);
    n.subnet = static_cast<std::uint8_t>(o.subnet);
    for (auto& p : n.ports) {
      // Each port keeps the fault seed default_artnet_nodes gave it, while every other fault
      // setting comes from `faults`.
      auto line_seed = p.line.faults.seed;
      p.line.faults = faults;
      p.line.faults.seed = line_seed;
    }
  }
  per_node_values(o.rdm_delay_ms, config.nodes, "--rdm-delay-ms",
                  [](ArtNetNodeDesc& n, double ms) { n.rdm_delay_s = ms * 1e-3; });
  per_node_values(o.dmx_timeout_s, config.nodes, "--dmx-timeout-s",
                  [](ArtNetNodeDesc& n, double s) { n.dmx_timeout_s = s; });
  per_node_flag(o.no_rdm, config.nodes, "--no-rdm", [](ArtNetNodeDesc& n) { n.rdm = false; });
  per_node_flag(o.name_junk, config.nodes, "--name-junk", [](ArtNetNodeDesc& n) { n.name_junk = true; });
  per_node_flag(o.invalid_utf8_names, config.nodes, "--invalid-utf8-names",
                [](ArtNetNodeDesc& n) { n.invalid_utf8_names = true; });
  per_node_flag(o.tod_interleave, config.nodes, "--tod-interleave",
                [](ArtNetNodeDesc& n) { n.tod_interleave = true; });
  // Any value but "broadcast" means unicast; the CLI check allows only these two values.
  config.broadcast_replies = o.replies == "broadcast";
  return config;
}

// Exit code 2 means the options are invalid, 1 means the server or monitor socket failed to open,
// and 0 means the server stopped normally.
int serve_artnet(const ArtNetOptions& o, int fixtures_per_universe, bool random_uids, std::uint32_t seed,
                 const FaultSettings& faults, ArtNetSimServer* volatile* serving) {
  ArtNetSimConfig config;
  try {
    config = artnet_sim_config(o, fixtures_per_universe, random_uids, seed, faults);
  } catch (const std::exception& e) {
    std::cerr << "ombrix-sim: " << e.what() << "\n";
    return 2;
  }
  ArtNetSimServer server(config);
  if (!server.open()) {
    std::cerr << "ombrix-sim: " << server.error() << "\n";
    return 1;
  }
  MonitorSocket monitor_socket(server.monitor());
  // The monitor socket is constructed in every case but opened only when a path was given.
  if (!o.monitor.empty() && !monitor_socket.open(o.monitor)) {
    std::cerr << "ombrix-sim: " << monitor_socket.error() << "\n";
    return 1;
  }
  std::cout << "ARTNET " << config.nodes.size() << " nodes" << std::endl;
  // Prints one line per port: the node's address, the port's universe and its fixtures' UIDs. The
  // ports are matched to port_addresses() by index.
  server.inspect([](auto& nodes) {
    for (auto& n : nodes) {
      auto addrs = n->port_addresses();
      for (std::size_t i = 0; i < addrs.size(); ++i) {
        std::cout << n->ip() << " universe " << addrs[i] << ":";
        for (auto& f : n->desc().ports[i].line.fixtures) std::cout << " " << uid_text(f.uid);
        std::cout << "\n";
      }
    }
    return 0;
  });
  std::cout << "ready" << std::endl;
  // `*serving` points to the server only while run() blocks, and it is cleared before the server
  // goes out of scope.
  if (serving) *serving = &server;
  server.run();
  if (serving) *serving = nullptr;
  return 0;
}

}  // namespace ombrix::sim
