#pragma once
// Planning DMX start addresses for fixtures taken in a given order (table
// order, or wiring order after physical-order discovery): the first address,
// then each next one after the previous fixture's footprint, or at a fixed
// increment. The plan is checked before anything reaches a fixture, so that a
// line is never left half-addressed by a plan that cannot work.
//
// Pure logic: no fixture is spoken to here.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrix {

struct AddressPlanRow {
  std::string uid;  // for the messages only
  int footprint = 0;  // < 0: unknown (the fixture did not tell)
};

enum class AddressIssueKind {
  // Refusals: the plan is not applied.
  StartOutOfRange,   // a start address outside 1..512
  UnknownFootprint,  // no increment given and a footprint is not known
  // Warnings: the plan can be applied, the user should know.
  RunsPastEnd,  // the footprint runs past slot 512
  Overlap,      // two fixtures share slots
};

struct AddressIssue {
  AddressIssueKind kind;
  std::size_t row = 0;    // 0-based
  std::size_t other = 0;  // Overlap: the other row
  std::string message;
  bool refusal() const { return kind == AddressIssueKind::StartOutOfRange || kind == AddressIssueKind::UnknownFootprint; }
};

struct AddressPlan {
  std::vector<int> addresses;  // one per row, as computed
  std::vector<AddressIssue> issues;

  bool refused() const;
  // The refusals (or, with `warnings`, the warnings) as one text for a box,
  // at most `limit` lines followed by how many more there are.
  std::string summary(bool warnings, std::size_t limit = 8) const;
};

class AddressPlanner {
 public:
  static constexpr int FIRST_SLOT = 1;
  static constexpr int LAST_SLOT = 512;
  static constexpr int MAX_INCREMENT = 512;

  // Each row gets `first`, then the address grows by `increment` when given,
  // else by the row's footprint. Rows keep their order.
  static AddressPlan plan(int first, std::optional<int> increment, std::span<const AddressPlanRow> rows);
  // The overlaps among fixtures at the given start addresses (one per row; a
  // row of footprint 0 takes no slots): what plan() warns of, for addresses
  // already set.
  static std::vector<AddressIssue> overlaps(std::span<const int> addresses, std::span<const AddressPlanRow> rows);
};

}  // namespace ombrix
