#pragma once
// Fixtures behind Art-Net nodes: instead of a serial port the interface opens
// a UDP endpoint (port 6454) on one of the computer's addresses, polls for
// nodes, keeps one ArtNetNode per node with its TODs, builds its device list
// from those tables, and sends DMX (ArtDmx) and RDM (ArtRdm).
//
// All network I/O (receiving, polling, sending, keeping DMX alive) runs on a
// thread the interface owns, never on the GUI loop: a modal box or a slow
// handler must not stop the line. Workers only queue datagrams and wait for
// their answers.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "OmbrixLib/artnet_lib/artnet_req.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/communication_protocols/artnet_udp_protocol.hpp"
#include "OmbrixLib/communication_protocols/io_thread.hpp"
#include "OmbrixLib/interface_protocols/art_rdm_dmx_protocol.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/network_interfaces/artnet_target.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class Ethernet : public RdmDmxNetworkBase, public ArtNetNodeSource, public ArtNetSender {
 public:
  // Largest TOD of one port in one ArtTodData, and the packet sizes taken.
  static constexpr std::size_t MAX_TOD_UIDS_PER_PACKET = 200;
  // A node that answered none of this many polls in a row is gone.
  static constexpr int MISSED_POLLS_GONE = 3;
  // The last frame of each universe in use goes out again this often, so
  // that nodes with a data-loss fail-safe keep their outputs.
  static constexpr double DMX_KEEP_ALIVE_S = 1.0;

  // Empty addresses are resolved from the computer's adapters; when none
  // will do, activation logs why and stays disconnected.
  explicit Ethernet(ArtNetSettings settings = {});
  ~Ethernet() override;

  std::string class_name() const override { return "Ethernet"; }
  std::string USB_STR_DESC() const override { return "Ethernet - ArtNet"; }

  // The address bound (configured, or the computer's own) and the poll destination.
  const std::string& bind_address() const { return bind_address_; }
  const std::string& poll_address() const { return poll_address_; }
  // Why the interface cannot work with its settings; empty when it can.
  const std::string& problem() const { return problem_; }
  // For tests: polls (and the count of missed polls) this often; before activate().
  void set_poll_interval(double seconds) { poll_interval_s_ = seconds; }

  bool is_connected() const override;
  // The devices of the selected node and universe.
  std::vector<std::shared_ptr<Device>>& devices() override { return curr_devices_; }
  // Every device of every node.
  std::vector<std::shared_ptr<Device>>& all_devices() { return device_list(); }
  // The devices of one node and universe, in TOD order (every device for no node).
  std::vector<std::shared_ptr<Device>> devices_for(const ArtNetTarget& target);

  awaitable<void> activate() override;
  awaitable<void> deactivate() override;

  // Answers arrive through the I/O thread.
  std::pair<int, Bytes> receive(int = -1) override { return {0, {}}; }

  // ArtNetSender.
  bool send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) override;
  bool send_rdm(ByteView frame, const std::string& dest_ip, int port_addr,
                std::function<void(bool)> sent = {}) override;
  std::optional<ArtNetTarget> route_of(ByteView uid) const override;
  std::vector<ArtNetTarget> ports_of(const ArtNetTarget& target) const override;
  ArtNetTarget selection() const override;
  using RdmDmxNetworkBase::send_dmx;
  // Every DMX universe kept alive stops being sent.
  void stop_dmx(bool on_change = true) override;

  // The device list from the nodes' TODs; the number of current devices.
  int discover_devices(bool only_new = false) override;
  // Index into the current list (the one the user sees).
  bool remove_device_by_index(int index) override;

  // ArtNetNodeSource.
  std::vector<std::shared_ptr<ArtNetNode>> nodes() const override;
  std::vector<int> get_node_universes(const std::string& node_ip) const override;
  std::shared_ptr<ArtNetNode> find_node(const std::string& ip) const;

  // "" or "255.255.255.255" select every node; -1 every universe.
  void set_node_ip(const std::string& ip) override;
  void set_universe(int universe) override;
  // RDM finds each fixture's node and port from the TODs: a device naming
  // its own before a command changes nothing.
  void set_dest_ip_and_port(const std::string&, int) override {}
  // Has the nodes (the selected one, or all) flush and rediscover their
  // TODs, and rebuilds the device list from the TODs known now.
  bool rebuild() override;
  // ArtTodControl AtcFlush to one universe of one node.
  bool flush(const std::string& node_ip, int port_addr);
  void update_curr_devices_list();

  std::shared_ptr<ArtNetUDPProtocol> udp() const;
  ArtRdmDmxProtocol* art_protocol() { return dynamic_cast<ArtRdmDmxProtocol*>(interface_protocol()); }

  // Handles one received datagram (the I/O thread's step; tests feed it).
  void handle_datagram(const Bytes& data, const UdpAddress& from);
  // A poll goes out: nodes count it, unfinished TODs are asked for again
  // (the poll loop's step; tests call it).
  void on_poll();
  // Sends again the frames of universes not sent for DMX_KEEP_ALIVE_S.
  void keep_dmx_alive();

 protected:
  std::unique_ptr<InterfaceProtocol> make_interface_protocol() override;

 private:
  Ethernet(const ArtNetSettings& resolved, int);

  struct TodAssembly {
    int total = 0;
    std::map<int, std::vector<Bytes>> blocks;  // BlockCount -> UIDs
    int polls = 0;                             // polls it has waited through
  };
  struct KeptFrame {
    Bytes slots;
    std::chrono::steady_clock::time_point sent;
  };

  awaitable<void> receive_loop(std::shared_ptr<ArtNetUDPProtocol> udp);
  awaitable<void> keep_alive_loop(std::shared_ptr<ArtNetUDPProtocol> udp);
  bool queue(Bytes packet, const std::string& ip, std::function<void(bool)> sent = {});
  // The node a DMX or RDM packet goes to; nothing (logged) when it cannot go.
  std::shared_ptr<ArtNetNode> destination(const std::string& dest_ip, const char* what);
  bool send_dmx_packet(const std::string& ip, int port_addr, const Bytes& data);
  void request_tod(const std::string& ip, const std::vector<int>& port_addrs);
  void on_poll_reply(const Bytes& data, const std::string& from);
  void on_tod_data(const Bytes& data, const std::string& from);
  void drop_node(const std::shared_ptr<ArtNetNode>& node, const std::string& why);
  bool all_nodes_selected() const;
  void teardown_io();

  std::string bind_address_;
  std::string poll_address_;
  std::string problem_;
  double rdm_wait_s_;
  double poll_interval_s_ = ArtNetUDPProtocol::POLL_INTERVAL;

  mutable std::mutex udp_mutex_;
  std::shared_ptr<ArtNetUDPProtocol> udp_;
  std::unique_ptr<IoThread> io_;

  mutable std::mutex nodes_mutex_;
  std::vector<std::shared_ptr<ArtNetNode>> nodes_;  // in the order they answered
  // TODs of more than one packet, collected per (node, bind index, Port-Address).
  std::map<std::tuple<std::string, int, int>, TodAssembly> tod_blocks_;

  mutable std::mutex selection_mutex_;
  ArtNetTarget selection_;

  std::mutex dmx_mutex_;
  int dmx_sequence_ = 0;
  ArtDmxRequest dmx_request_;
  std::map<std::pair<std::string, int>, KeptFrame> kept_frames_;

  std::vector<std::shared_ptr<Device>> curr_devices_;
};

}  // namespace ombrix
