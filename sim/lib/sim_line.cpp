/*
 * Builds the line's fixtures from the configuration, attaching each configured fault to the
 * fixture it names, and carries controller traffic to them. rdm parses a request, offers it to
 * every fixture that reachable() returns, in wiring order, and merges their answers into one
 * LineAnswer: several answers become a collision, then drop, garble and slow faults are drawn from
 * one generator seeded from the configuration, so a fixed seed replays the same faults. DMX frames
 * and the loss of DMX reach the same set of fixtures.
 */
#include "sim/lib/sim_line.hpp"

#include <algorithm>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {
// Whether the bytes still decode, as a DUB answer for discovery or else as an RDM frame; collide
// and corrupt use it to make sure their result fails.
bool checks_out(const Bytes& b, bool discovery) {
  if (discovery) return decode_dub_response(b).has_value();
  return parse_rdm(b).has_value();
}
}  // namespace

// rng_ is seeded from config_ after the move, which works because config_ is declared before rng_.
SimLine::SimLine(LineConfig config) : config_(std::move(config)), rng_(config_.faults.seed) {
  auto& descs = config_.fixtures;
  // Fixtures 2 to duplicate_uids+1 take the first fixture's UID, stopping at the line's end;
  // duplicate_uids 2 on a line of five gives fixtures 1 to 3 one UID.
  for (int i = 1; i <= config_.faults.duplicate_uids && i < static_cast<int>(descs.size()); ++i)
    descs[i].uid = descs[0].uid;
  for (const auto& s : descs) {
    auto f = std::make_unique<SimFixture>(s, config_);
    if (config_.faults.no_mute_uid && *config_.faults.no_mute_uid == s.uid) f->set_never_mute(true);
    // fixtures_.size()+1 is the 1-based position of the fixture being built; a positive GET limit
    // wins over the SET limit.
    if (config_.faults.quit_fixture == static_cast<int>(fixtures_.size()) + 1) {
      if (config_.faults.quit_after_gets > 0) f->set_quit_after_gets(config_.faults.quit_after_gets);
      else f->set_quit_after_sets(config_.faults.quit_after_sets);
    }
    if (config_.faults.broken_relay == static_cast<int>(fixtures_.size()) + 1) f->set_relay_broken(true);
    fixtures_.push_back(std::move(f));
  }
}

SimFixture* SimLine::find(const Uid& uid) {
  for (auto& f : fixtures_)
    if (f->uid() == uid) return f.get();
  return nullptr;
}

std::vector<SimFixture*> SimLine::reachable(TimePoint now) {
  std::vector<SimFixture*> out;
  for (auto& f : fixtures_) {
    out.push_back(f.get());
    // The fixture with the open relay is still added, since it hears the controller; only the ones
    // behind it are cut off.
    if (config_.auto_address_relays && !f->relay_closed(now)) break;
    if (config_.comms_relay_gates && f->comms_relay() == 0) break;
  }
  return out;
}

Bytes SimLine::collide(const std::vector<Bytes>& answers, bool discovery) {
  std::size_t n = 0;
  for (const auto& a : answers) n = std::max(n, a.size());
  // Shorter answers are padded with 0xFF, which leaves the longer answer's tail unchanged by the
  // AND.
  Bytes out(n, 0xFF);
  for (const auto& a : answers)
    for (std::size_t i = 0; i < a.size(); ++i) out[i] &= a[i];
  // Identical answers, as from duplicate UIDs, AND to a frame that still parses, so bit 4 of its
  // middle byte is flipped to make it fail.
  if (checks_out(out, discovery) && !out.empty()) out[out.size() / 2] ^= 0x10;
  return out;
}

void SimLine::corrupt(Bytes& b, bool discovery) {
  if (b.empty()) return;
  // Hit a byte behind the preamble or start code, so the frame still looks
  // like an answer but fails its checksum.
  std::size_t from = discovery ? std::min<std::size_t>(8, b.size() - 1) : std::min<std::size_t>(3, b.size() - 1);
  std::uniform_int_distribution<std::size_t> pos(from, b.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  // One random bit flips per pass until the frame no longer decodes, so more than one bit may
  // change.
  do {
    b[pos(rng_)] ^= static_cast<std::uint8_t>(1 << bit(rng_));
  } while (checks_out(b, discovery));
}

std::optional<LineAnswer> SimLine::rdm(std::span<const std::uint8_t> request, TimePoint now) {
  auto req = parse_rdm(request);
  if (!req) return std::nullopt;
  std::vector<Bytes> replies;
  bool discovery = false;
  double turnaround = 0;
  for (auto* f : reachable(now)) {
    auto r = f->handle_rdm(*req, now);
    if (r.kind == FixtureReply::Kind::None) continue;
    // The kind comes from the last fixture that answered.
    discovery = r.kind == FixtureReply::Kind::Discovery;
    replies.push_back(std::move(r.bytes));
    turnaround = std::max(turnaround, f->turnaround_s());
  }
  if (replies.empty()) return std::nullopt;
  std::uniform_real_distribution<double> u(0, 1);
  const auto& fl = config_.faults;
  // Draws happen in a fixed order, drop, garble, slow, and only for rates above zero, so changing
  // one rate shifts the draws after it.
  if (fl.drop_rate > 0 && u(rng_) < fl.drop_rate) return std::nullopt;
  LineAnswer a;
  a.discovery = discovery;
  a.turnaround_s = turnaround;
  // More than one answer is always marked garbled, even when no garble fault fires.
  if (replies.size() > 1) {
    a.bytes = collide(replies, discovery);
    a.garbled = true;
  } else {
    a.bytes = std::move(replies.front());
  }
  if (fl.garble_rate > 0 && u(rng_) < fl.garble_rate) {
    corrupt(a.bytes, discovery);
    a.garbled = true;
  }
  if (fl.slow_rate > 0 && u(rng_) < fl.slow_rate) a.delay_s = fl.slow_delay_s;
  return a;
}

void SimLine::dmx(const Bytes& frame, TimePoint now) {
  for (auto* f : reachable(now)) f->handle_dmx(frame, now);
}

void SimLine::dmx_stopped(TimePoint now) {
  for (auto* f : reachable(now)) f->dmx_lost(now);
}

}  // namespace ombrix::sim
