#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm_e120.hpp"

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace {
using P = PidLoader;
}  // namespace

RDM_E120::RDM_E120(RdmDmxNetworkBase* nwk) : RDM(nwk), e120_logger_(log::get("RDM_E120")) {}

std::vector<Bytes> RDM_E120::discover_devices(bool only_new) { return discover_devices(only_new, {}, -1); }

std::vector<Bytes> RDM_E120::discover_devices(bool only_new, const std::vector<Bytes>& skipped_devices,
                                              int search_limit) {
  // The null interface explains itself and has no line to search.
  if (!rdm_interface() || rdm_interface()->show_error()) return {};

  UidSearch search(*this, discovered_uids_);
  active_search_ = &search;
  struct Reset {
    UidSearch*& p;
    ~Reset() { p = nullptr; }
  } reset{active_search_};

  DiscoveryOptions options;
  options.only_new = only_new;
  options.skipped_devices = skipped_devices;
  options.search_limit = search_limit;
  options.walk = walk_;
  search.run(options, [this](uint64_t low, uint64_t high) { return _discover_unique_branch(low, high); });
  return discovered_uids_;
}

RETURNVAL RDM_E120::mute_unmute_all(int action) {
  return _mute_unmute_device_by_uid(action, ByteView(BROADCAST.data(), BROADCAST.size()));
}

RDM_E120::DUB RDM_E120::_discover_unique_branch(uint64_t address_low, uint64_t address_high) {
  if (active_search_) return active_search_->probe(address_low, address_high);
  UidSearch search(*this, discovered_uids_);
  return search.probe(address_low, address_high);
}

RETURNVAL RDM_E120::_mute_unmute_device_by_uid(int action, ByteView uid) {
  e120_logger_->debug("Discovery {} for device by uid: {}", action, list_hex(uid));
  uint16_t pid = action == MUTE ? P::E120_DISC_MUTE : P::E120_DISC_UN_MUTE;
  return _send_packet(uid, P::E120_DISCOVERY_COMMAND, pid);
}

void RDM_E120::unmute_all() { mute_unmute_all(UNMUTE); }

bool RDM_E120::mute(ByteView uid) { return _mute_unmute_device_by_uid(MUTE, uid).ok(); }

BranchAnswer RDM_E120::branch(uint64_t address_low, uint64_t address_high) {
  Uid low = address_to_uid(address_low);
  Uid high = address_to_uid(address_high);
  Bytes bounds(low.begin(), low.end());
  bounds.insert(bounds.end(), high.begin(), high.end());
  RETURNVAL r = _send_packet(ByteView(BROADCAST.data(), BROADCAST.size()), P::E120_DISCOVERY_COMMAND,
                             P::E120_DISC_UNIQUE_BRANCH, bounds);
  BranchAnswer answer;
  if (!r.ok()) return answer;
  if (r.value && r.value->size() == SIZE_UID) {
    answer.kind = BranchAnswer::Kind::UID;
    std::copy(r.value->begin(), r.value->end(), answer.uid.begin());
  } else {
    answer.kind = BranchAnswer::Kind::GARBLED;
  }
  return answer;
}

}  // namespace ombrix
