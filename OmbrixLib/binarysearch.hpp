#pragma once
// RDM discovery by binary search: the search tree over 48-bit UID ranges and
// the search itself, which runs against a narrow target of three operations
// (un-mute all, mute one UID, probe a branch). Each interface implements the
// target in its own terms; the search knows nothing of frames or widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// Outcome of one DISC_UNIQUE_BRANCH probe.
enum class DUB : int {
  NO_RESPONSE = 0,
  COLLISION = 1,
  ADDRESS_FOUND = 2,
};

// One node of the search tree: an inclusive range of UID values (the six
// UID bytes read as one big-endian number).
class BinarySearch {
 public:
  BinarySearch(uint64_t address_low, uint64_t address_high, BinarySearch* parent = nullptr);
  BinarySearch(const BinarySearch&) = delete;
  BinarySearch& operator=(const BinarySearch&) = delete;

  // Moves up after this node was searched: every ancestor whose two halves
  // are complete is marked complete and passed over; the first ancestor with
  // an incomplete half is returned, or null when there is none.
  BinarySearch* get_root();

  BinarySearch* get_branch_low() const { return low_.get(); }
  BinarySearch* get_branch_high() const { return high_.get(); }
  BinarySearch* parent() const { return parent_; }
  uint64_t get_address_low() const { return address_low_; }
  uint64_t get_address_high() const { return address_high_; }
  void set_complete() { complete_ = true; }
  bool is_complete() const { return complete_; }

  // False for a single-UID range; a node that has halves keeps them.
  bool split();

  // Collisions reported for this range while it could not be split.
  int unsplittable_collisions() const { return unsplittable_collisions_; }
  int count_unsplittable_collision() { return ++unsplittable_collisions_; }

 private:
  BinarySearch* parent_;
  std::unique_ptr<BinarySearch> low_;
  std::unique_ptr<BinarySearch> high_;
  uint64_t address_low_;
  uint64_t address_high_;
  bool complete_ = false;
  int unsplittable_collisions_ = 0;
};

// What a branch probe heard on the line.
struct BranchAnswer {
  enum class Kind {
    NONE,     // nothing, or nothing usable (send failure, non-ACK)
    GARBLED,  // something arrived that did not decode to one UID
    UID,      // one cleanly decoded discovery answer
  };
  Kind kind = Kind::NONE;
  Uid uid{};
};

// The three discovery operations of a line.
class DiscoveryTarget {
 public:
  virtual ~DiscoveryTarget() = default;
  // Broadcast DISC_UN_MUTE; the result is not needed.
  virtual void unmute_all() = 0;
  // DISC_MUTE to one UID; true when the fixture acknowledged.
  virtual bool mute(ByteView uid) = 0;
  // DISC_UNIQUE_BRANCH over [low, high].
  virtual BranchAnswer branch(uint64_t address_low, uint64_t address_high) = 0;
};

struct DiscoveryOptions {
  bool only_new = false;                // keep the list and mute its UIDs first
  std::vector<Bytes> skipped_devices;   // muted before the search
  int search_limit = -1;                // search steps when positive
};

// One discovery over a target. `found` is the caller's discovered-UID list:
// emptied unless only_new, appended to in the order found, no duplicates.
class UidSearch {
 public:
  static constexpr int MUTE_ATTEMPTS = 5;
  static constexpr int PROBES_PER_RANGE = 3;
  // A single-UID range that keeps colliding (two fixtures sharing a UID, or
  // one that never acknowledges DISC_MUTE) cannot be split further; after
  // this many collisions it is given up so that the search always ends.
  static constexpr int MAX_SINGLE_UID_COLLISIONS = 5;

  using ProbeFn = std::function<DUB(uint64_t address_low, uint64_t address_high)>;

  UidSearch(DiscoveryTarget& target, std::vector<Bytes>& found);

  // The maker's range: its manufacturer ID followed by 00000000 to FFFFFFFF.
  static uint64_t root_address_low();
  static uint64_t root_address_high();

  // Un-mutes everybody, mutes what must stay quiet, then searches the
  // maker's range. `probe` replaces the default probe (an interface that
  // cannot probe answers NO_RESPONSE).
  void run(const DiscoveryOptions& options, const ProbeFn& probe = {});

  // One probe: branch, then up to five mutes of a UID that answered alone.
  DUB probe(uint64_t address_low, uint64_t address_high);

 private:
  void walk(int search_limit, const ProbeFn& probe);

  DiscoveryTarget& target_;
  std::vector<Bytes>& found_;
  std::optional<Bytes> last_found_;  // UID muted by the latest probe
  log::Logger logger_;
};

}  // namespace ombrix
