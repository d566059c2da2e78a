/*
 * Simulates the supply's command set. feed gathers bytes into lines, and command_ upper-cases and
 * parses each line. A line either changes the state held in the shared store, queues an error
 * there, or schedules a reply line in pending_. feed and poll release replies whose due time has
 * passed. The store guards everything with one mutex, and each received line goes to its command
 * log. When a change alters the JSON form of the state, the store writes that JSON to a temporary
 * file and renames it over the state file. The fault settings (reject and garble prefixes, late_s,
 * setpoint_offset, idn) act inside command_ and reply_.
 */
#include "sim/lib/gpd4303s_sim.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {

// The logger is looked up once, in a function-local static, and reused on every call.
auto psu_logger() {
  static auto l = ombrix::log::get("Gpd4303sSim");
  return l;
}

// Each char goes through unsigned char so that bytes above 127 never reach std::toupper as
// negative values.
std::string psu_upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Trims spaces, tabs, CR and LF at both ends; an all-blank line becomes empty, and feed then skips
// it.
std::string psu_strip(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Accepts only text that strtod consumes entirely and that is finite: "5.5" gives 5.5, while "5V",
// "inf" and an empty tail give nullopt.
std::optional<double> psu_number_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Three decimals and the unit letter: 5 with 'V' gives "5.000V".
std::string psu_reading(double v, char unit) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f%c", v, unit);
  return buf;
}

// A line disturbance: every other character lost to noise.
std::string psu_garbled(std::string text) {
  // Even indices are overwritten: "1.000A" becomes "#.#0#A".
  for (std::size_t i = 0; i < text.size(); i += 2) text[i] = '#';
  return text;
}

// Each prefix is upper-cased on every call, so settings may hold lower case. An empty prefix never
// matches, where it would otherwise match every command.
bool psu_starts_with_any(const std::string& command, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return !p.empty() && command.rfind(psu_upper(p), 0) == 0; });
}

}  // namespace

// beep and remote are left out, so a change touching only those leaves the JSON equal and
// Gpd4303sStore::change writes nothing.
std::string gpd4303s_state_json(const Gpd4303sState& s) {
  nlohmann::json channels = nlohmann::json::array();
  for (const auto& c : s.channels) channels.push_back({{"vset", c.vset}, {"iset", c.iset}});
  nlohmann::json j{{"output", s.output}, {"tracking", s.tracking}, {"channels", channels}};
  return j.dump();
}

// A configured idn replaces the whole reply; with the default settings the reply is "GW
// INSTEK,GPD-4303S,SN:GEQ000001,V1.01".
std::string Gpd4303sSettings::identification() const {
  if (idn) return *idn;
  return "GW INSTEK,GPD-4303S,SN:" + serial + "," + firmware;
}

// ---- store --------------------------------------------------------------------

Gpd4303sStore::Gpd4303sStore(std::filesystem::path state_file, std::filesystem::path log_file)
    : state_file_(std::move(state_file)) {
  // Truncated on open, so each store starts an empty log; if opening fails, record skips the file
  // because is_open is false.
  if (!log_file.empty()) {
    log_.open(log_file, std::ios::trunc);
    if (!log_) psu_logger()->error("cannot write the command log {}", log_file.string());
  }
  // The default state is written at once, so a reader finds a state file before any command
  // arrives.
  std::lock_guard lk(m_);
  save_();
}

Gpd4303sState Gpd4303sStore::state() const {
  std::lock_guard lk(m_);
  return state_;
}

std::vector<std::string> Gpd4303sStore::commands() const {
  std::lock_guard lk(m_);
  return commands_;
}

std::vector<std::string> Gpd4303sStore::errors() const {
  std::lock_guard lk(m_);
  // A copy that leaves the queue in place; only take_errors drains it.
  return {errors_.begin(), errors_.end()};
}

void Gpd4303sStore::record(const std::string& command) {
  std::lock_guard lk(m_);
  commands_.push_back(command);
  // std::endl flushes each line, so the log is current while the simulation runs.
  if (log_.is_open()) log_ << command << std::endl;
}

void Gpd4303sStore::push_error(std::string text) {
  std::lock_guard lk(m_);
  errors_.push_back(std::move(text));
}

std::vector<std::string> Gpd4303sStore::take_errors() {
  std::lock_guard lk(m_);
  // Copying and clearing under one lock means no error pushed in between can be lost.
  std::vector<std::string> out(errors_.begin(), errors_.end());
  errors_.clear();
  return out;
}

