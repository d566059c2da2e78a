#include "OmbrixLib/binarysearch.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

BinarySearch::BinarySearch(uint64_t address_low, uint64_t address_high, BinarySearch* parent)
    : parent_(parent), address_low_(address_low), address_high_(address_high) {}

BinarySearch* BinarySearch::get_root() {
  for (BinarySearch* node = parent_; node; node = node->parent_) {
    bool low_done = !node->low_ || node->low_->is_complete();
    bool high_done = !node->high_ || node->high_->is_complete();
    if (!(low_done && high_done)) return node;
    node->set_complete();
  }
  return nullptr;
}

bool BinarySearch::split() {
  if (address_low_ == address_high_) return false;
  if (low_ && high_) return true;
  uint64_t mid = address_low_ + ((address_high_ - address_low_) >> 1);
  low_ = std::make_unique<BinarySearch>(address_low_, mid, this);
  high_ = std::make_unique<BinarySearch>(mid + 1, address_high_, this);
  return true;
}

UidSearch::UidSearch(DiscoveryTarget& target, std::vector<Bytes>& found)
    : target_(target), found_(found), logger_(log::get("UidSearch")) {}

uint64_t UidSearch::root_address_low() { return static_cast<uint64_t>(MFR_OMBRIX_ID) << 32; }
uint64_t UidSearch::root_address_high() { return root_address_low() | 0xFFFFFFFFull; }

void UidSearch::run(const DiscoveryOptions& options, const ProbeFn& probe) {
  target_.unmute_all();
  if (options.only_new) {
    for (const auto& uid : found_) target_.mute(uid);
  } else {
    found_.clear();
  }
  for (const auto& uid : options.skipped_devices) {
    logger_->info("skipping UID: {}", uid_str(uid));
    target_.mute(uid);
  }
  if (options.search_limit > 0) logger_->debug("Search limit set to {}", options.search_limit);
  if (options.walk == DiscoveryWalk::THREE_PROBES) {
    walk(options.search_limit, probe);
  } else {
    walk_once_per_range(options.search_limit, probe);
  }
}

DUB UidSearch::probe(uint64_t address_low, uint64_t address_high) {
  BranchAnswer answer = target_.branch(address_low, address_high);
  last_kind_ = answer.kind;
  last_mute_failed_ = false;
  last_given_up_answer_ = false;
  DUB outcome = DUB::NO_RESPONSE;
  std::string found_text;
  switch (answer.kind) {
    case BranchAnswer::Kind::NONE:
      outcome = DUB::NO_RESPONSE;
      break;
    case BranchAnswer::Kind::GARBLED:
      outcome = DUB::COLLISION;
      break;
    case BranchAnswer::Kind::UID: {
      outcome = DUB::COLLISION;
      uint64_t address = uid_to_address(answer.uid);
      if (address < address_low || address > address_high) {
        // A garbled answer can pass its checksum by chance; a UID outside the
        // probed range can only be such a phantom.
        logger_->debug("Answer 0x{:012X} lies outside the probed range", address);
        break;
      }
      if (given_up_.count(address)) {
        // Its mutes all failed before; more attempts would fail the same way.
        last_given_up_answer_ = true;
        break;
      }
      for (int attempt = 0; attempt < MUTE_ATTEMPTS; ++attempt) {
        if (target_.mute(answer.uid)) {
          outcome = DUB::ADDRESS_FOUND;
          break;
        }
      }
      if (outcome == DUB::ADDRESS_FOUND) {
        Bytes uid(answer.uid.begin(), answer.uid.end());
        last_found_ = uid;
        if (std::find(found_.begin(), found_.end(), uid) == found_.end()) found_.push_back(uid);
        found_text = fmt::format("0x{:012X}", address);
      } else {
        last_mute_failed_ = true;
      }
      break;
    }
  }
  std::string suffix;
  switch (outcome) {
    case DUB::NO_RESPONSE:
      suffix = " No_Response";
      break;
    case DUB::COLLISION:
      suffix = " Collision";
      break;
    case DUB::ADDRESS_FOUND:
      suffix = " Address Found " + found_text;
      break;
    default:
      suffix = " DUB_unknown";
      break;
  }
  logger_->info("DUB 0x{:012X} - 0x{:012X}{}", address_low, address_high, suffix);
  return outcome;
}

