/*
 * Computes one DMX start address per row and collects the issues found with them. plan() walks the
 * rows in order, moving on by the increment or by each footprint, and checks each address against
 * slots 1 to 512. It then adds the overlaps from overlaps(), which can also be called alone for
 * addresses already set. refused() and summary() read the collected issues: StartOutOfRange and
 * UnknownFootprint are refusals, and the rest are warnings.
 */
#include "OmbrixLib/address_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ombrix {

namespace {

// Rows are shown 1-based: row 0 with no uid reads "Row 1".
std::string row_name(std::size_t row, const AddressPlanRow& r) {
  return r.uid.empty() ? fmt::format("Row {}", row + 1) : fmt::format("Row {} ({})", row + 1, r.uid);
}

}  // namespace

bool AddressPlan::refused() const {
  return std::any_of(issues.begin(), issues.end(), [](const AddressIssue& i) { return i.refusal(); });
}

std::string AddressPlan::summary(bool warnings, std::size_t limit) const {
  std::string out;
  std::size_t shown = 0, total = 0;
  for (const auto& i : issues) {
    // With warnings false the refusals are kept, and with true the warnings. Every matching issue
    // is counted, so with limit 8 and 11 matches the text ends with "... and 3 more".
    if (i.refusal() == warnings) continue;
    ++total;
    if (shown < limit) {
      out += (shown ? "\n" : "") + i.message;
      ++shown;
    }
  }
  if (total > shown) out += fmt::format("\n... and {} more", total - shown);
  return out;
}

AddressPlan AddressPlanner::plan(int first, std::optional<int> increment, std::span<const AddressPlanRow> rows) {
  AddressPlan p;
  // Kept as long long so that adding increments or footprints row after row does not overflow int.
  long long address = first;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    p.addresses.push_back(static_cast<int>(address));
    // A start outside 1..512 is refused and not also warned about as running past the end. For
    // example, footprint 16 from 500 ends at 500+15 = 515, which runs past 512.
    if (address < FIRST_SLOT || address > LAST_SLOT)
      p.issues.push_back({AddressIssueKind::StartOutOfRange, i, 0,
                          fmt::format("{}: start address {} is outside {} to {}", row_name(i, r), address,
                                      FIRST_SLOT, LAST_SLOT)});
    else if (r.footprint > 0 && address + r.footprint - 1 > LAST_SLOT)
      p.issues.push_back({AddressIssueKind::RunsPastEnd, i, 0,
                          fmt::format("{}: its {} slots from {} run past slot {}", row_name(i, r), r.footprint,
                                      address, LAST_SLOT)});
    if (increment) {
      address += *increment;
    } else {
      // An unknown footprint would put the next fixture on top of this one:
      // refused, unless nothing follows.
      if (r.footprint < 0 && i + 1 < rows.size())
        p.issues.push_back({AddressIssueKind::UnknownFootprint, i, 0,
                            fmt::format("{}: footprint unknown, so the next address cannot follow it; read the "
                                        "fixtures again or give an increment",
                                        row_name(i, r))});
      // A negative footprint adds nothing, so the row after an unknown footprint gets the same
      // address.
      address += std::max(r.footprint, 0);
    }
  }

  // Overlaps are checked on the addresses as computed, even when the plan is already refused.
  auto shared = AddressPlanner::overlaps(p.addresses, rows);
  p.issues.insert(p.issues.end(), shared.begin(), shared.end());
  return p;
}

std::vector<AddressIssue> AddressPlanner::overlaps(std::span<const int> addresses, std::span<const AddressPlanRow> rows) {
  // Sweep the fixtures that take slots by start address, each against the
  // one reaching furthest so far.
  std::vector<AddressIssue> out;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < rows.size() && i < addresses.size(); ++i)
    if (rows[i].footprint > 0) order.push_back(i);
  // stable_sort keeps row order among rows with the same start address.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return addresses[a] < addresses[b]; });
  std::optional<std::size_t> reach;
  auto end_of = [&](std::size_t i) { return static_cast<long long>(addresses[i]) + rows[i].footprint - 1; };
  for (std::size_t i : order) {
    // Each fixture is reported at most once, against the earlier one that reaches furthest. A at
    // 1-16, B at 10-13 and C at 14-15 give B with A and C with A, but not C with B.
    if (reach && addresses[i] <= end_of(*reach)) {
      std::size_t a = std::min(i, *reach), b = std::max(i, *reach);
      out.push_back({AddressIssueKind::Overlap, b, a,
                     fmt::format("{} at {}-{} shares slots with {} at {}-{}", row_name(b, rows[b]), addresses[b],
                                 end_of(b), row_name(a, rows[a]), addresses[a], end_of(a))});
    }
    if (!reach || end_of(i) > end_of(*reach)) reach = i;
  }
  return out;
}

}  // namespace ombrix
