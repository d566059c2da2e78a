#include "tools/ombrix_cli/artnet_session.hpp"

#include <chrono>

#include <fmt/format.h>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/async_utils.hpp"

namespace ombrix::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The nodes' replies count as settled once nothing new came for this long.
constexpr auto QUIET = std::chrono::milliseconds(500);

void pump_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done() && Clock::now() < deadline) main_io().run_one_for(std::chrono::milliseconds(5));
}

// Nodes and TOD entries known: grows while replies come in.
std::size_t known_entries(Ethernet& eth) {
  std::size_t n = 0;
  for (auto& node : eth.nodes()) {
    ++n;
    for (int addr : node->get_all_output_port_addr())
      n += 1 + node->get_devices_uid_from_port_addr(addr).value_or(std::vector<Bytes>{}).size();
  }
  return n;
}

}  // namespace

void add_artnet_options(CLI::App& app, ArtNetOptions& t) {
  app.add_option("--bind", t.bind, "Art-Net: local address to use (default: $OMBRIX_ARTNET_BIND, else this computer's)");
  app.add_option("--poll", t.poll, "Art-Net: where to poll for nodes (default: $OMBRIX_ARTNET_POLL, else 255.255.255.255)");
  app.add_option("--node", t.node, "Art-Net: the node (IP address) to work on");
  app.add_option_function<std::string>(
         "--universe",
         [&t](const std::string& text) {
           if (auto pa = parse_port_address(text)) t.universe = *pa;
         },
         "Art-Net: the node's universe, as its Port-Address (0-32767) or NET:SUB:UNI (1:2:1); all when left out")
      ->check([](const std::string& text) -> std::string {
        if (parse_port_address(text)) return {};
        return fmt::format("'{}' is not a Port-Address: give 0 to {} or NET:SUB:UNI (Net 0-127, Sub-Net and Universe 0-15)",
                           text, PORT_ADDRESS_MAX);
      });
  app.add_option("--wait", t.wait, "Art-Net: longest wait for the nodes' replies, in seconds")->check(CLI::Range(0.1, 60.0));
  app.add_option("--rdm-wait", t.rdm_wait, "Art-Net: wait for each RDM answer, in seconds (default 0.02)")
      ->check(CLI::Range(0.001, 10.0));
}

ArtNetOptions artnet_options_of(CLI::App& app) {
  ArtNetOptions t;
  auto take = [&app](const char* name, auto& into) {
    if (auto* o = app.get_option_no_throw(name); o && o->count()) into = o->as<std::decay_t<decltype(into)>>();
  };
  take("--bind", t.bind);
  take("--poll", t.poll);
  take("--node", t.node);
  if (auto* o = app.get_option_no_throw("--universe"); o && o->count())
    if (auto pa = parse_port_address(o->as<std::string>())) t.universe = *pa;
  take("--wait", t.wait);
  take("--rdm-wait", t.rdm_wait);
  return t;
}

std::shared_ptr<Network> open_artnet(const ArtNetOptions& t, std::string& error) {
  ArtNetSettings s = ArtNetSettings{t.bind, t.poll}.with_environment();
  // Options given on the command line win over the environment.
  if (!t.bind.empty()) s.bind_address = t.bind;
  if (!t.poll.empty()) s.poll_address = t.poll;
  auto eth = std::make_shared<Ethernet>(s);
  eth->art_protocol()->set_response_timeout(t.rdm_wait);
  auto network = std::make_shared<Network>(eth);
  run_until_complete(network->activate());
  if (!eth->is_connected()) {
    run_until_complete(network->deactivate());
    error = fmt::format("Cannot use Art-Net on {} (see the error above)", eth->bind_address());
    return nullptr;
  }
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.wait));
  if (!t.node.empty()) {
    pump_until(
        [&] {
          auto n = eth->find_node(t.node);
          if (!n) return false;
          auto ports = n->get_all_output_port_addr();
          if (t.universe >= 0) return std::find(ports.begin(), ports.end(), t.universe) != ports.end();
          return !ports.empty();
        },
        deadline);
    // A node's other TODs follow its first within moments.
    pump_until([] { return false; }, std::min(deadline, Clock::now() + QUIET));
    if (!eth->find_node(t.node)) {
      close_artnet(*network);
      error = fmt::format("Art-Net node {} did not answer the poll", t.node);
      return nullptr;
    }
    eth->set_node_ip(t.node);
    eth->set_universe(t.universe);
    return network;
  }
  std::size_t last = 0;
  auto changed = Clock::now();
  pump_until(
      [&] {
        auto now_known = known_entries(*eth);
        if (now_known != last) {
          last = now_known;
          changed = Clock::now();
        }
        return last > 0 && Clock::now() - changed >= QUIET;
      },
      deadline);
  return network;
}

std::optional<std::pair<std::string, int>> locate_fixture(Ethernet& eth, const Bytes& uid) {
  for (auto& node : eth.nodes())
    for (int addr : node->get_all_output_port_addr())
      for (auto& u : node->get_devices_uid_from_port_addr(addr).value_or(std::vector<Bytes>{}))
        if (u == uid) return std::make_pair(node->get_ip_addr(), addr);
  return std::nullopt;
}

std::optional<std::pair<std::string, int>> route_to(Ethernet& eth, const ArtNetOptions& t, const Bytes& uid,
                                                    std::string& error) {
  if (!t.node.empty() && t.universe >= 0) return std::make_pair(t.node, t.universe);
  if (auto where = locate_fixture(eth, uid); where && (t.node.empty() || where->first == t.node)) return where;
  error = fmt::format("Fixture {} is in no TOD{}: give --node and --universe", uid_to_text(uid),
                      t.node.empty() ? "" : " of node " + t.node);
  return std::nullopt;
}

void close_artnet(Network& network) {
  if (auto* eth = dynamic_cast<Ethernet*>(&network.interface())) {
    if (auto u = eth->udp()) {
      pump_until([&] { return u->request_queue().empty(); }, Clock::now() + std::chrono::seconds(5));
      // The last datagram leaves during the send task's pause after it.
      pump_until([] { return false; }, Clock::now() + std::chrono::milliseconds(20));
    }
  }
  run_until_complete(network.deactivate());
}

}  // namespace ombrix::cli