void UidSearch::walk(int search_limit, const ProbeFn& probe_fn) {
  BinarySearch root(root_address_low(), root_address_high());
  BinarySearch* current = &root;
  BinarySearch* resume = nullptr;
  std::set<Bytes> found_this_run;
  int steps = 0;

  while (current) {
    stop_point();
    DUB outcome = DUB::NO_RESPONSE;
    last_found_.reset();
    for (int n = 0; n < PROBES_PER_RANGE; ++n) {
      outcome = probe_fn ? probe_fn(current->get_address_low(), current->get_address_high())
                         : probe(current->get_address_low(), current->get_address_high());
      if (outcome != DUB::NO_RESPONSE) break;
    }

    if (outcome == DUB::ADDRESS_FOUND && last_found_) {
      // A fixture that acknowledges DISC_MUTE and still answers would be
      // "found" at the root for ever; narrowing it down like a collision
      // ends at its own range, which is then given up below.
      if (!found_this_run.insert(*last_found_).second) {
        logger_->warn("uid: {} answers again although muted; treating its answer as a collision",
                      uid_str(*last_found_));
        outcome = DUB::COLLISION;
      }
    }

    switch (outcome) {
      case DUB::ADDRESS_FOUND:
        if (!resume) {
          resume = current;
          current = &root;
        }
        break;
      case DUB::COLLISION:
        if (resume) {
          current = resume;
          resume = nullptr;
        } else if (!current->split()) {
          if (current->count_unsplittable_collision() >= MAX_SINGLE_UID_COLLISIONS) {
            logger_->warn(
                "uid: {} still collides after {} probes of its own UID (two fixtures sharing it, or one that "
                "never acknowledges DISC_MUTE); leaving it out",
                uid_str(address_to_uid(current->get_address_low())), current->unsplittable_collisions());
            current->set_complete();
            current = current->get_root();
          }
        }
        break;
      case DUB::NO_RESPONSE:
        current->set_complete();
        current = current->get_root();
        break;
    }

    ++steps;
    if (!current || (search_limit > 0 && steps >= search_limit)) break;

    if (outcome != DUB::ADDRESS_FOUND) {
      BinarySearch* low = current->get_branch_low();
      BinarySearch* high = current->get_branch_high();
      if (low && !low->is_complete()) {
        current = low;
      } else if (high && !high->is_complete()) {
        current = high;
      }
    }
  }
}

void UidSearch::walk_once_per_range(int search_limit, const ProbeFn& probe_fn) {
  probe_fn_ = &probe_fn;
  search_limit_ = search_limit;
  steps_ = 0;
  found_this_run_.clear();
  given_up_.clear();
  struct Reset {
    const ProbeFn*& p;
    ~Reset() { p = nullptr; }
  } reset{probe_fn_};

  // Each pass starts at the whole range with everything found so far still
  // muted, so the first pass is the full search and every later one an
  // incremental one: it hears only what an earlier pass missed (an answer
  // lost on the line, or one fixture drowning out another). The search ends
  // when the whole range stays silent three times in a row, or when a pass
  // finds nothing new: at once when that pass met a UID given up (what still
  // answers is that UID), else after three such passes (answers lost on the
  // way down each time).
  int fruitless = 0;
  for (;;) {
    BinarySearch root(root_address_low(), root_address_high());
    DUB outcome = DUB::NO_RESPONSE;
    for (int n = 0; n < PROBES_PER_RANGE && outcome == DUB::NO_RESPONSE; ++n) {
      if (!budget_left()) return;
      outcome = probe_node(root);
    }
    if (outcome == DUB::NO_RESPONSE) return;
    std::size_t before = found_this_run_.size();
    search_within(root, outcome);
    if (!budget_left()) return;
    if (outcome != DUB::ADDRESS_FOUND && found_this_run_.size() == before &&
        (!given_up_.empty() || ++fruitless >= PROBES_PER_RANGE)) {
      logger_->warn("The maker's range still answers, but a further search found no new fixture; ending discovery");
      return;
    }
  }
}

