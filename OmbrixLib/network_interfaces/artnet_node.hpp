#pragma once
// One Art-Net node as the Art-Net interface knows it: what its ArtPollReplies
// say (names, MAC, firmware, report, the output Port-Addresses of each bind
// index), the table of RDM devices (TOD) of each of its output ports, and the
// devices made for those UIDs. The I/O thread updates a node while panels and
// workers read it, so every accessor takes the node's own lock and hands out
// copies.
//
// Port addresses are whole 15-bit Art-Net Port-Addresses (Net:Sub-Net:Universe).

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
  // What a node tells of itself, for the node details a user reads.
  struct Details {
    std::string short_name;
    std::string long_name;
    std::string mac;          // "aa:bb:cc:dd:ee:ff"; "" when the node sends none
    std::string node_report;
    int firmware = 0;         // VersInfo
    bool rdm_capable = true;
  };

  ArtNetNode(std::string ip, std::string short_name = {}, std::string long_name = {}, int subnet_addr = 0);

  const std::string& get_ip_addr() const { return ip_; }
  std::string get_short_name() const;
  std::string get_long_name() const;
  void set_short_name(std::string name);
  void set_long_name(std::string name);
  // The Net switch of the node's root (first bind index).
  int get_subnet_addr() const;
  void set_subnet_addr(int net);

  Details details() const;
  void set_details(Details d);
  bool rdm_capable() const;
  std::string mac() const;

  // The output Port-Addresses one bind index (one ArtPollReply) announces;
  // bind index 0 and 1 are both the root.
  void set_bind_ports(int bind_index, std::vector<int> port_addrs);
  std::vector<int> get_bind_ports(int bind_index) const;
  std::vector<int> bind_indexes() const;

  // Stores the TOD of one output port; logs when it differs from the one
  // stored. False when nothing changed.
  bool set_devices_uid(int addr, std::vector<Bytes> uids, int bind_index = 1);
  // The UIDs of a Port-Address (every bind index's), or nothing without a TOD.
  std::optional<std::vector<Bytes>> get_devices_uid_from_port_addr(int addr) const;
  // Every output Port-Address the node announced or sent a TOD for, in the
  // order first seen: DMX goes to ports without RDM too.
  std::vector<int> get_all_output_port_addr() const;
  // The Port-Addresses with a TOD, in the order first seen.
  std::vector<int> get_tod_port_addrs() const;
  // The Port-Address whose TOD lists `uid`.
  std::optional<int> port_of(ByteView uid) const;

  void add_device(const std::shared_ptr<Device>& device);
  std::shared_ptr<Device> get_device(const Bytes& uid) const;
  void remove_devices();
  std::size_t device_count() const;

  void set_remote_prog_supported(bool flag);
  bool remote_prog_supported() const;

  // Polls since the node last answered one (counted when a poll goes out).
  int poll_sent();
  void answered();
  int missed_polls() const;

  // "{long name} ({IP})", the long name without its trailing zero bytes.
  std::string get_name_with_ip() const;
  // The text after the first " (" without the closing ")"; "" without " (".
  static std::string get_node_ip_from_name(const std::string& name);

 private:
  static int root(int bind_index) { return bind_index <= 1 ? 1 : bind_index; }
  void note_port_(int addr);

  const std::string ip_;
  mutable std::mutex m_;
  std::string short_name_;
  std::string long_name_;
  int subnet_addr_ = 0;
  Details details_;
  std::map<int, std::vector<int>> bind_ports_;
  std::vector<int> port_order_;  // every Port-Address, first seen first
  std::vector<std::pair<std::pair<int, int>, std::vector<Bytes>>> tods_;  // (bind, addr), in the order first seen
  std::map<Bytes, std::shared_ptr<Device>> devices_;
  bool remote_prog_supported_ = false;
  int missed_polls_ = 0;
  log::Logger logger_;
};

}  // namespace ombrix
