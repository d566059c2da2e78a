#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>

#include "OmbrixLib/binarysearch.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/null_interface.hpp"
#include "tests/engine/discovery_steps.hpp"
#include "tests/engine/fake_line.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

// The discovery traffic as readable steps, in order.
std::vector<std::string> steps(const FakeInterface& f, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < f.sent.size(); ++i) {
    const auto& s = f.sent[i];
    if (s.kind != Kind::DISC && s.kind != Kind::RDM) continue;
    bool to_all = dest_of(s.bytes) == Bytes(6, 0xFF);
    EXPECT_EQ(s.kind == Kind::DISC, to_all) << "all-devices requests, and only they, go out as discovery requests";
    out.push_back(discovery_step(s.bytes));
  }
  return out;
}

using Walk = DiscoveryWalk;

// Both widgets, both walks of the tree.
class DiscoveryTest : public ::testing::TestWithParam<std::tuple<LineModel::Widget, Walk>> {
 protected:
  FakeInterface f;
  LineModel line{f, std::get<0>(GetParam())};
  log::ScopedCapture cap;

  void SetUp() override { f.proto().set_discovery_walk(walk()); }
  Walk walk() const { return std::get<1>(GetParam()); }
  // The steps each walk must send.
  const std::vector<std::string>& per_walk(const std::vector<std::string>& once,
                                           const std::vector<std::string>& three) const {
    return walk() == Walk::ONCE_PER_RANGE ? once : three;
  }

  std::vector<Bytes> discover(bool only_new = false) { return f.proto().discover_devices(only_new); }

  void TearDown() override {
    // Nothing the widget said may be left over to answer a later request.
    EXPECT_TRUE(f.replies.empty()) << f.replies.size() << " answers left unread";
  }

  // Every request ended after a single read: one read time-out at most.
  void expect_one_read_per_request() { EXPECT_EQ(f.receives, static_cast<int>(f.sent.size())); }
};

}  // namespace

// An empty line: one broadcast un-mute, three silent probes of the maker's range, no UIDs.
TEST_P(DiscoveryTest, EmptyLine) {
  EXPECT_TRUE(discover().empty());
  EXPECT_EQ(steps(f), concat({{"UNMUTE"}, times(3, root())}));
  int silent = 0;
  for (const auto& m : cap.messages()) silent += m == "DUB 0x7A7000000000 - 0x7A70FFFFFFFF No_Response";
  EXPECT_EQ(silent, 3);
  expect_one_read_per_request();
}

// One fixture is found by the first probe, muted, and three silent probes end the search.
TEST_P(DiscoveryTest, OneFixture) {
  Bytes u = maker_uid(0x00ABCDEF);
  line.add(u);
  EXPECT_EQ(discover(), std::vector<Bytes>{u});
  EXPECT_EQ(steps(f), concat({{"UNMUTE", root(), mute(u)}, times(3, root())}));
  EXPECT_TRUE(cap.contains("DUB 0x7A7000000000 - 0x7A70FFFFFFFF Address Found 0x7A7000ABCDEF"));
  EXPECT_TRUE(cap.contains("Discovery 0 for device by uid: [7A 70 00 AB CD EF]"));
  expect_one_read_per_request();
}

// Two fixtures collide at the root; the root splits, both are found in the order found. Probing each
// range once, every half is done once its fixture is muted; the three-probe walk goes back to the whole
// range after each.
TEST_P(DiscoveryTest, TwoFixturesSplitTheRoot) {
  Bytes a = maker_uid(0x00000001), b = maker_uid(0xF0000000);
  line.add(b);
  line.add(a);
  EXPECT_EQ(discover(), (std::vector<Bytes>{a, b}));
  EXPECT_EQ(steps(f),
            per_walk(concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(a), dub(MID + 1, ROOT_HI), mute(b)},
                             times(3, root())}),
                     concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(a), root(), mute(b)}, times(3, root())})));
  EXPECT_TRUE(cap.contains("DUB 0x7A7000000000 - 0x7A70FFFFFFFF Collision"));
  EXPECT_TRUE(cap.contains("DUB 0x7A7000000000 - 0x7A707FFFFFFF Address Found 0x7A7000000001"));
  expect_one_read_per_request();
}

