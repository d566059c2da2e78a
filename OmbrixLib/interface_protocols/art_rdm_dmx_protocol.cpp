#include "OmbrixLib/interface_protocols/art_rdm_dmx_protocol.hpp"

#include <algorithm>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {
using P = PidLoader;

RETURNVAL error_result() { return RETURNVAL(EC_ERROR, Bytes{}); }

// Offsets in an RDM frame with its start code.
constexpr std::size_t OFF_DEST_UID = 3;
constexpr std::size_t OFF_TXN = 15;
constexpr std::size_t OFF_CMD_CLASS = 20;
constexpr std::size_t OFF_PID = 21;
constexpr std::size_t MIN_FRAME = 26;  // no parameter data, checksum included

ArtNetSender* sender_of(RdmDmxNetworkBase* nwk) { return dynamic_cast<ArtNetSender*>(nwk); }
}  // namespace

// ------------------------------------------------------------------ ArtNetRoute

void ArtNetRoute::set_node_ip(const std::string& ip) {
  std::lock_guard lk(m_);
  node_ip_ = ip;
}

void ArtNetRoute::set_port_address(int port_addr) {
  std::lock_guard lk(m_);
  port_address_ = port_addr;
}

std::string ArtNetRoute::node_ip() const {
  std::lock_guard lk(m_);
  return node_ip_;
}

int ArtNetRoute::port_address() const {
  std::lock_guard lk(m_);
  return port_address_;
}

// ----------------------------------------------------------------------- ArtRDM

ArtRDM::ArtRDM(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route)
    : RDM_E120(nwk), sender_(sender_of(nwk)), route_(std::move(route)), art_logger_(log::get("ArtRDM")) {}

RDM_E120::DUB ArtRDM::_discover_unique_branch(uint64_t, uint64_t) {
  art_logger_->warn("Discovering unique branch not supported in ArtRDM");
  return DUB::NO_RESPONSE;
}

bool ArtRDM::_do_send_packet(ByteView uid, ByteView frame) {
  if (std::equal(uid.begin(), uid.end(), BROADCAST.begin(), BROADCAST.end())) {
    // ArtRdm must not carry discovery; the nodes run it themselves.
    art_logger_->debug("Discovery requests are not sent over Art-Net");
    return false;
  }
  if (!sender_ || frame.size() < MIN_FRAME) return false;
  const uint8_t txn = frame[OFF_TXN];
  Pending entry;
  entry.node_ip = route_->node_ip();
  entry.dest_uid.assign(frame.begin() + OFF_DEST_UID, frame.begin() + OFF_DEST_UID + SIZE_UID);
  entry.cmd_class = frame[OFF_CMD_CLASS];
  entry.pid = static_cast<uint16_t>(frame[OFF_PID] << 8 | frame[OFF_PID + 1]);
  const int port = route_->port_address();
  {
    std::lock_guard lk(table_mutex_);
    table_[txn] = entry;
  }
  if (sender_->send_rdm(frame.subspan(1), entry.node_ip, port)) return true;
  std::lock_guard lk(table_mutex_);
  table_.erase(txn);
  return false;
}

RETURNVAL ArtRDM::_wait_for_response(uint8_t expected_txn, bool) {
  std::unique_lock lk(table_mutex_);
  struct Remove {
    std::map<uint8_t, Pending>& table;
    uint8_t txn;
    ~Remove() { table.erase(txn); }
  } remove{table_, expected_txn};
  try {
    auto answered = [&] {
      auto it = table_.find(expected_txn);
      return it == table_.end() || it->second.result.has_value();
    };
    auto deadline = process_clock().now() + seconds(response_timeout_);
    if (!process_clock().wait_until(lk, table_cv_, deadline, answered)) {
      art_logger_->debug("Timeout waiting for response");
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    auto it = table_.find(expected_txn);
    if (it == table_.end() || !it->second.result) return error_result();
    return *it->second.result;
  } catch (const std::exception& e) {
    art_logger_->error("Exception Error waiting for response: {}.", e.what());
    return error_result();
  }
}

void ArtRDM::recv_response(ByteView frame, const std::string& sender_ip) {
  try {
    RdmMessage msg{Bytes(frame.begin(), frame.end())};
    if (msg.is_discovery_response() || !msg.parse()) {
      art_logger_->debug("Ignoring ArtRdm answer from {}: not a valid RDM frame", sender_ip);
      return;
    }
    art_logger_->debug("Received parse rdm packet for uid: {}", msg.uid_str());
    const uint8_t txn = msg.txn_id();
    std::lock_guard lk(table_mutex_);
    auto it = table_.find(txn);
    if (txn == 0 || it == table_.end() || it->second.result) {
      art_logger_->debug("Ignoring ArtRdm answer from {}: no command waits for transaction {}", sender_ip, txn);
      return;
    }
    Pending& p = it->second;
    if (sender_ip != p.node_ip) {
      art_logger_->debug("Ignoring ArtRdm answer for transaction {} from {}: the command went to {}", txn, sender_ip,
                         p.node_ip);
      return;
    }
    if (msg.uid_str() != uid_str(p.dest_uid) || msg.pid() != p.pid || msg.cmd_class() != p.cmd_class + 1) {
      art_logger_->debug("Ignoring ArtRdm answer for transaction {} from {}: uid {} pid 0x{:04x} is not the command's",
                         txn, sender_ip, msg.uid_str(), msg.pid());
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

ArtDmx::ArtDmx(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route)
    : DMX_E120(nwk), sender_(sender_of(nwk)), route_(std::move(route)), art_logger_(log::get("ArtDmx")) {}

RETURNVAL ArtDmx::send(ByteView data, bool partial) {
  Bytes slots(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), DMX_DATA_SZ)));
  if (!partial) slots.resize(DMX_DATA_SZ, 0);
  if (!sender_) {
    art_logger_->error("No interface found");
    return RETURNVAL(EC_ERROR);
  }
  return RETURNVAL(sender_->send_dmx(slots, route_->node_ip(), route_->port_address()) ? EC_NO_ERROR : EC_ERROR);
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
  return sender_->send_dmx(data.subspan(1), route_->node_ip(), route_->port_address());
}

// ------------------------------------------------------------ ArtRdmDmxProtocol

ArtRdmDmxProtocol::ArtRdmDmxProtocol(RdmDmxNetworkBase* nwk)
    : ArtRdmDmxProtocol(nwk, std::make_shared<ArtNetRoute>()) {}

ArtRdmDmxProtocol::ArtRdmDmxProtocol(RdmDmxNetworkBase* nwk, std::shared_ptr<ArtNetRoute> route)
    : ArtRDM(nwk, route), ArtDmx(nwk, route), route_(std::move(route)) {}

}  // namespace ombrix
