#pragma once
// Serves simulated Art-Net nodes on UDP 6454: one socket bound to each
// node's address (its unicast traffic and its replies) and one on the
// wildcard address for the broadcasts that reach every node. The addresses
// must exist on this machine, normally inside a network namespace made for
// the purpose. A thin layer over ArtNetNodeSim: it moves datagrams and keeps
// time.

#include <asio.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/lib/artnet_node_sim.hpp"
#include "sim/lib/dmx_monitor.hpp"

namespace ombrix::sim {

struct ArtNetSimConfig {
  std::vector<ArtNetNodeDesc> nodes;
  // Where polls and TODs are answered: "broadcast" (the directed broadcast of
  // each node's network, as most nodes do) or "unicast" (to whoever asked).
  bool broadcast_replies = true;
};

class ArtNetSimServer {
 public:
  explicit ArtNetSimServer(ArtNetSimConfig config);
  ~ArtNetSimServer();
  ArtNetSimServer(const ArtNetSimServer&) = delete;
  ArtNetSimServer& operator=(const ArtNetSimServer&) = delete;

  // Binds every socket; false with `error()` set (which address failed) otherwise.
  bool open();
  const std::string& error() const { return error_; }

  // Serves until stop() (callable from a signal handler or another thread).
  void run();
  void stop() { stop_.store(true); }

  // Runs `fn` on the nodes while no datagram is being handled.
  template <class F>
  auto inspect(F&& fn) {
    std::lock_guard lk(state_mutex_);
    return fn(nodes_);
  }

  // What the nodes put on their lines: every ArtDmx frame and every
  // fail-safe zero frame, under the key node index (from 0) * 32768 + the
  // port's 15-bit Port-Address (the first node's keys are its Port-Addresses).
  DmxMonitor& monitor() { return monitor_; }
  static int monitor_key(int node_index, int port_address) { return node_index * 32768 + port_address; }

  // Gives the node at `old_ip` the address `new_ip`, which must exist on this
  // machine: it keeps its MAC, its lines and its fixtures, and from then on
  // takes and sends datagrams only there. Runs on the serving thread, so
  // run() must be serving (not callable from that thread); "" on success,
  // else what failed.
  std::string renumber(const std::string& old_ip, const std::string& new_ip);

 private:
  struct Endpoint;
  void bind(Endpoint& e, const std::string& ip);
  std::string reply_ip_for(const std::string& ip) const;
  void schedule_tick();
  void receive(Endpoint& e);
  void dispatch(std::span<const std::uint8_t> data, const std::string& from, ArtNetNodeSim* only);
  void send(ArtNetNodeSim& node, ArtNetOutgoing out);

  ArtNetSimConfig config_;
  asio::io_context io_;
  std::vector<std::unique_ptr<ArtNetNodeSim>> nodes_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;  // one per node, then the wildcard
  DmxMonitor monitor_;
  std::unique_ptr<asio::steady_timer> tick_timer_;
  std::mutex state_mutex_;
  std::string error_;
  std::atomic<bool> stop_{false};
};

// Serves from its own thread; `enter` runs first on that thread (a test
// moves it into the nodes' network namespace there).
class ThreadedArtNetSim {
 public:
  ThreadedArtNetSim(ArtNetSimConfig config, std::function<bool()> enter = {});
  ~ThreadedArtNetSim() { stop(); }
  ThreadedArtNetSim(const ThreadedArtNetSim&) = delete;
  ThreadedArtNetSim& operator=(const ThreadedArtNetSim&) = delete;

  // False with `error()` when the thread could not enter or bind.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  void stop();
  ArtNetSimServer& server() { return *server_; }

 private:
  std::unique_ptr<ArtNetSimServer> server_;
  std::thread thread_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace ombrix::sim
