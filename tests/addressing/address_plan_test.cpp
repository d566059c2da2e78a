// Start addresses planned for fixtures in a given order: by footprint or at a
// fixed increment, refused when a fixture would start outside the universe or
// when an unknown footprint leaves the next address undecided, and warned
// about when footprints run past slot 512 or share slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/address_plan.hpp"

using namespace ombrix;
using K = AddressIssueKind;

namespace {

std::vector<AddressPlanRow> rows_of(std::vector<int> footprints) {
  std::vector<AddressPlanRow> out;
  char uid = 'a';
  for (int f : footprints) out.push_back({std::string(12, uid++), f});
  return out;
}

std::vector<K> kinds(const AddressPlan& p) {
  std::vector<K> out;
  for (auto& i : p.issues) out.push_back(i.kind);
  return out;
}

struct PlanCase {
  const char* name;
  int first;
  std::optional<int> increment;
  std::vector<int> footprints;
  std::vector<int> addresses;
  std::vector<K> issues;
  bool refused;
};

class Plans : public ::testing::TestWithParam<PlanCase> {};

// Each case: the addresses computed in row order and what the check says of them.
TEST_P(Plans, AddressesAndIssues) {
  const auto& c = GetParam();
  auto rows = rows_of(c.footprints);
  auto p = AddressPlanner::plan(c.first, c.increment, rows);
  EXPECT_EQ(p.addresses, c.addresses);
  EXPECT_EQ(kinds(p), c.issues);
  EXPECT_EQ(p.refused(), c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Plans,
    ::testing::Values(
        PlanCase{"ByFootprint", 1, std::nullopt, {4, 3, 6}, {1, 5, 8}, {}, false},
        PlanCase{"NegativeIncrement", 100, -10, {4, 4, 4}, {100, 90, 80}, {}, false},
        PlanCase{"IncrementLeavesGaps", 10, 20, {4, 4}, {10, 30}, {}, false},
        PlanCase{"FillsToTheLastSlot", 505, std::nullopt, {4, 4}, {505, 509}, {}, false},
        PlanCase{"NoRows", 1, std::nullopt, {}, {}, {}, false},
        // A fixture without DMX slots takes none and collides with nothing.
        PlanCase{"ZeroFootprint", 1, std::nullopt, {0, 4, 0}, {1, 1, 5}, {}, false},
        PlanCase{"PastTheUniverse", 505, std::nullopt, {4, 4, 4}, {505, 509, 513}, {K::StartOutOfRange}, true},
        PlanCase{"BelowOne", 20, -10, {1, 1, 1}, {20, 10, 0}, {K::StartOutOfRange}, true},
        PlanCase{"UnknownFootprintInTheMiddle", 1, std::nullopt, {4, -1, 4}, {1, 5, 5}, {K::UnknownFootprint}, true},
        // Nothing follows the last fixture, so its footprint decides nothing.
        PlanCase{"UnknownFootprintLast", 1, std::nullopt, {4, -1}, {1, 5}, {}, false},
        PlanCase{"UnknownFootprintWithIncrement", 1, 8, {4, -1, 4}, {1, 9, 17}, {}, false},
        PlanCase{"RunsPastTheEnd", 509, std::nullopt, {2, 6}, {509, 511}, {K::RunsPastEnd}, false},
        PlanCase{"IncrementBelowFootprint", 1, 2, {4, 4, 4}, {1, 3, 5}, {K::Overlap, K::Overlap}, false},
        // Walking down with a step smaller than the footprint collides too.
        PlanCase{"DownwardsOverlap", 100, -2, {4, 4}, {100, 98}, {K::Overlap}, false},
        // The same start for all (mirrored fixtures): every later one shares slots.
        PlanCase{"SameAddressForAll", 7, 0, {3, 3, 3}, {7, 7, 7}, {K::Overlap, K::Overlap}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The messages name the row (1-based, as the user counts) and the fixture,
// and say what is wrong in numbers the user can check.
TEST(AddressPlanMessages, NameRowFixtureAndNumbers) {
  auto rows = rows_of({4, -1, 4});
  auto unknown = AddressPlanner::plan(1, std::nullopt, rows);
  ASSERT_EQ(unknown.issues.size(), 1u);
  EXPECT_EQ(unknown.issues[0].row, 1u);
  EXPECT_NE(unknown.issues[0].message.find("Row 2 (bbbbbbbbbbbb): footprint unknown"), std::string::npos)
      << unknown.issues[0].message;

  auto past = AddressPlanner::plan(510, 4, rows_of({4, 4}));
  EXPECT_EQ(past.summary(false), "Row 2 (bbbbbbbbbbbb): start address 514 is outside 1 to 512");
  EXPECT_EQ(past.summary(true), "Row 1 (aaaaaaaaaaaa): its 4 slots from 510 run past slot 512");

  auto overlap = AddressPlanner::plan(1, 2, rows_of({4, 4}));
  ASSERT_EQ(overlap.issues.size(), 1u);
  EXPECT_EQ(overlap.issues[0].row, 1u);
  EXPECT_EQ(overlap.issues[0].other, 0u);
  EXPECT_EQ(overlap.issues[0].message, "Row 2 (bbbbbbbbbbbb) at 3-6 shares slots with Row 1 (aaaaaaaaaaaa) at 1-4");
}

// A long list of problems is cut to a few lines and the count of the rest.
TEST(AddressPlanMessages, SummaryIsCut) {
  auto p = AddressPlanner::plan(1, 0, rows_of({2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(p.issues.size(), 5u);
  auto text = p.summary(true, 2);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("... and 3 more"), std::string::npos);
  EXPECT_EQ(p.summary(false), "");
}

}  // namespace
