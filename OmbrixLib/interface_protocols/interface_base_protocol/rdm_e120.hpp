#pragma once
// RDM discovery on one interface: the engine's requests as the three
// operations the binary search needs (un-mute all, mute one UID, probe a
// branch), and the search over the maker's UID range.

#include <vector>

#include "OmbrixLib/binarysearch.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/rdm.hpp"

namespace ombrix {

class RDM_E120 : public RDM, public DiscoveryTarget {
 public:
  using DUB = ombrix::DUB;

  explicit RDM_E120(RdmDmxNetworkBase* nwk);

  // One discovery; returns the discovered-UID list. `only_new` keeps the
  // fixtures found before, `skipped_devices` stay muted, `search_limit`
  // bounds the search steps when positive.
  std::vector<Bytes> discover_devices(bool only_new = false);
  std::vector<Bytes> discover_devices(bool only_new, const std::vector<Bytes>& skipped_devices,
                                      int search_limit = -1);

  // How the search walks the UID tree (for every later discovery).
  DiscoveryWalk discovery_walk() const { return walk_; }
  void set_discovery_walk(DiscoveryWalk walk) { walk_ = walk; }

  // DISC_MUTE (MUTE) or DISC_UN_MUTE (UNMUTE) to every device.
  RETURNVAL mute_unmute_all(int action);

  // One probe; an interface that cannot probe replaces it.
  virtual DUB _discover_unique_branch(uint64_t address_low, uint64_t address_high);

  // DISC_MUTE or DISC_UN_MUTE to one UID, answer awaited.
  RETURNVAL _mute_unmute_device_by_uid(int action, ByteView uid);

  // The discovery target.
  void unmute_all() override;
  bool mute(ByteView uid) override;
  BranchAnswer branch(uint64_t address_low, uint64_t address_high) override;

 private:
  DiscoveryWalk walk_ = DiscoveryWalk::ONCE_PER_RANGE;
  UidSearch* active_search_ = nullptr;  // the running search, so probes share its state
  log::Logger e120_logger_;
};

}  // namespace ombrix