// Callers already hold m_; with no state file this does nothing.
void Gpd4303sStore::save_() const {
  if (state_file_.empty()) return;
  // Replaced whole: a reader in another process never sees half a state.
  auto tmp = state_file_;
  tmp += ".new";
  {
    // The stream closes at the end of this block, before the rename. On a write failure the
    // earlier state file stays untouched.
    std::ofstream out(tmp, std::ios::trunc);
    out << gpd4303s_state_json(state_) << "\n";
    if (!out) {
      psu_logger()->error("cannot write the state to {}", tmp.string());
      return;
    }
  }
  std::error_code ec;
  // std::filesystem::rename replaces an existing target in one step.
  std::filesystem::rename(tmp, state_file_, ec);
  if (ec) psu_logger()->error("cannot keep the state in {}: {}", state_file_.string(), ec.message());
}

// ---- device -------------------------------------------------------------------

Gpd4303sSim::Gpd4303sSim(Gpd4303sSettings settings, std::shared_ptr<Gpd4303sStore> store)
    : settings_(std::move(settings)), store_(store ? std::move(store) : std::make_shared<Gpd4303sStore>()) {}

// A CR or LF ends a line, so "\r\n" yields an empty second line, which is ignored. Characters
// beyond 256 on one line are dropped. Replies already due are returned at once.
Bytes Gpd4303sSim::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  for (auto b : bytes) {
    if (b == '\n' || b == '\r') {
      auto line = psu_strip(line_);
      line_.clear();
      if (!line.empty()) command_(line, now);
    } else if (line_.size() < 256) {
      line_.push_back(static_cast<char>(b));
    }
  }
  return poll(now);
}

// pending_ is sorted by due time, so the loop stops at the first reply not yet due.
Bytes Gpd4303sSim::poll(TimePoint now) {
  Bytes out;
  while (!pending_.empty() && pending_.front().first <= now) {
    const auto& text = pending_.front().second;
    out.insert(out.end(), text.begin(), text.end());
    pending_.pop_front();
  }
  return out;
}

std::optional<TimePoint> Gpd4303sSim::next_event() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().first;
}

void Gpd4303sSim::reply_(const std::string& command, std::string text, TimePoint now) {
  if (psu_starts_with_any(command, settings_.garble)) text = psu_garbled(std::move(text));
  // late_s is converted to the clock's duration: 0.5 gives now plus 500 ms.
  auto due = now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(settings_.late_s));
  // Replies leave in the order they were asked for.
  if (!pending_.empty()) due = std::max(due, pending_.back().first);
  // Garbling happens before CRLF is added, so the line end survives.
  pending_.emplace_back(due, text + "\r\n");
}

double Gpd4303sSim::output_voltage(const Gpd4303sState& s, int channel) {
  return s.output ? s.channels[channel - 1].vset : 0.0;
}

// With no load, a non-positive load or the output off, this is 0. Otherwise it is V/R capped at
// the set current: 12 V into 10 ohms with iset 1 gives min(1.2, 1) = 1.0 A.
double Gpd4303sSim::output_current(const Gpd4303sState& s, int channel) const {
  auto load = settings_.load_ohms.find(channel);
  if (!s.output || load == settings_.load_ohms.end() || load->second <= 0) return 0.0;
  return std::min(output_voltage(s, channel) / load->second, s.channels[channel - 1].iset);
}

// Output on, no tracking, beep on, 12 V into 4 ohms with iset 1 on channel 1 (3 A > 1 A, so '0'),
// channel 2 unloaded: the word is "01011110".
std::string Gpd4303sSim::status_word_(const Gpd4303sState& s) const {
  auto cv = [&](int ch) {
    auto load = settings_.load_ohms.find(ch);
    if (!s.output || load == settings_.load_ohms.end() || load->second <= 0) return '1';
    // The load would draw more than the set current: the channel holds the
    // current and lets the voltage fall.
    return s.channels[ch - 1].vset / load->second > s.channels[ch - 1].iset ? '0' : '1';
  };
  std::string w;
  w += cv(1);
  w += cv(2);
  w += s.tracking == 1 ? "11" : s.tracking == 2 ? "10" : "01";
  w += s.beep ? '1' : '0';
  w += s.output ? '1' : '0';
  w += "10";
  return w;
}

bool Gpd4303sSim::set_voltage_(int ch, double v) {
  // The limit is checked before the store is touched, so a refused value changes nothing.
  if (v < 0 || v > MAX_VOLTAGE[ch - 1]) return false;
  store_->change([&](Gpd4303sState& s) {
    auto apply = [&](int c) {
      s.channels[c - 1].vset = v;
      if (c == 3 && v >= CH3_HIGH_VOLTAGE)
        s.channels[2].iset = std::min(s.channels[2].iset, CH3_HIGH_VOLTAGE_CURRENT);
    };
    apply(ch);
    // With tracking on, setting channel 1 or 2 copies the value to the other, and both share the
    // same limit.
    if (s.tracking != 0 && (ch == 1 || ch == 2)) apply(ch == 1 ? 2 : 1);
  });
  return true;
}

