#pragma once
// A GW Instek GPD-4303S four-channel bench supply on its USB serial port, as
// a test jig drives it: text command lines, one reply line per query.
//
//   *IDN?                      "GW INSTEK,GPD-4303S,SN:{serial},{firmware}"
//   VSET{n}:{V}  ISET{n}:{A}   set-points (refused beyond the channel's limit)
//   VSET{n}?  ISET{n}?         the set-points, "5.000V", "1.000A"
//   VOUT{n}?  IOUT{n}?         the output: the set voltage while the output is
//                              on (else 0); the current a load draws, at most
//                              the set current (0 without a load)
//   OUT0/OUT1, TRACK0/1/2, BEEP0/1, REMOTE, LOCAL
//   STATUS?                    eight "0"/"1": CH1 CV, CH2 CV, tracking (01
//                              independent, 11 series, 10 parallel), beep,
//                              output, baud (10 = 9600)
//   ERR?                       every queued error, a line each; "No Error."
//
// A refused command changes nothing and queues an error. While channels 1
// and 2 track each other (series or parallel), a set-point of either is
// taken by both.
//
// The supply's settings outlive the USB link (a replug keeps them): they live
// in a store, which also keeps every command line received and, when given
// files, writes the state (JSON, replaced whole after every change) and the
// command log (a line per command as it arrives).
//
// On request the supply misbehaves: it answers late, garbles the replies to
// some queries, rejects some commands (no reply, an error queued), reads
// back its voltages off by an offset, or poses as another instrument.

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/sim_device.hpp"

namespace ombrix::sim {

struct Gpd4303sChannel {
  double vset = 0.0;
  double iset = 0.0;
};

struct Gpd4303sState {
  bool output = false;
  int tracking = 0;  // 0 independent, 1 series, 2 parallel
  bool beep = true;
  bool remote = false;
  std::array<Gpd4303sChannel, 4> channels{};
};

// {"output": ..., "tracking": ..., "channels": [{"vset": ..., "iset": ...} x4]}
std::string gpd4303s_state_json(const Gpd4303sState& state);

struct Gpd4303sSettings {
  std::string serial = "GEQ000001";
  std::string firmware = "V1.01";
  // The whole "*IDN?" reply of another instrument on the port.
  std::optional<std::string> idn;
  double late_s = 0.0;
  // Command prefixes (upper case): replies to queries beginning so are
  // garbled; commands beginning so are rejected.
  std::vector<std::string> garble;
  std::vector<std::string> reject;
  // Added to every voltage read back (VSET?, VOUT?).
  double setpoint_offset = 0.0;
  // Channel (1..4) -> load resistance in ohms.
  std::map<int, double> load_ohms;

  std::string identification() const;
};

class Gpd4303sStore {
 public:
  // Empty paths: nothing written to disk.
  explicit Gpd4303sStore(std::filesystem::path state_file = {}, std::filesystem::path log_file = {});

  Gpd4303sState state() const;
  std::vector<std::string> commands() const;
  std::vector<std::string> errors() const;

  // The device's side.
  template <class F>
  void change(F&& f) {
    std::lock_guard lk(m_);
    auto before = gpd4303s_state_json(state_);
    f(state_);
    if (gpd4303s_state_json(state_) != before) save_();
  }
  void record(const std::string& command);
  void push_error(std::string text);
  std::vector<std::string> take_errors();

 private:
  void save_() const;

  mutable std::mutex m_;
  Gpd4303sState state_;
  std::vector<std::string> commands_;
  std::deque<std::string> errors_;
  std::filesystem::path state_file_;
  std::ofstream log_;
};

class Gpd4303sSim final : public SimDevice {
 public:
  static constexpr const char* PRODUCT = "GW INSTEK GPD-4303S";
  static constexpr double MAX_VOLTAGE[4] = {32.0, 32.0, 10.0, 5.0};
  static constexpr double MAX_CURRENT[4] = {3.2, 3.2, 3.0, 1.0};
  // Channel 3 gives at most this current from this voltage up.
  static constexpr double CH3_HIGH_VOLTAGE = 5.0;
  static constexpr double CH3_HIGH_VOLTAGE_CURRENT = 1.0;

  static constexpr const char* NO_ERROR = "No Error.";
  static constexpr const char* COMMAND_ERROR = "Command Error.";
  static constexpr const char* RANGE_ERROR = "Data out of range.";
  static constexpr const char* EXECUTION_ERROR = "Execution Error.";

  explicit Gpd4303sSim(Gpd4303sSettings settings = {}, std::shared_ptr<Gpd4303sStore> store = nullptr);

  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) override;
  Bytes poll(TimePoint now) override;
  std::optional<TimePoint> next_event() const override;

  Gpd4303sStore& store() { return *store_; }
  const std::shared_ptr<Gpd4303sStore>& shared_store() const { return store_; }
  const Gpd4303sSettings& settings() const { return settings_; }

  // What a channel puts out now.
  static double output_voltage(const Gpd4303sState& s, int channel);
  double output_current(const Gpd4303sState& s, int channel) const;

 private:
  void command_(const std::string& line, TimePoint now);
  void reply_(const std::string& command, std::string text, TimePoint now);
  // Set-point of channel `ch` (1..4); false when beyond its limit.
  bool set_voltage_(int ch, double v);
  bool set_current_(int ch, double a);
  std::string status_word_(const Gpd4303sState& s) const;

  Gpd4303sSettings settings_;
  std::shared_ptr<Gpd4303sStore> store_;
  std::string line_;
  std::deque<std::pair<TimePoint, std::string>> pending_;
};

}  // namespace ombrix::sim
