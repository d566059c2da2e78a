#pragma once
// One Art-Net node as the Art-Net interface knows it: its names and Net
// switch from its ArtPollReply, the table of RDM devices (TOD) of each of its
// output ports, and the devices made for those UIDs. The receive task
// updates a node on the main loop while panels and workers read it, so every
// accessor takes the node's own lock and hands out copies.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

class Device;

class ArtNetNode {
 public:
  ArtNetNode(std::string ip, std::string short_name = {}, std::string long_name = {}, int subnet_addr = 0);

  const std::string& get_ip_addr() const { return ip_; }
  std::string get_short_name() const;
  std::string get_long_name() const;
  void set_short_name(std::string name);
  void set_long_name(std::string name);
  // The node's Net switch, sent as Net in every packet to it.
  int get_subnet_addr() const;
  void set_subnet_addr(int net);

  // Stores the TOD of one output port (low byte of its port address); logs
  // when it differs from the one stored. False when nothing changed.
  bool set_devices_uid(int addr, std::vector<Bytes> uids);
  std::optional<std::vector<Bytes>> get_devices_uid_from_port_addr(int addr) const;
  // The port addresses with a TOD, in the order first seen.
  std::vector<int> get_all_output_port_addr() const;

  void add_device(const std::shared_ptr<Device>& device);
  std::shared_ptr<Device> get_device(const Bytes& uid) const;
  void remove_devices();
  std::size_t device_count() const;

  void set_remote_prog_supported(bool flag);
  bool remote_prog_supported() const;

  // "{long name} ({IP})", the long name without its trailing zero bytes.
  std::string get_name_with_ip() const;
  // The text after the first " (" without the closing ")"; "" without " (".
  static std::string get_node_ip_from_name(const std::string& name);

 private:
  const std::string ip_;
  mutable std::mutex m_;
  std::string short_name_;
  std::string long_name_;
  int subnet_addr_ = 0;
  std::vector<std::pair<int, std::vector<Bytes>>> tods_;  // in the order first seen
  std::map<Bytes, std::shared_ptr<Device>> devices_;
  bool remote_prog_supported_ = false;
  log::Logger logger_;
};

}  // namespace ombrix
