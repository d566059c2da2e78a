#include "OmbrixLib/interface_protocols/art_rdm_dmx_protocol.hpp"

#include <algorithm>

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

namespace ombrix {

namespace {
using P = PidLoader;

RETURNVAL error_result() { return RETURNVAL(EC_ERROR, Bytes{}); }

// Offsets in an RDM frame with its start code.
constexpr std::size_t OFF_DEST_UID = 3;
constexpr std::size_t OFF_SRC_UID = 9;
constexpr std::size_t OFF_TXN = 15;
constexpr std::size_t OFF_CMD_CLASS = 20;
constexpr std::size_t OFF_PID = 21;
constexpr std::size_t MIN_FRAME = 26;  // no parameter data, checksum included
constexpr uint8_t DISCOVERY_COMMAND = 0x10;

ArtNetSender* sender_of(RdmDmxNetworkBase* nwk) { return dynamic_cast<ArtNetSender*>(nwk); }

// All devices, or all devices of one manufacturer.
bool is_broadcast_uid(ByteView uid) {
  return uid.size() == SIZE_UID && std::all_of(uid.begin() + 2, uid.end(), [](uint8_t b) { return b == 0xFF; });
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}
}  // namespace

// ----------------------------------------------------------------------- ArtRDM

ArtRDM::ArtRDM(RdmDmxNetworkBase* nwk) : RDM_E120(nwk), sender_(sender_of(nwk)), art_logger_(log::get("ArtRDM")) {}

RDM_E120::DUB ArtRDM::_discover_unique_branch(uint64_t, uint64_t) {
  art_logger_->warn("Discovering unique branch not supported in ArtRDM");
  return DUB::NO_RESPONSE;
}

bool ArtRDM::_do_send_packet(ByteView uid, ByteView frame) {
  if (!sender_ || frame.size() < MIN_FRAME) return false;
  const uint8_t txn = frame[OFF_TXN];
  const uint8_t cmd_class = frame[OFF_CMD_CLASS];
  if (is_broadcast_uid(uid)) {
    // The nodes run discovery themselves; ArtRdm must not carry it. Other
    // broadcasts (identify off to all, say) go to every port in view and,
    // as on a wire, get no answer.
    if (cmd_class == DISCOVERY_COMMAND) {
      art_logger_->debug("Discovery requests are not sent over Art-Net");
      return false;
    }
    auto ports = sender_->ports_of(sender_->selection());
    bool any = false;
    for (auto& p : ports) any = sender_->send_rdm(frame.subspan(1), p.node_ip, p.universe) || any;
    if (!any) {
      art_logger_->error("RDM broadcast {} not sent: no node with a TOD is in view", uid_str(uid));
      return false;
    }
    std::lock_guard lk(table_mutex_);
    Pending entry;
    entry.serial = next_serial_++;
    entry.sent = true;
    entry.result = RETURNVAL(EC_NO_ERROR, Bytes{});
    table_[txn] = std::move(entry);
    return true;
  }
  auto route = sender_->route_of(uid);
  if (!route) {
    art_logger_->error("No node lists fixture {} in its TOD; RDM command not sent", uid_str(uid));
    return false;
  }
  uint64_t serial;
  {
    std::lock_guard lk(table_mutex_);
    Pending entry;
    entry.serial = serial = next_serial_++;
    entry.node_ip = route->node_ip;
    entry.dest_uid.assign(frame.begin() + OFF_DEST_UID, frame.begin() + OFF_DEST_UID + SIZE_UID);
    entry.controller_uid.assign(frame.begin() + OFF_SRC_UID, frame.begin() + OFF_SRC_UID + SIZE_UID);
    entry.cmd_class = cmd_class;
    entry.pid = static_cast<uint16_t>(frame[OFF_PID] << 8 | frame[OFF_PID + 1]);
    table_[txn] = std::move(entry);
  }
  if (sender_->send_rdm(frame.subspan(1), route->node_ip, route->universe,
                        [this, txn, serial](bool ok) { sent_(txn, serial, ok); }))
    return true;
  std::lock_guard lk(table_mutex_);
  table_.erase(txn);
  return false;
}

void ArtRDM::sent_(uint8_t txn, uint64_t serial, bool ok) {
  std::lock_guard lk(table_mutex_);
  auto it = table_.find(txn);
  if (it == table_.end() || it->second.serial != serial) return;  // given up already
  it->second.sent = ok;
  it->second.send_failed = !ok;
  it->second.sent_at = process_clock().now();
  table_cv_.notify_all();
}

RETURNVAL ArtRDM::_wait_for_response(uint8_t expected_txn, bool) {
  std::unique_lock lk(table_mutex_);
  auto pending = [&]() -> Pending* {
    auto it = table_.find(expected_txn);
    return it == table_.end() ? nullptr : &it->second;
  };
  struct Remove {
    std::map<uint8_t, Pending>& table;
    uint8_t txn;
    ~Remove() { table.erase(txn); }
  } remove{table_, expected_txn};
  try {
    // The wait for the answer starts when the request has left: time spent
    // behind other datagrams in the send queue is not the node's.
    auto& clock = process_clock();
    const auto queued_at = clock.now();
    clock.wait_until(lk, table_cv_, queued_at + seconds(SEND_LIMIT_SEC), [&] {
      auto* p = pending();
      return !p || p->sent || p->send_failed || p->result;
    });
    Pending* p = pending();
    if (!p) return error_result();
    if (p->send_failed) return error_result();
    if (!p->sent && !p->result) {
      art_logger_->warn("RDM request to {} did not leave within {} s", p->node_ip, SEND_LIMIT_SEC);
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    const double wait_s = response_timeout_.load();
    if (!p->result) {
      clock.wait_until(lk, table_cv_, p->sent_at + seconds(wait_s), [&] {
        auto* q = pending();
        return !q || q->result;
      });
      p = pending();
    }
    if (!p) return error_result();
    if (!p->result) {
      art_logger_->debug("Timeout waiting for response");
      gave_up_[expected_txn] = GaveUp{*p, clock.now()};
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    return *p->result;
  } catch (const std::exception& e) {
    art_logger_->error("Exception Error waiting for response: {}.", e.what());
    return error_result();
  }
}

bool ArtRDM::answers_(const Pending& p, const RdmMessage& msg, const std::string& sender_ip, uint8_t txn) const {
  if (sender_ip != p.node_ip) {
    art_logger_->debug("Ignoring ArtRdm answer for transaction {} from {}: the command went to {}", txn, sender_ip,
                       p.node_ip);
    return false;
  }
  if (msg.uid_str() != uid_str(p.dest_uid) || msg.pid() != p.pid || msg.cmd_class() != p.cmd_class + 1) {
    art_logger_->debug("Ignoring ArtRdm answer for transaction {} from {}: uid {} pid 0x{:04x} is not the command's",
                       txn, sender_ip, msg.uid_str(), msg.pid());
    return false;
  }
  return true;
}

void ArtRDM::recv_response(ByteView frame, const std::string& sender_ip) {
  try {
    RdmMessage msg{Bytes(frame.begin(), frame.end())};
    if (msg.is_discovery_response() || frame.size() < MIN_FRAME || !msg.parse()) {
      art_logger_->debug("Ignoring ArtRdm answer from {}: not a valid RDM frame", sender_ip);
      return;
    }
    art_logger_->debug("Received parse rdm packet for uid: {}", msg.uid_str());
    const uint8_t txn = msg.txn_id();
    ByteView dest = frame.subspan(OFF_DEST_UID, SIZE_UID);
    std::lock_guard lk(table_mutex_);
    auto it = table_.find(txn);
    if (txn == 0 || it == table_.end() || it->second.result) {
      // An answer to a command that gave up: the node or the network is
      // slower than the wait. Said once plainly, since the cure is a setting.
      auto late = gave_up_.find(txn);
      if (late != gave_up_.end() && answers_(late->second.request, msg, sender_ip, txn)) {
        const auto& r = late->second.request;
        const double after_ms = ms_between(r.sent_at, process_clock().now());
        if (late_answers_.fetch_add(1) == 0)
          art_logger_->warn("An ArtRdm answer from {} (fixture {}, PID 0x{:04x}) came {:.0f} ms after its request, "
                            "later than the RDM wait of {:.0f} ms: {}",
                            sender_ip, msg.uid_str(), msg.pid(), after_ms, response_timeout_.load() * 1000,
                            WAIT_SETTING_HINT);
        else
          art_logger_->debug("Late ArtRdm answer from {} for transaction {} ({:.0f} ms)", sender_ip, txn, after_ms);
        gave_up_.erase(late);
        return;
      }
      art_logger_->debug("Ignoring ArtRdm answer from {}: no command waits for transaction {}", sender_ip, txn);
      return;
    }
    Pending& p = it->second;
    if (!answers_(p, msg, sender_ip, txn)) return;
    if (!is_broadcast_uid(dest) && !std::equal(dest.begin(), dest.end(), p.controller_uid.begin())) {
      art_logger_->debug("Ignoring ArtRdm answer for transaction {} from {}: addressed to {}, not to us", txn,
                         sender_ip, uid_str(dest));
      return;
    }
    if (msg.response_type() == P::E120_RESPONSE_TYPE_ACK) p.result = RETURNVAL(EC_NO_ERROR, msg.data());
    else if (msg.response_type() == P::E120_RESPONSE_TYPE_NACK_REASON) p.result = RETURNVAL(EC_NACK, Bytes{});
    else p.result = error_result();
    table_cv_.notify_all();
  } catch (const std::exception& e) {
    art_logger_->error("Error receiving response: {}", e.what());
  }
}

// ----------------------------------------------------------------------- ArtDmx

ArtDmx::ArtDmx(RdmDmxNetworkBase* nwk) : DMX_E120(nwk), sender_(sender_of(nwk)), art_logger_(log::get("ArtDmx")) {}

RETURNVAL ArtDmx::send(ByteView data, bool partial) {
  if (!sender_) {
    art_logger_->error("No interface found");
    return RETURNVAL(EC_ERROR);
  }
  return send_to(sender_->selection(), data, partial);
}

RETURNVAL ArtDmx::send_to(const ArtNetTarget& target, ByteView data, bool partial) {
  Bytes slots(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), DMX_DATA_SZ)));
  if (!partial) slots.resize(DMX_DATA_SZ, 0);
  if (!sender_) {
    art_logger_->error("No interface found");
    return RETURNVAL(EC_ERROR);
  }
  return RETURNVAL(sender_->send_dmx(slots, target.node_ip, target.universe) ? EC_NO_ERROR : EC_ERROR);
}

bool ArtDmx::_do_send_data(ByteView data, bool) {
  if (data.empty()) return false;
  if (data[0] != P::E120_SC_DMX) {
    art_logger_->error("Frames with start code 0x{:02X} cannot be sent in an ArtDmx; not sent", data[0]);
    return false;
  }
  if (!sender_) {
    art_logger_->error("No interface found");
    return false;
  }
  auto target = sender_->selection();
  return sender_->send_dmx(data.subspan(1), target.node_ip, target.universe);
}

// ------------------------------------------------------------ ArtRdmDmxProtocol

ArtRdmDmxProtocol::ArtRdmDmxProtocol(RdmDmxNetworkBase* nwk) : ArtRDM(nwk), ArtDmx(nwk) {}

}  // namespace ombrix
