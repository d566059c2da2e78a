#pragma once
// RDM discovery by binary search: the search tree over 48-bit UID ranges and
// the search itself, which runs against a narrow target of three operations
// (un-mute all, mute one UID, probe a branch). Each interface implements the
// target in its own terms; the search knows nothing of frames or widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// How the search walks the tree.
enum class DiscoveryWalk {
  // Each range is probed once; a silent range is probed again only when the
  // answers around it contradict its silence (a collision whose halves
  // account for fewer than two fixtures). A fixture that answers alone is
  // muted and its range is done. The walk ends with the whole range heard
  // silent three times with everything found still muted, and searches
  // again wherever that range still answers, so a lost answer costs a probe
  // of the whole range instead of a fixture.
  ONCE_PER_RANGE,
  // Every range gets up to three probes while it stays silent, and the whole
  // range is probed again after every fixture found (the walk of the first
  // releases, kept for comparison and for lines that need it).
  THREE_PROBES,
};

struct DiscoveryOptions {
  bool only_new = false;                // keep the list and mute its UIDs first
  std::vector<Bytes> skipped_devices;   // muted before the search
  int search_limit = -1;                // probes (once per range) or steps of up to three probes, when positive
  DiscoveryWalk walk = DiscoveryWalk::ONCE_PER_RANGE;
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
  void walk_once_per_range(int search_limit, const ProbeFn& probe);
  // Searches inside a node whose own probe gave `outcome`; returns the
  // fixtures found within it.
  int search_within(BinarySearch& node, DUB outcome);
  // One probe of a node within the once-per-range walk: skips ranges already
  // given up, counts the step and sorts out answers from muted fixtures.
  DUB probe_node(BinarySearch& node);
  bool budget_left() const { return search_limit_ <= 0 || steps_ < search_limit_; }

  DiscoveryTarget& target_;
  std::vector<Bytes>& found_;
  std::optional<Bytes> last_found_;  // UID muted by the latest probe
  BranchAnswer::Kind last_kind_ = BranchAnswer::Kind::NONE;  // what the latest probe heard
  bool last_mute_failed_ = false;    // the latest probe's lone answer never acknowledged DISC_MUTE
  bool last_given_up_answer_ = false;  // the latest probe's lone answer came from a UID given up
  // State of the once-per-range walk.
  const ProbeFn* probe_fn_ = nullptr;
  int search_limit_ = -1;
  int steps_ = 0;
  std::set<Bytes> found_this_run_;
  std::set<uint64_t> given_up_;      // single UIDs that never answered alone
  log::Logger logger_;
};

}  // namespace ombrix
