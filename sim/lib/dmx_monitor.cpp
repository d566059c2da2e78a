#include "sim/lib/dmx_monitor.hpp"

#include <fmt/format.h>

#include <sstream>

namespace ombrix::sim {

void DmxMonitor::record(int universe, std::span<const std::uint8_t> frame, TimePoint now) {
  std::lock_guard lk(m_);
  auto& u = universes_[universe];
  ReceivedDmxFrame f;
  f.seq = ++u.count;
  f.t_s = std::chrono::duration<double>(now - start_).count();
  f.frame.assign(frame.begin(), frame.end());
  u.frames.push_back(std::move(f));
  if (u.frames.size() > HISTORY) u.frames.pop_front();
}

std::optional<ReceivedDmxFrame> DmxMonitor::last(int universe) const {
  std::lock_guard lk(m_);
  auto it = universes_.find(universe);
  if (it == universes_.end() || it->second.frames.empty()) return std::nullopt;
  return it->second.frames.back();
}

std::vector<ReceivedDmxFrame> DmxMonitor::frames(int universe, std::uint64_t after) const {
  std::lock_guard lk(m_);
  std::vector<ReceivedDmxFrame> out;
  auto it = universes_.find(universe);
  if (it == universes_.end()) return out;
  for (const auto& f : it->second.frames)
    if (f.seq > after) out.push_back(f);
  return out;
}

std::uint64_t DmxMonitor::count(int universe) const {
  std::lock_guard lk(m_);
  auto it = universes_.find(universe);
  return it == universes_.end() ? 0 : it->second.count;
}

void DmxMonitor::clear() {
  std::lock_guard lk(m_);
  universes_.clear();
}

void DmxMonitor::set_chain(std::vector<ChainEntry> chain) {
  std::lock_guard lk(m_);
  chain_ = std::move(chain);
}

std::vector<ChainEntry> DmxMonitor::chain() const {
  std::lock_guard lk(m_);
  return chain_;
}

std::string DmxMonitor::frame_line(int universe, const ReceivedDmxFrame& f) {
  std::string hex;
  hex.reserve(f.frame.size() * 2);
  for (std::size_t i = 1; i < f.frame.size(); ++i) hex += fmt::format("{:02x}", f.frame[i]);
  return fmt::format("frame {} {} {:.6f} {:02x} {} {}", universe, f.seq, f.t_s, f.frame.empty() ? 0 : f.frame[0],
                     f.frame.empty() ? 0 : f.frame.size() - 1, hex);
}

std::string DmxMonitor::answer(std::string_view request) {
  std::istringstream in{std::string(request)};
  std::string verb;
  in >> verb;
  int universe = 0;
  std::uint64_t after = 0;
  std::string out;
  if (verb == "last") {
    in >> universe;
    if (auto f = last(universe)) out += frame_line(universe, *f) + "\n";
  } else if (verb == "frames") {
    in >> universe >> after;
    for (const auto& f : frames(universe, after)) out += frame_line(universe, f) + "\n";
  } else if (verb == "count") {
    in >> universe;
    out += fmt::format("count {} {}\n", universe, count(universe));
  } else if (verb == "clear") {
    clear();
  } else if (verb == "chain") {
    int pos = 0;
    for (const auto& c : chain())
      out += fmt::format("fixture {} {} {} {} {}\n", ++pos, uid_text(c.uid), c.addressed,
                         c.relay_broken ? "broken" : c.relay_closed ? "closed" : "open", c.start_address);
  } else {
    out += "error unknown request '" + std::string(request) + "'\n";
  }
  return out + "end\n";
}

}  // namespace ombrix::sim