bool Gpd4303sSim::set_current_(int ch, double a) {
  if (a < 0 || a > MAX_CURRENT[ch - 1]) return false;
  bool ok = true;
  store_->change([&](Gpd4303sState& s) {
    // Channel 3 at 5 V or more refuses more than 1 A, and the state stays as it was.
    if (ch == 3 && s.channels[2].vset >= CH3_HIGH_VOLTAGE && a > CH3_HIGH_VOLTAGE_CURRENT) {
      ok = false;
      return;
    }
    s.channels[ch - 1].iset = a;
    if (s.tracking != 0 && (ch == 1 || ch == 2)) s.channels[ch == 1 ? 1 : 0].iset = a;
  });
  return ok;
}

void Gpd4303sSim::command_(const std::string& line, TimePoint now) {
  // Every line is logged in its original case, including rejected and unknown ones.
  store_->record(line);
  const auto cmd = psu_upper(line);
  // Rejection comes before parsing, so a rejected query gets no reply, only a queued error.
  if (psu_starts_with_any(cmd, settings_.reject)) {
    psu_logger()->debug("rejecting '{}'", line);
    store_->push_error(EXECUTION_ERROR);
    return;
  }
  // A snapshot for the queries; setters go through the store instead.
  auto state = store_->state();
  // "VSET1:5", "ISET2?", "VOUT3?": a four-letter head, a channel digit, a tail.
  auto channel_command = [&](const char* head, int& ch, std::string& tail) {
    // Needs the head, a digit from 1 to 4 and at least one tail character. "VSET5:1" fails here
    // and ends as a command error.
    if (cmd.size() < 6 || cmd.rfind(head, 0) != 0) return false;
    char d = cmd[4];
    if (d < '1' || d > '4') return false;
    ch = d - '0';
    tail = cmd.substr(5);
    return true;
  };
  int ch = 0;
  std::string tail;

  if (cmd == "*IDN?") return reply_(cmd, settings_.identification(), now);
  if (cmd == "STATUS?") return reply_(cmd, status_word_(state), now);
  if (cmd == "ERR?") {
    auto errors = store_->take_errors();
    // Each queued error becomes its own reply line, in queue order, and the queue empties.
    if (errors.empty()) return reply_(cmd, NO_ERROR, now);
    for (auto& e : errors) reply_(cmd, e, now);
    return;
  }
  // Setting commands send no reply.
  if (cmd == "OUT0" || cmd == "OUT1") return store_->change([&](Gpd4303sState& s) { s.output = cmd == "OUT1"; });
  if (cmd == "BEEP0" || cmd == "BEEP1") return store_->change([&](Gpd4303sState& s) { s.beep = cmd == "BEEP1"; });
  if (cmd == "REMOTE" || cmd == "LOCAL") return store_->change([&](Gpd4303sState& s) { s.remote = cmd == "REMOTE"; });
  if (cmd == "TRACK0" || cmd == "TRACK1" || cmd == "TRACK2") {
    return store_->change([&](Gpd4303sState& s) {
      s.tracking = cmd.back() - '0';
      // Coupled channels run on channel 1's set-points.
      if (s.tracking != 0) s.channels[1] = s.channels[0];
    });
  }
  if (channel_command("VSET", ch, tail) || channel_command("ISET", ch, tail)) {
    const bool volts = cmd[0] == 'V';
    if (tail == "?") {
      const auto& c = state.channels[ch - 1];
      // Only voltage readbacks carry setpoint_offset; current readbacks don't.
      return reply_(cmd, volts ? psu_reading(c.vset + settings_.setpoint_offset, 'V') : psu_reading(c.iset, 'A'), now);
    }
    // "VSET1:5.5" has tail ":5.5", which gives 5.5. A tail of just ":" or anything else gives a
    // command error.
    auto value = tail.size() > 1 && tail[0] == ':' ? psu_number_of(tail.substr(1)) : std::nullopt;
    if (!value) return store_->push_error(COMMAND_ERROR);
    if (!(volts ? set_voltage_(ch, *value) : set_current_(ch, *value))) store_->push_error(RANGE_ERROR);
    return;
  }
  // The offset is added only while the output is on; with it off, 0.000V is reported.
  if (channel_command("VOUT", ch, tail) && tail == "?")
    return reply_(cmd, psu_reading(state.output ? output_voltage(state, ch) + settings_.setpoint_offset : 0.0, 'V'),
                  now);
  if (channel_command("IOUT", ch, tail) && tail == "?") return reply_(cmd, psu_reading(output_current(state, ch), 'A'), now);
  // Any other line, such as "VOUT1" without "?", queues a command error.
  psu_logger()->debug("unknown command '{}'", line);
  store_->push_error(COMMAND_ERROR);
}

}  // namespace ombrix::sim
