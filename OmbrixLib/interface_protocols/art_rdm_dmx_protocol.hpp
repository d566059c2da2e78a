#pragma once
// The protocol object of the Art-Net interface: the RDM command engine and
// the DMX engine with an Art-Net send. RDM answers do not come back on the
// caller's thread: the interface's receive task hands them in
// (recv_response) and the command waits for its entry in the response
// table. Discovery is the nodes' own business; their TODs list the devices.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx_e120.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm_e120.hpp"
#include "OmbrixLib/network_interfaces/interface_protocol.hpp"

namespace ombrix {

// What the Art-Net protocol needs of its interface: one ArtDmx (the DMX
// slots, no start code) or one ArtRdm (an RDM frame without its start code)
// queued for a node and port address.
class ArtNetSender {
 public:
  virtual ~ArtNetSender() = default;
  virtual bool send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) = 0;
  virtual bool send_rdm(ByteView frame, const std::string& dest_ip, int port_addr) = 0;
};

// Node IP and port address of the next RDM command and DMX frame, shared by
// both halves of the protocol; set by the selection and by each device
// before its commands.
class ArtNetRoute {
 public:
  void set_node_ip(const std::string& ip);
  void set_port_address(int port_addr);
  std::string node_ip() const;
  int port_address() const;

 private:
  mutable std::mutex m_;
  std::string node_ip_;
  int port_address_ = -1;
};

class ArtRDM : public RDM_E120 {
 public:
  // How long a command waits for its answer.
  static constexpr double RESPONSE_TIMEOUT_SEC = 0.02;

  // `nwk` is not owned; it sends through the interface's ArtNetSender side.
  ArtRDM(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route);

  // An RDM frame (with its start code) that arrived in an ArtRdm from
  // `sender_ip`. It answers the command waiting under its transaction number
  // only when it comes from the node asked, from the device asked and for
  // the command asked; anything else is ignored (logged at debug level).
  void recv_response(ByteView frame, const std::string& sender_ip);

  // The wait for an answer; RESPONSE_TIMEOUT_SEC unless changed (tests on a
  // loaded machine give the loop more time).
  void set_response_timeout(double seconds) { response_timeout_ = seconds; }
  double response_timeout() const { return response_timeout_; }

  DUB _discover_unique_branch(uint64_t address_low, uint64_t address_high) override;

 protected:
  bool _do_send_packet(ByteView uid, ByteView frame) override;
  RETURNVAL _wait_for_response(uint8_t expected_txn, bool discovery_request) override;

 private:
  struct Pending {
    std::string node_ip;
    Bytes dest_uid;
    uint8_t cmd_class = 0;
    uint16_t pid = 0;
    std::optional<RETURNVAL> result;
  };

  ArtNetSender* sender_;
  std::shared_ptr<ArtNetRoute> route_;
  double response_timeout_ = RESPONSE_TIMEOUT_SEC;
  std::mutex table_mutex_;
  std::condition_variable table_cv_;
  std::map<uint8_t, Pending> table_;  // transaction number -> command waiting
  log::Logger art_logger_;
};

class ArtDmx : public DMX_E120 {
 public:
  ArtDmx(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route);

  // The slots of `data` (no start code), made 512 long unless partial, in
  // one ArtDmx to the route's node and port address (all of the node's
  // ports when it is -1).
  RETURNVAL send(ByteView data, bool partial = false) override;

 protected:
  // Frames built with a start code: only null start code frames fit an
  // ArtDmx; the maker's 0x91 frames are refused.
  bool _do_send_data(ByteView data, bool log_msg = false) override;

 private:
  ArtNetSender* sender_;
  std::shared_ptr<ArtNetRoute> route_;
  log::Logger art_logger_;
};

class ArtRdmDmxProtocol : public ArtRDM, public ArtDmx, public InterfaceProtocol {
 public:
  static constexpr std::size_t RDM_FW_DATA_PACKET_SZ = 192;
  static constexpr std::size_t DMX_FW_DATA_PACKET_SZ = 497;

  explicit ArtRdmDmxProtocol(RdmDmxNetworkBase* nwk);

  std::vector<Bytes> discover_devices(bool only_new = false) override {
    return RDM_E120::discover_devices(only_new);
  }
  bool remove_uid_by_index(int index) override { return RDM::remove_uid_by_index(index); }
  void set_port_address(int port_addr) override { route_->set_port_address(port_addr); }
  void set_node_ip(const std::string& ip) override { route_->set_node_ip(ip); }
  void set_debug_mode(bool debug_mode) override { debug_mode_ = debug_mode; }
  void eraseApp(const Bytes& uid) override { DMX_E120::eraseApp(uid); }

  // Kept for the panels; a manual send gate has no effect over Art-Net.
  void set_lock_send_cmd(bool lock) { lock_send_cmd_ = lock; }
  void reset_lock_debug_mode() { lock_send_cmd_ = debug_mode_ = false; }
  bool debug_mode() const { return debug_mode_; }
  bool lock_send_cmd() const { return lock_send_cmd_; }

  std::size_t get_fw_data_packet_sz(bool is_samC = false) const {
    return is_samC ? RDM_FW_DATA_PACKET_SZ : DMX_FW_DATA_PACKET_SZ;
  }

  std::string node_ip() const { return route_->node_ip(); }
  int port_address() const { return route_->port_address(); }

 private:
  ArtRdmDmxProtocol(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route);

  std::shared_ptr<ArtNetRoute> route_;
  std::atomic<bool> debug_mode_{false};
  std::atomic<bool> lock_send_cmd_{false};
};

}  // namespace ombrix