int UidSearch::search_within(BinarySearch& node, DUB outcome) {
  if (outcome == DUB::NO_RESPONSE) {
    node.set_complete();
    return 0;
  }
  if (outcome == DUB::ADDRESS_FOUND) {
    // A clean answer is one fixture alone: once it is muted the range is
    // done. Should a stronger fixture have drowned out a weaker one, the
    // closing pass over the whole range hears the weaker one.
    node.set_complete();
    return 1;
  }
  // Several answers garbled each other, or a garbled single one; a lone
  // answer whose fixture never acknowledged DISC_MUTE is no sign of two.
  bool two_or_more = !last_mute_failed_;
  if (!node.split()) {
    int collisions = node.count_unsplittable_collision();
    while (collisions < MAX_SINGLE_UID_COLLISIONS) {
      if (!budget_left()) return 0;
      DUB again = probe_node(node);
      if (again == DUB::ADDRESS_FOUND) {
        node.set_complete();
        return 1;
      }
      // Silent now: a garbled answer of a fixture whose next answer was
      // lost, or nothing at all; the closing pass decides.
      if (again == DUB::NO_RESPONSE) {
        node.set_complete();
        return 0;
      }
      collisions = node.count_unsplittable_collision();
    }
    logger_->warn(
        "uid: {} still collides after {} probes of its own UID (two fixtures sharing it, or one that "
        "never acknowledges DISC_MUTE); leaving it out",
        uid_str(address_to_uid(node.get_address_low())), collisions);
    given_up_.insert(node.get_address_low());
    node.set_complete();
    return 0;
  }

  int found = 0;
  BinarySearch* halves[2] = {node.get_branch_low(), node.get_branch_high()};
  bool silent[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (!budget_left()) return found;
    DUB o = probe_node(*halves[i]);
    silent[i] = o == DUB::NO_RESPONSE;
    found += search_within(*halves[i], o);
  }
  // Two or more answered here, yet the halves account for fewer: an answer
  // was lost on the way (or the collision was one answer garbled). Only
  // then are the silent halves worth a second probe.
  if (two_or_more && found < 2) {
    for (int i = 0; i < 2; ++i) {
      if (!silent[i] || !budget_left()) continue;
      DUB o = probe_node(*halves[i]);
      found += search_within(*halves[i], o);
    }
  }
  node.set_complete();
  return found;
}

DUB UidSearch::probe_node(BinarySearch& node) {
  uint64_t lo = node.get_address_low(), hi = node.get_address_high();
  // A UID given up earlier in this discovery is not probed again: it would
  // only collide again.
  if (lo == hi && given_up_.count(lo)) return DUB::NO_RESPONSE;
  stop_point();
  ++steps_;
  last_found_.reset();
  last_mute_failed_ = false;
  last_given_up_answer_ = false;
  DUB outcome = *probe_fn_ ? (*probe_fn_)(lo, hi) : probe(lo, hi);
  if (outcome == DUB::ADDRESS_FOUND && last_found_ && !found_this_run_.insert(*last_found_).second) {
    // It acknowledged DISC_MUTE and still answers. Its answer came through
    // clean, so nothing else in this range answered with it: the range holds
    // no fixture still to find.
    logger_->warn("uid: {} answers again although muted; its range holds no other fixture",
                  uid_str(*last_found_));
    return DUB::NO_RESPONSE;
  }
  // A lone answer from a UID already given up (it never acknowledges
  // DISC_MUTE): as above, the range holds nothing else.
  if (last_given_up_answer_) return DUB::NO_RESPONSE;
  return outcome;
}
}  // namespace ombrix