// With only_new the earlier fixtures are muted first and kept; the new one is appended.
TEST_P(DiscoveryTest, OnlyNewKeepsEarlierFixtures) {
  Bytes a = maker_uid(0x10), b = maker_uid(0x20);
  line.add(a);
  ASSERT_EQ(discover(), std::vector<Bytes>{a});
  line.add(b);
  std::size_t mark = f.sent.size();
  EXPECT_EQ(discover(true), (std::vector<Bytes>{a, b}));
  EXPECT_EQ(steps(f, mark), concat({{"UNMUTE", mute(a), root(), mute(b)}, times(3, root())}));

  // A full discovery starts the list again.
  line.fixtures.erase(line.fixtures.begin());
  EXPECT_EQ(discover(false), std::vector<Bytes>{b});
}

// A garbled answer (bad checksum) counts as a collision and makes the range split. A collision promises
// two fixtures; when its halves hold only one, the silent half is the one place an answer may have been
// lost, and it alone is probed again.
TEST_P(DiscoveryTest, GarbledAnswerSplitsTheRange) {
  Bytes u = maker_uid(0x42);
  line.add(u).garble_next_answers = 1;
  EXPECT_EQ(discover(), std::vector<Bytes>{u});
  EXPECT_EQ(steps(f), per_walk(concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(u)},
                                       times(2, dub(MID + 1, ROOT_HI)), times(3, root())}),
                               concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(u)}, times(3, root())})));
}

// A phantom UID outside the probed range (a garble that passed its checksum) is a collision, not a find.
TEST_P(DiscoveryTest, AnswerOutsideTheRangeIsACollision) {
  Bytes u = maker_uid(0x42);
  line.add(u);
  bool first = true;
  auto inner = f.responder;
  f.responder = [&](Kind k, const Bytes& req) {
    if (first && k == Kind::DISC && pid_of(req) == P::E120_DISC_UNIQUE_BRANCH) {
      first = false;
      f.replies.push_back(encode_discovery_response(uid_of(0x123456789ABCull)));
      return;
    }
    inner(k, req);
  };
  EXPECT_EQ(discover(), std::vector<Bytes>{u});
  EXPECT_EQ(steps(f), per_walk(concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(u)},
                                       times(2, dub(MID + 1, ROOT_HI)), times(3, root())}),
                               concat({{"UNMUTE", root(), dub(ROOT_LO, MID), mute(u)}, times(3, root())})));
}

// search_limit bounds the search steps whatever is found.
TEST_P(DiscoveryTest, SearchLimitBoundsTheSteps) {
  line.add(maker_uid(1));
  line.add(maker_uid(2));
  line.add(maker_uid(0xF0000000));
  auto found = f.proto().discover_devices(false, {}, 3);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(line.probes.size(), 3u);
  EXPECT_TRUE(cap.contains("Search limit set to 3"));
}

// Skipped UIDs are muted before the search and so never found.
TEST_P(DiscoveryTest, SkippedDevicesStayMuted) {
  Bytes a = maker_uid(0x10), b = maker_uid(0x20);
  line.add(a);
  line.add(b);
  auto found = f.proto().discover_devices(false, {a}, -1);
  EXPECT_EQ(found, std::vector<Bytes>{b});
  EXPECT_TRUE(cap.contains("skipping UID: 7a7000000010"));
  EXPECT_EQ(steps(f).at(1), mute(a));
}

// A fixture that answers but never acknowledges DISC_MUTE is narrowed to its own UID and then given up.
TEST_P(DiscoveryTest, FixtureThatNeverAcknowledgesMute) {
  Bytes good = maker_uid(0x80000001), deaf = maker_uid(0x00000005);
  line.add(good);
  line.add(deaf).acks_mute = false;
  EXPECT_EQ(discover(), std::vector<Bytes>{good});

  // Every clean answer from it costs exactly five mute attempts.
  auto s = steps(f);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != mute(deaf)) continue;
    ASSERT_LE(i + 5, s.size());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s[i + k], mute(deaf));
    if (i + 5 < s.size()) {
      EXPECT_NE(s[i + 5], mute(deaf));
    }
    i += 4;
  }
  // Its own single-UID range was probed the bounded number of times.
  int own = 0;
  for (auto& [lo, hi] : line.probes) own += lo == hi && lo == uid_to_address(deaf);
  EXPECT_EQ(own, UidSearch::MAX_SINGLE_UID_COLLISIONS);
  EXPECT_TRUE(cap.contains("uid: 7a7000000005 still collides"));
}

