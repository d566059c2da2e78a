#pragma once
// The protocol object of the Art-Net interface: the RDM command engine and
// the DMX engine with an Art-Net send. RDM answers do not come back on the
// caller's thread: the interface's I/O thread hands them in
// (recv_response) and the command waits for its entry in the response
// table. Discovery is the nodes' own business; their TODs list the devices.
//
// Nothing here is shared between commands: an RDM command goes to the node
// and port whose TOD lists its fixture, a DMX frame to the target passed
// with it (the interface's selection when none is passed).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx_e120.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm_e120.hpp"
#include "OmbrixLib/network_interfaces/artnet_target.hpp"
#include "OmbrixLib/network_interfaces/interface_protocol.hpp"

namespace ombrix {

// What the Art-Net protocol needs of its interface.
class ArtNetSender {
 public:
  virtual ~ArtNetSender() = default;
  // One ArtDmx per Port-Address (every universe of the node for -1).
  virtual bool send_dmx(ByteView slots, const std::string& dest_ip, int port_addr) = 0;
  // One ArtRdm (an RDM frame without its start code); `sent` is called on
  // the I/O thread when it has left (true) or could not go (false).
  virtual bool send_rdm(ByteView frame, const std::string& dest_ip, int port_addr,
                        std::function<void(bool)> sent = {}) = 0;
  // The node and Port-Address whose TOD lists `uid`; nothing when none does.
  virtual std::optional<ArtNetTarget> route_of(ByteView uid) const = 0;
  // Every node and Port-Address a target covers (broadcast commands go to each).
  virtual std::vector<ArtNetTarget> ports_of(const ArtNetTarget& target) const = 0;
  // The interface's own selection: where DMX goes when no target is passed.
  virtual ArtNetTarget selection() const = 0;
};

class ArtRDM : public RDM_E120 {
 public:
  // How long a command waits for its answer, from the moment it left.
  static constexpr double RESPONSE_TIMEOUT_SEC = 0.02;
  // How long a command may wait for its turn in the send queue.
  static constexpr double SEND_LIMIT_SEC = 1.0;
  // The setting that changes the wait, named where late answers are logged.
  static constexpr const char* WAIT_SETTING_HINT =
      "raise the RDM wait: \"rdm_wait\" in the artnet section of the settings, the Network Configuration panel, "
      "or --rdm-wait";

  // `nwk` is not owned; it sends through the interface's ArtNetSender side.
  explicit ArtRDM(RdmDmxNetworkBase* nwk);

  // An RDM frame (with its start code) that arrived in an ArtRdm from
  // `sender_ip`. It answers the command waiting under its transaction number
  // only when it comes from the node asked, from the device asked, to the
  // controller that asked and for the command asked; anything else is
  // ignored (logged at debug level).
  void recv_response(ByteView frame, const std::string& sender_ip);

  void set_response_timeout(double seconds) { response_timeout_ = seconds; }
  double response_timeout() const { return response_timeout_; }
  // Answers that came after their command had given up.
  int late_answers() const { return late_answers_.load(); }

  DUB _discover_unique_branch(uint64_t address_low, uint64_t address_high) override;

 protected:
  bool _do_send_packet(ByteView uid, ByteView frame) override;
  RETURNVAL _wait_for_response(uint8_t expected_txn, bool discovery_request) override;

 private:
  struct Pending {
    uint64_t serial = 0;
    std::string node_ip;
    Bytes dest_uid;
    Bytes controller_uid;
    uint8_t cmd_class = 0;
    uint16_t pid = 0;
    bool sent = false;
    bool send_failed = false;
    Clock::time_point sent_at{};
    std::optional<RETURNVAL> result;
  };
  struct GaveUp {
    Pending request;
    Clock::time_point at{};
  };

  void sent_(uint8_t txn, uint64_t serial, bool ok);
  bool answers_(const Pending& p, const class RdmMessage& msg, const std::string& sender_ip, uint8_t txn) const;

  ArtNetSender* sender_;
  std::atomic<double> response_timeout_{RESPONSE_TIMEOUT_SEC};
  std::mutex table_mutex_;
  std::condition_variable table_cv_;
  uint64_t next_serial_ = 1;
  std::map<uint8_t, Pending> table_;  // transaction number -> command waiting
  std::map<uint8_t, GaveUp> gave_up_;  // the last command per transaction number that timed out
  std::atomic<int> late_answers_{0};
  log::Logger art_logger_;
};

class ArtDmx : public DMX_E120 {
 public:
  explicit ArtDmx(RdmDmxNetworkBase* nwk);

  // The slots of `data` (no start code), made 512 long unless partial, in
  // one ArtDmx to the interface's selection.
  RETURNVAL send(ByteView data, bool partial = false) override;
  // The same to `target` (all of the node's universes when it is -1).
  RETURNVAL send_to(const ArtNetTarget& target, ByteView data, bool partial = false);

 protected:
  // Frames built with a start code: only null start code frames fit an
  // ArtDmx; the maker's 0x91 frames are refused.
  bool _do_send_data(ByteView data, bool log_msg = false) override;

 private:
  ArtNetSender* sender_;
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
  // The interface keeps its selection itself, and each command finds its
  // own way: a device naming its node and port before a command changes
  // nothing here.
  void set_port_address(int) override {}
  void set_node_ip(const std::string&) override {}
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

 private:
  std::atomic<bool> debug_mode_{false};
  std::atomic<bool> lock_send_cmd_{false};
};

}  // namespace ombrix
