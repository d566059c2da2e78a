#pragma once
// Fixtures behind Art-Net nodes: instead of a serial port the interface opens
// a UDP endpoint (port 6454) on one of the computer's addresses, polls for
// nodes, keeps one ArtNetNode per node with its TODs, builds its device list
// from those tables, and sends DMX (ArtDmx) and RDM (ArtRdm) to the node and
// universe chosen. Everything the endpoint receives is handled by a task on
// the main loop; workers only queue packets and wait for their answers.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/artnet_lib/artnet_req.hpp"
#include "OmbrixLib/communication_protocols/artnet_udp_protocol.hpp"
#include "OmbrixLib/interface_protocols/art_rdm_dmx_protocol.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/artnet_node.hpp"
#include "OmbrixLib/network_interfaces/artnet_settings.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class Ethernet : public RdmDmxNetworkBase, public ArtNetNodeSource, public ArtNetSender {
 public:
  // Largest TOD of one port in one ArtTodData, and the packet sizes taken.
  static constexpr std::size_t MAX_TOD_UIDS_PER_PACKET = 200;

  explicit Ethernet(ArtNetSettings settings = {});
  ~Ethernet() override;

  std::string class_name() const override { return "Ethernet"; }
  std::string USB_STR_DESC() const override { return "Ethernet - ArtNet"; }

  // The address bound (configured, or the computer's own) and the poll destination.
  const std::string& bind_address() const { return bind_address_; }
  const std::string& poll_address() const { return poll_address_; }

  bool is_connected() const override;
  // The devices of the selected node and universe.
  std::vector<std::shared_ptr<Device>>& devices() override { return curr_devices_; }
  // Every device of every node.
  std::vector<std::shared_ptr<Device>>& all_devices() { return device_list(); }

  awaitable<void> activate() override;
  awaitable<void> deactivate() override;

  // Answers arrive through the receive task.
  std::pair<int, Bytes> receive(int = -1) override { return {0, {}}; }

  // ArtNetSender: one packet per port address, queued for the node.
  bool send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) override;
  bool send_rdm(ByteView frame, const std::string& dest_ip, int port_addr) override;
  using RdmDmxNetworkBase::send_dmx;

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
  // Has the nodes (the selected one, or all) flush and rediscover their
  // TODs, and rebuilds the device list from the TODs known now.
  bool rebuild() override;
  void update_curr_devices_list();

  std::shared_ptr<ArtNetUDPProtocol> udp() const;
  ArtRdmDmxProtocol* art_protocol() { return dynamic_cast<ArtRdmDmxProtocol*>(interface_protocol()); }

  // Handles one received datagram (the receive task's step; tests feed it).
  void handle_datagram(const Bytes& data, const UdpAddress& from);

 protected:
  std::unique_ptr<InterfaceProtocol> make_interface_protocol() override;

 private:
  awaitable<void> run(std::shared_ptr<ArtNetUDPProtocol> udp);
  bool queue(Bytes packet, const std::string& ip);
  // The node a DMX or RDM packet goes to; nothing (logged) when it cannot go.
  std::shared_ptr<ArtNetNode> destination(const std::string& dest_ip, const char* what);
  void on_poll_reply(const Bytes& data, const std::string& from);
  void on_tod_data(const Bytes& data, const std::string& from);
  bool all_nodes_selected() const;

  std::string bind_address_;
  std::string poll_address_;

  mutable std::mutex udp_mutex_;
  std::shared_ptr<ArtNetUDPProtocol> udp_;
  std::vector<std::shared_ptr<Task>> tasks_;  // the receive task

  mutable std::mutex nodes_mutex_;
  std::vector<std::shared_ptr<ArtNetNode>> nodes_;  // in the order they answered
  // TODs of more than one packet, collected per (node, port address).
  std::map<std::pair<std::string, int>, std::vector<Bytes>> tod_blocks_;

  std::mutex dmx_mutex_;
  int dmx_sequence_ = 0;
  ArtDmxRequest dmx_request_;

  std::vector<std::shared_ptr<Device>> curr_devices_;
};

}  // namespace ombrix