// Two fixtures sharing a UID never answer alone; the search gives their UID up and finds the rest.
TEST_P(DiscoveryTest, DuplicateUidsEndTheSearch) {
  Bytes dup = maker_uid(0x1234), other = maker_uid(0x99999999);
  line.add(dup);
  line.add(dup);
  line.add(other);
  EXPECT_EQ(discover(), std::vector<Bytes>{other});
  EXPECT_TRUE(cap.contains("uid: 7a7000001234 still collides"));
  EXPECT_LT(line.probes.size(), 400u);
}

// A fixture that acknowledges DISC_MUTE but keeps answering does not keep the search at the root for ever.
TEST_P(DiscoveryTest, FixtureThatIgnoresItsMute) {
  Bytes stubborn = maker_uid(0x77), other = maker_uid(0xC0000000);
  line.add(stubborn).honours_mute = false;
  line.add(other);
  auto found = discover();
  EXPECT_EQ(std::set<Bytes>(found.begin(), found.end()), (std::set<Bytes>{stubborn, other}));
  EXPECT_TRUE(cap.contains("uid: 7a7000000077 answers again although muted"));
  EXPECT_LT(line.probes.size(), 400u);
}

// Discovery of many fixtures with random UIDs finds every one of them exactly once.
TEST_P(DiscoveryTest, FindsAllOfManyRandomFixtures) {
  for (int n : {32, 128}) {
    for (uint32_t seed : {1u, 2u}) {
      line.fixtures.clear();
      line.add_random(n, seed * 1000 + n);
      auto found = discover();
      EXPECT_EQ(found.size(), static_cast<std::size_t>(n)) << "seed " << seed;
      EXPECT_EQ(std::set<Bytes>(found.begin(), found.end()), line.uids()) << "seed " << seed;
      if (walk() != Walk::ONCE_PER_RANGE) continue;
      // On a line that loses nothing no range is probed twice, but the whole range at the end.
      std::map<std::pair<uint64_t, uint64_t>, int> probes;
      for (const auto& p : line.probes) ++probes[p];
      for (const auto& [range, count] : probes) {
        bool whole = range == std::pair<uint64_t, uint64_t>{ROOT_LO, ROOT_HI};
        EXPECT_EQ(count, whole ? 4 : 1) << fmt::format("{:012x}-{:012x}", range.first, range.second);
      }
      line.probes.clear();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widgets, DiscoveryTest,
                         ::testing::Combine(::testing::Values(LineModel::Widget::OLD_FIRMWARE,
                                                              LineModel::Widget::SILENT_DISCOVERY),
                                            ::testing::Values(Walk::ONCE_PER_RANGE, Walk::THREE_PROBES)),
                         [](const auto& info) {
                           std::string w = std::get<0>(info.param) == LineModel::Widget::OLD_FIRMWARE
                                               ? "OldFirmware"
                                               : "SilentDiscovery";
                           return w + (std::get<1>(info.param) == Walk::ONCE_PER_RANGE ? "_OncePerRange"
                                                                                       : "_ThreeProbes");
                         });

// The discovery request on the wire: a 38-byte DISC_UNIQUE_BRANCH to all devices with both bounds.
TEST(DiscoveryFrames, UniqueBranchRequestBytes) {
  FakeInterface f;
  f.proto().discover_devices();
  auto disc = f.frames(Kind::DISC);
  ASSERT_GE(disc.size(), 2u);
  Bytes expected{0xCC, 0x01, 36, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x45, 0x4E, 0x12, 0x34, 0x56, 0x78,
                 2,    0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 12,
                 0x7A, 0x70, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFF};
  auto sum = add_u16(get_checksum(expected));
  expected.insert(expected.end(), sum.begin(), sum.end());
  EXPECT_EQ(list_hex(disc[1]), list_hex(expected));
  // The un-mute before it: 26 bytes, DISC_UN_MUTE, no data.
  EXPECT_EQ(disc[0].size(), 26u);
  EXPECT_EQ(pid_of(disc[0]), P::E120_DISC_UN_MUTE);
}

// An interface that never hears an answer ends after three probes of the root.
TEST(DiscoveryFrames, InterfaceThatNeverAnswers) {
  FakeInterface f;
  f.send_ok = false;
  EXPECT_TRUE(f.proto().discover_devices().empty());
  EXPECT_EQ(f.frames(Kind::DISC).size(), 4u);
  EXPECT_EQ(f.receives, 0);
}

// On the null interface discovery explains itself and sends nothing.
TEST(DiscoveryFrames, NullInterfaceSendsNothing) {
  log::ScopedCapture cap;
  NullInterface n;
  EXPECT_EQ(n.discover_devices(), 0);
  EXPECT_TRUE(cap.contains("No fixtures connected"));
  EXPECT_NE(dynamic_cast<RdmDmxProtocol*>(n.interface_protocol()), nullptr);
}

// The search tree: halves, bounds and moving up past completed ranges.
TEST(BinarySearchTree, SplitAndGetRoot) {
  BinarySearch root(0, 7);
  ASSERT_TRUE(root.split());
  EXPECT_EQ(root.get_branch_low()->get_address_high(), 3u);
  EXPECT_EQ(root.get_branch_high()->get_address_low(), 4u);
  BinarySearch* low = root.get_branch_low();
  EXPECT_TRUE(root.split());
  EXPECT_EQ(root.get_branch_low(), low) << "a split node keeps its halves";

  BinarySearch single(5, 5);
  EXPECT_FALSE(single.split());

  ASSERT_TRUE(low->split());
  low->get_branch_low()->set_complete();
  EXPECT_EQ(low->get_branch_low()->get_root(), low) << "the parent still has an incomplete half";
  low->get_branch_high()->set_complete();
  EXPECT_EQ(low->get_branch_high()->get_root(), &root);
  EXPECT_TRUE(low->is_complete()) << "passed-over ancestors are marked complete";
  root.get_branch_high()->set_complete();
  EXPECT_EQ(root.get_branch_high()->get_root(), nullptr);
  EXPECT_TRUE(root.is_complete());

  BinarySearch odd(10, 20);
  ASSERT_TRUE(odd.split());
  EXPECT_EQ(odd.get_branch_low()->get_address_high(), 15u);
  EXPECT_EQ(odd.get_branch_high()->get_address_low(), 16u);
}

// The search runs on any three-operation target: here one that holds no line at all.
TEST(BinarySearchTree, SearchAgainstAPlainTarget) {
  struct Target : DiscoveryTarget {
    std::set<uint64_t> present, muted;
    int unmuted = 0;
    void unmute_all() override {
      ++unmuted;
      muted.clear();
    }
    bool mute(ByteView uid) override {
      muted.insert(uid_to_address(uid));
      return true;
    }
    BranchAnswer branch(uint64_t lo, uint64_t hi) override {
      std::vector<uint64_t> in;
      for (auto a : present)
        if (a >= lo && a <= hi && !muted.count(a)) in.push_back(a);
      BranchAnswer r;
      if (in.size() == 1) {
        r.kind = BranchAnswer::Kind::UID;
        r.uid = address_to_uid(in[0]);
      } else if (in.size() > 1) {
        r.kind = BranchAnswer::Kind::GARBLED;
      }
      return r;
    }
  } t;
  for (uint32_t d : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) t.present.insert(ROOT_LO | d);
  std::vector<Bytes> found;
  UidSearch(t, found).run({});
  EXPECT_EQ(t.unmuted, 1);
  std::set<uint64_t> got;
  for (auto& u : found) got.insert(uid_to_address(u));
  EXPECT_EQ(got, t.present);
}
