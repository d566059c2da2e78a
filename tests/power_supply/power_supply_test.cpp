// The bench supply driver against the simulated supply on a pty: finding
// it among the ports, the command sequences of each mode, the input checks,
// the read-back and status checks, the supply's error queue, and replies
// that come late, garbled or not at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/power_supply.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "sim/lib/gpd4303s_sim.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/support/sim_process.hpp"

namespace ombrix {
namespace {

using Lines = std::vector<std::string>;

// A simulated supply (or another instrument) served on its own pty.
struct PtySupply {
  // Each connection on the pty gets a new simulator built from a copy of the settings, but all of
  // them share one store. The test thread reads the commands and state the driver caused from that
  // store.
  explicit PtySupply(sim::Gpd4303sSettings s = {})
      : store(std::make_shared<sim::Gpd4303sStore>()),
        server(sim::default_line_config(0), [s, st = store](sim::SimLine&, const sim::LineConfig&) {
          return std::make_unique<sim::Gpd4303sSim>(s, st);
        }) {}
  static PtySupply other_instrument() {
    sim::Gpd4303sSettings s;
    s.idn = "ACME,DMM-100,0001,1.0";
    // A supply simulator with a foreign identity, standing in for an instrument that is not the
    // supply.
    return PtySupply(s);
  }
  std::string port() { return server.port(); }
  Lines commands() const { return store->commands(); }
  // The commands received since `mark` commands had been.
  Lines since(std::size_t mark) const {
    auto all = commands();
    // The mark is clamped to the count, so a mark past the end gives an empty list.
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  }
  sim::Gpd4303sState state() const { return store->state(); }
  // The commands since `mark` once there are `n` of them: a command without
  // a reply may still be on its way when the driver returns.
  Lines settled(std::size_t mark, std::size_t n) const {
    // Polls every 2 ms for up to 3 s, then returns what there is. A short list fails the
    // comparison instead of hanging the test.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (since(mark).size() < n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return since(mark);
  }

  std::shared_ptr<sim::Gpd4303sStore> store;
  sim::ThreadedPtyServer server;
};

sim::Gpd4303sSettings psu_settings(std::function<void(sim::Gpd4303sSettings&)> f) {
  sim::Gpd4303sSettings s;
  f(s);
  return s;
}

// An enumerator that lists the given names in order, each with only its port name set.
platform::PortEnumerator ports_of(Lines names) {
  return [names] {
    std::vector<platform::SerialPortInfo> out;
    for (const auto& n : names) out.push_back({.port = n});
    return out;
  };
}

// How many of this process's descriptors are open on `path`.
int open_descriptors_on(const std::string& path) {
  int n = 0;
  std::error_code ec;
  // Linux lists each open descriptor as a link under /proc/self/fd. Entries that can't be read are
  // skipped. The pty server holds the port once itself, so 1 means the driver has closed it and 2
  // means the driver still holds it.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target == path) ++n;
  }
  return n;
}

// The lines the driver sends to each port it tries while identifying.
const Lines kIdentify{"REMOTE", "ERR?", "*IDN?"};

class PowerSupplyTest : public ::testing::Test {
 protected:
  // The driver's pauses cost no time; reads still wait in real time.
  VirtualClock clock_;
  // Installs the virtual clock for the driver, so tests can measure its pauses exactly through
  // `clock_.now()`.
  ScopedClock scoped_clock_{clock_};
  log::ScopedCapture cap_;

  // Only records from the "GPD4303S" logger count; the messages are kept in logged order.
  Lines logged(spdlog::level::level_enum level) {
    Lines out;
    for (const auto& r : cap_.sink().records())
      if (r.level == level && r.logger == "GPD4303S") out.push_back(r.message);
    return out;
  }
  Lines errors() { return logged(spdlog::level::err); }
  bool logged_error(const std::string& text) {
    auto e = errors();
    return std::find(e.begin(), e.end(), text) != e.end();
  }
  // A driver that has found `supply` on its port.
  std::unique_ptr<GPD4303S> connected(PtySupply& supply) {
    // Initialization is expected to succeed; tests take their command marks only after it.
    auto psu = std::make_unique<GPD4303S>(supply.port());
    EXPECT_TRUE(psu->initialize());
    return psu;
  }
};

TEST(PowerSupplyStatus, DecodesTheStatusWord) {
  struct Case {
    std::string word;
    std::optional<Lines> fields;  // ch1, ch2, tracking, beep, output, baud
  };
  // Bit 0 is ch1 and bit 1 is ch2 (1 CV, 0 CC). Bits 2–3 are tracking: 01 independent, 11 series,
  // 10 parallel. Bit 4 is beep and bit 5 is output. Bits 6–7 are the baud rate: 10 is 9600, 00 is
  // 115200, 01 is 57600. Any word that is not eight 0/1 characters, or that uses 00 tracking or 11
  // baud, gives no status.
  const std::vector<Case> cases{
      {"11011010", Lines{"CV mode", "CV mode", "independent", "on", "off", "9600bps"}},
      {"01111100", Lines{"CC mode", "CV mode", "series", "on", "on", "115200bps"}},
      {"10100001", Lines{"CV mode", "CC mode", "parallel", "off", "off", "57600bps"}},
      {"00010110", Lines{"CC mode", "CC mode", "independent", "off", "on", "9600bps"}},
      {"11001010", std::nullopt},  // tracking 00
      {"11011011", std::nullopt},  // baud 11
      {"1101101", std::nullopt},
      {"110110100", std::nullopt},
      {"1101101x", std::nullopt},
      {"#1#1#0#0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = decode_power_supply_status(c.word);
    ASSERT_EQ(s.has_value(), c.fields.has_value()) << c.word;
    if (!s) continue;
    EXPECT_EQ((Lines{s->ch1_mode, s->ch2_mode, s->tracking, s->beep, s->output, s->baud_rate}), *c.fields) << c.word;
  }
  EXPECT_EQ(to_string(*decode_power_supply_status("01111100")),
            "{'ch1_mode': 'CC mode', 'ch2_mode': 'CV mode', 'tracking': 'series', 'beep': 'on', 'output': 'on', "
            "'baud_rate': '115200bps'}");
}

TEST_F(PowerSupplyTest, FindsTheSupplyBehindPortsThatAreNotIt) {
  // A port that will not open and another instrument come first: the
  // instrument's port is closed again and the next one tried.
  auto other = PtySupply::other_instrument();
  PtySupply supply;
  const std::string missing = "/dev/ombrix-no-such-port";
  // Ports are tried in enumerator order: the missing one is warned about and skipped. The other
  // instrument answers the whole identify exchange and is closed again. The supply is the one kept
  // open.
  GPD4303S psu(std::nullopt, "\n", ports_of({missing, other.port(), supply.port()}));
  ASSERT_TRUE(psu.initialize());
  EXPECT_EQ(psu.get_connected_port(), supply.port());
  EXPECT_EQ(other.commands(), kIdentify);
  EXPECT_EQ(supply.commands(), kIdentify);
  EXPECT_EQ(open_descriptors_on(other.port()), 1) << "only the simulator's own hold on the other instrument's port";
  EXPECT_EQ(open_descriptors_on(supply.port()), 2);

  Lines info = logged(spdlog::level::info);
  EXPECT_EQ(info, (Lines{"Trying with comport: '" + missing + "'", "Trying with comport: '" + other.port() + "'",
                         "Power supply not connected to: '" + other.port() + "'",
                         "Trying with comport: '" + supply.port() + "'", "Manufacturer: GW INSTEK",
                         "model_name: GPD-4303S", "serial_number: SN:GEQ000001", "firmware_version: V1.01",
                         "Power supply connected to: '" + supply.port() + "'"}));
  auto warnings = logged(spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Unable to open port '" + missing + "': ", 0), 0u) << warnings[0];
  EXPECT_TRUE(errors().empty());
}

TEST_F(PowerSupplyTest, NoPortAnsweringAsTheSupplyFailsWithTheOperatorHints) {
  // Another instrument, a supply-like reply with three fields, a supply whose
  // identification is garbled and a port that stays silent.
  auto other = PtySupply::other_instrument();
  PtySupply three_fields(psu_settings([](auto& s) { s.idn = "GW INSTEK,GPD-4303S,V1.01"; }));
  PtySupply garbled(psu_settings([](auto& s) { s.garble = {"*IDN?"}; }));
  // A 30 s delay outlasts every read, so this port looks silent; the 0.2 s read time-out below
  // keeps the search short.
  PtySupply silent(psu_settings([](auto& s) { s.late_s = 30; }));
  Lines names{other.port(), three_fields.port(), garbled.port(), silent.port()};
  GPD4303S psu(std::nullopt, "\n", ports_of(names));
  psu.set_read_timeout(0.2);
  EXPECT_FALSE(psu.initialize());
  EXPECT_FALSE(psu.get_connected_port().has_value());
  for (const auto& n : names) {
    EXPECT_TRUE(cap_.contains("Power supply not connected to: '" + n + "'")) << n;
    // Every port tried is closed again, leaving only the server's own descriptor.
    EXPECT_EQ(open_descriptors_on(n), 1) << n;
  }
  EXPECT_EQ(errors().back(),
            "Power supply did not responded to all available ports.\n"
            "\tHave you connected the power supply to USB?\n"
            "\tIs the Power supply turned ON?\n"
            "\tSoftware uses 9600 baud rate. Please check the baud rate and try again.");
  EXPECT_TRUE(logged_error("No response after 3 retries."));

  cap_.sink().clear();
  // With nothing listed, the driver logs one error and tries no port.
  GPD4303S none(std::nullopt, "\n", ports_of({}));
  EXPECT_FALSE(none.initialize());
  EXPECT_EQ(errors(), Lines{"No serial ports detected."});
}

TEST_F(PowerSupplyTest, AGivenPortIsUsedAsItIsAndForgottenWhenNoSupplyAnswers) {
  PtySupply supply;
  auto other = PtySupply::other_instrument();
  struct Case {
    PtySupply* at;
    bool found;
  };
  for (auto c : {Case{&supply, true}, Case{&other, false}}) {
    cap_.sink().clear();
    bool listed = false;
    // The enumerator only records whether it was called; a given port must skip the search
    // entirely.
    GPD4303S psu(c.at->port(), "\n", [&] {
      listed = true;
      return std::vector<platform::SerialPortInfo>{};
    });
    EXPECT_EQ(psu.initialize(), c.found);
    EXPECT_FALSE(listed) << "a given port needs no search";
    EXPECT_TRUE(cap_.contains("No need to identify the COM port. Using provided COM port '" + c.at->port() + "'"));
    // When the given port does not answer as the supply, the driver no longer reports it as
    // connected.
    EXPECT_EQ(psu.get_connected_port(), c.found ? std::optional(c.at->port()) : std::nullopt);
  }
}

TEST_F(PowerSupplyTest, InputsBeyondTheLimitsAreRefusedBeforeAnythingIsSent) {
  PtySupply supply;
  auto psu = connected(supply);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  enum class Call { Independent, Series, Parallel };
  struct Case {
    Call call;
    int channel;
    double volts, amps;
    std::string error;
  };
  // Channels 1 and 2 together: series allows up to 60 V at 3.2 A, parallel up to 32 V at 6 A.
  const std::string series = "Supported voltage and current are 60.0V 3.2A max for ch1 and ch2 in series mode.";
  const std::string parallel = "Supported voltage and current are 32.0V 6.0A max for ch1 and ch2 in Parallel mode.";
  // Channel 3 allows 3 A below 5 V and 1 A from 5 V to 10 V, so 4.99 V with 3.01 A and 6 V with
  // 1.5 A both fail. A negative channel fails the sign check before the channel-range check.
  const std::vector<Case> cases{
      {Call::Independent, 3, 6, 1.5, "Maximum supported current is 1.0A for ch3 for voltage between 5V to 10V."},
      {Call::Independent, 3, 4.99, 3.01, "Maximum supported current is 3.0A for ch3 for less than 5V."},
      {Call::Independent, 3, 10.01, 0.5, "Maximum supported voltage is 10.0V for ch3"},
      {Call::Independent, 1, 33, 1, "CH1 and CH2 support 32.0V, 3.2A max. Provided 33.0, 1.0"},
      {Call::Independent, 2, 5, 3.3, "CH1 and CH2 support 32.0V, 3.2A max. Provided 5.0, 3.3"},
      {Call::Independent, 4, 5.5, 0.5, "CH4 supports 5.0V 1.0A max. Provided 5.5, 0.5"},
      {Call::Independent, 4, 3.3, 1.2, "CH4 supports 5.0V 1.0A max. Provided 3.3, 1.2"},
      {Call::Independent, 5, 1, 1, "Invalid channel number: 5. Supported channels are [1, 2, 3, 4]"},
      {Call::Independent, 0, 1, 1, "Invalid channel number: 0. Supported channels are [1, 2, 3, 4]"},
      {Call::Independent, -1, 1, 1, "Should be positive number. Provided -1"},
      {Call::Independent, 1, -2, 1, "Should be positive number. Provided -2.0"},
      {Call::Independent, 1, 2, -0.5, "Should be positive number. Provided -0.5"},
      {Call::Independent, 1, nan, 1, "Invalid type found: '1, nan, 1, 0'"},
      {Call::Series, 1, 61, 3, series},
      {Call::Series, 1, 30, 3.3, series},
      {Call::Parallel, 1, 33, 1, parallel},
      {Call::Parallel, 1, 12, 6.5, parallel},
  };
  for (const auto& c : cases) {
    cap_.sink().clear();
    auto mark = supply.commands().size();
    bool ok = c.call == Call::Independent ? psu->set_voltage_current_independent_mode(c.channel, c.volts, c.amps)
              : c.call == Call::Series   ? psu->set_voltage_current_serial_mode(c.volts, c.amps)
                                         : psu->set_voltage_current_parallel_mode(c.volts, c.amps);
    EXPECT_FALSE(ok) << c.error;
    // Anything sent would have reached the supply before this question.
    EXPECT_FALSE(psu->get_identification().empty());
    // The only line since the mark is the probe question, so a refused call wrote nothing to the
    // port.
    EXPECT_EQ(supply.since(mark), Lines{"*IDN?"}) << c.error;
    ASSERT_FALSE(errors().empty()) << c.error;
    EXPECT_EQ(errors().front(), c.error);
  }
  // The boundaries themselves are allowed.
  EXPECT_TRUE(psu->set_voltage_current_independent_mode(3, 4.99, 3.0));
  EXPECT_TRUE(psu->set_voltage_current_independent_mode(3, 10.0, 1.0));
  EXPECT_TRUE(psu->set_voltage_current_independent_mode(4, 5.0, 1.0));
  EXPECT_TRUE(psu->set_voltage_current_independent_mode(2, 32.0, 3.2));
}

TEST_F(PowerSupplyTest, EachModeSendsItsSequenceAndLeavesTheSupplySet) {
  // Every set-point is read back and the status checked; the tracked modes
  // set both channels in independent mode before coupling them.
  const Lines ch1_series{"TRACK0", "VSET1:30.000", "ISET1:3.000", "VSET1?", "ISET1?", "STATUS?"};
  const Lines ch2_series{"TRACK0", "VSET2:30.000", "ISET2:3.000", "VSET2?", "ISET2?", "STATUS?"};
  const Lines ch1_parallel{"TRACK0", "VSET1:12.000", "ISET1:3.000", "VSET1?", "ISET1?", "STATUS?"};
  const Lines ch2_parallel{"TRACK0", "VSET2:12.000", "ISET2:3.000", "VSET2?", "ISET2?", "STATUS?"};
  auto join = [](std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    std::string name;
    std::function<bool(GPD4303S&)> call;
    Lines sent;
    bool output;
    int tracking;
    std::array<double, 4> vset, iset;
  };
  // An independent call with the output on sends OUT1 before its final STATUS?; with the output
  // off it sends no OUT1 and leaves the output off.
  const std::vector<Case> cases{
      {"series 60 V 3 A", [](GPD4303S& p) { return p.set_voltage_current_serial_mode(60, 3); },
       join({ch1_series, ch2_series, {"TRACK1", "OUT1", "STATUS?"}}), true, 1, {30, 30, 0, 0}, {3, 3, 0, 0}},
      {"parallel 12 V 6 A", [](GPD4303S& p) { return p.set_voltage_current_parallel_mode(12, 6); },
       join({ch1_parallel, ch2_parallel, {"TRACK2", "OUT1", "STATUS?"}}), true, 2, {12, 12, 0, 0}, {3, 3, 0, 0}},
      {"ch4 3.3 V 0.5 A on", [](GPD4303S& p) { return p.set_voltage_current_independent_mode(4, 3.3, 0.5); },
       {"TRACK0", "VSET4:3.300", "ISET4:0.500", "VSET4?", "ISET4?", "OUT1", "STATUS?"}, true, 0, {0, 0, 0, 3.3},
       {0, 0, 0, 0.5}},
      {"ch3 7.25 V 0.125 A off",
       [](GPD4303S& p) { return p.set_voltage_current_independent_mode(3, 7.25, 0.125, false); },
       {"TRACK0", "VSET3:7.250", "ISET3:0.125", "VSET3?", "ISET3?", "STATUS?"}, false, 0, {0, 0, 7.25, 0},
       {0, 0, 0.125, 0}},
  };
  for (const auto& c : cases) {
    PtySupply supply;
    auto psu = connected(supply);
    auto mark = supply.commands().size();
    EXPECT_TRUE(c.call(*psu)) << c.name;
    EXPECT_EQ(supply.since(mark), c.sent) << c.name;
    auto s = supply.state();
    EXPECT_EQ(s.output, c.output) << c.name;
    EXPECT_EQ(s.tracking, c.tracking) << c.name;
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_DOUBLE_EQ(s.channels[ch].vset, c.vset[ch]) << c.name << " ch" << ch + 1;
      EXPECT_DOUBLE_EQ(s.channels[ch].iset, c.iset[ch]) << c.name << " ch" << ch + 1;
    }
    EXPECT_TRUE(errors().empty()) << c.name << ": " << errors().front();
  }
}

TEST_F(PowerSupplyTest, ReadsSetPointsAndTheOutput) {
  // A 10 Ω load on channel 1, so 12 V draws 1.2 A, below the 2 A limit.
  PtySupply supply(psu_settings([](auto& s) { s.load_ohms = {{1, 10.0}}; }));
  auto psu = connected(supply);
  ASSERT_TRUE(psu->set_voltage_current_independent_mode(1, 12, 2));
  EXPECT_EQ(psu->voltage_setpoint(), 12.0);
  EXPECT_EQ(psu->current_setpoint(), 2.0);
  EXPECT_EQ(psu->get_actual_voltage(1), 12.0);
  EXPECT_EQ(psu->get_actual_current(1), 1.2);
  EXPECT_EQ(psu->get_actual_current(2), 0.0);
  EXPECT_TRUE(cap_.contains("Actual Voltage: 12.000V"));
  EXPECT_TRUE(cap_.contains("Actual Current: 2.000A"));
  EXPECT_TRUE(cap_.contains("Actual set Voltage: 12.000V"));
  EXPECT_TRUE(cap_.contains("Actual set Current: 1.200A"));
  EXPECT_TRUE(psu->set_output(false));
  EXPECT_EQ(psu->get_actual_voltage(1), 0.0);
  EXPECT_FALSE(supply.state().output);
  EXPECT_EQ(psu->get_identification(), "GW INSTEK,GPD-4303S,SN:GEQ000001,V1.01");

  auto mark = supply.commands().size();
  // Channels 0 and 5 are refused before anything is written, so nothing reaches the supply.
  EXPECT_FALSE(psu->get_voltage(0));
  EXPECT_FALSE(psu->get_actual_current(5).has_value());
  EXPECT_TRUE(supply.since(mark).empty());
  EXPECT_TRUE(logged_error("Invalid channel number: 5. Supported channels are [1, 2, 3, 4]"));

  EXPECT_TRUE(psu->set_local_mode());
  EXPECT_TRUE(psu->set_remote_mode());
  // Local mode sends LOCAL alone; remote mode sends REMOTE and then checks the error queue.
  EXPECT_EQ(supply.since(mark), (Lines{"LOCAL", "REMOTE", "ERR?"}));
}

TEST_F(PowerSupplyTest, ASetPointReadBackMustLieStrictlyWithinTheTolerance) {
  struct Case {
    double offset;
    std::string error;  // empty: accepted
  };
  // The supply's read-back is shifted by the offset: shifts of 0.25 and -0.29 on 5 V pass, while
  // 0.35 and -0.5 fail with the value read back.
  const std::vector<Case> cases{
      {0.25, ""}, {-0.29, ""}, {0.35, "Setting voltage failed. got: 5.35"}, {-0.5, "Setting voltage failed. got: 4.5"},
  };
  for (const auto& c : cases) {
    cap_.sink().clear();
    PtySupply supply(psu_settings([&](auto& s) { s.setpoint_offset = c.offset; }));
    auto psu = connected(supply);
    auto mark = supply.commands().size();
    EXPECT_EQ(psu->set_voltage_current_independent_mode(1, 5, 1), c.error.empty()) << c.offset;
    auto sent = supply.since(mark);
    if (c.error.empty()) {
      EXPECT_TRUE(errors().empty()) << c.offset;
      continue;
    }
    // Nothing after the failed check: the output stays off.
    EXPECT_EQ(sent, (Lines{"TRACK0", "VSET1:5.000", "ISET1:1.000", "VSET1?", "ISET1?"})) << c.offset;
    EXPECT_EQ(errors(), (Lines{c.error, "set_voltage_current_independent_mode failed. See previous log"}));
    EXPECT_FALSE(supply.state().output);
  }
  // A current the supply did not take.
  cap_.sink().clear();
  // The supply refuses ISET1:, so the current stays 0 and its read-back fails.
  PtySupply supply(psu_settings([](auto& s) { s.reject = {"ISET1:"}; }));
  auto psu = connected(supply);
  EXPECT_FALSE(psu->set_voltage_current_independent_mode(1, 5, 1));
  EXPECT_EQ(errors(), (Lines{"Setting Current failed. got: 0.0", "set_voltage_current_independent_mode failed. See previous log"}));
}

TEST_F(PowerSupplyTest, TheStatusMustShowTheModeAndTheOutput) {
  struct Case {
    std::string reject, garble;
    std::function<bool(GPD4303S&)> call;
    std::string error;
  };
  // The final status check catches each failure. A refused OUT1 leaves the output off. A garbled
  // STATUS? cannot be decoded. A refused TRACK1 or TRACK2 leaves tracking independent, and that
  // status is decoded into the message.
  const std::vector<Case> cases{
      {"OUT1", "", [](GPD4303S& p) { return p.set_voltage_current_independent_mode(1, 5, 1); },
       "Power is Failed to 'Turn ON'."},
      {"", "STATUS?", [](GPD4303S& p) { return p.set_voltage_current_independent_mode(1, 5, 1); },
       "Failed to get power supply status"},
      {"TRACK1", "", [](GPD4303S& p) { return p.set_voltage_current_serial_mode(20, 1); },
       "Setting mode to series failed: {'ch1_mode': 'CV mode', 'ch2_mode': 'CV mode', 'tracking': 'independent', "
       "'beep': 'on', 'output': 'on', 'baud_rate': '9600bps'}"},
      {"TRACK2", "", [](GPD4303S& p) { return p.set_voltage_current_parallel_mode(20, 1); },
       "Setting mode to parallel failed: {'ch1_mode': 'CV mode', 'ch2_mode': 'CV mode', 'tracking': 'independent', "
       "'beep': 'on', 'output': 'on', 'baud_rate': '9600bps'}"},
  };
  for (const auto& c : cases) {
    cap_.sink().clear();
    PtySupply supply(psu_settings([&](auto& s) {
      if (!c.reject.empty()) s.reject = {c.reject};
      if (!c.garble.empty()) s.garble = {c.garble};
    }));
    auto psu = connected(supply);
    EXPECT_FALSE(c.call(*psu)) << c.error;
    EXPECT_EQ(errors(), Lines{c.error});
  }
}

TEST_F(PowerSupplyTest, APendingSupplyErrorIsClearedBeforeTheNextCommand) {
  PtySupply supply;
  auto psu = connected(supply);
  // One error: the check reports it and empties the queue.
  ASSERT_TRUE(psu->send_command("VSET4:9.000"));
  EXPECT_FALSE(psu->check_and_clear_error_messages());
  EXPECT_FALSE(psu->error_pending());
  EXPECT_TRUE(cap_.contains("Error detected: Data out of range."));
  EXPECT_TRUE(psu->check_and_clear_error_messages());

  // More errors than the check reads: the flag stays, and the next command
  // asks again first.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(psu->send_command("VSET3:20.000"));
  EXPECT_FALSE(psu->check_and_clear_error_messages());
  EXPECT_TRUE(psu->error_pending());
  EXPECT_TRUE(logged_error("Clearing error message failed."));
  // Identification 3, one error and its two checks 4, six errors 6, the
  // failed clearing 2.
  std::size_t mark = 15;
  EXPECT_EQ(supply.settled(0, mark).size(), mark);
  EXPECT_TRUE(psu->set_output(true));
  // Because the flag was set, the driver drains the queue with ERR? before sending OUT1.
  EXPECT_EQ(supply.settled(mark, 2), (Lines{"ERR?", "OUT1"}));
  EXPECT_FALSE(psu->error_pending());
  EXPECT_TRUE(supply.state().output);

  // A query likewise, and the check's own replies never pass for its answer.
  ASSERT_TRUE(psu->send_command("VSET4:2.500"));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(psu->send_command("ISET4:7.000"));
  EXPECT_FALSE(psu->check_and_clear_error_messages());
  ASSERT_TRUE(psu->error_pending());
  // The mark is recounted once the earlier writes and the checks' lines have all arrived.
  mark = supply.settled(0, mark + 2 + 7 + 2).size();
  cap_.sink().clear();
  EXPECT_TRUE(psu->get_voltage(4));
  EXPECT_EQ(psu->voltage_setpoint(), 2.5);
  // The stale error replies are drained before VSET4? is asked, so the query reads 2.5 V and not
  // an error line.
  EXPECT_EQ(supply.since(mark), (Lines{"ERR?", "VSET4?"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(PowerSupplyTest, LateGarbledAndMissingReplies) {
  {
    // Late, but within the read time-out: nothing lost.
    PtySupply supply(psu_settings([](auto& s) { s.late_s = 0.3; }));
    // A 0.3 s delay still fits within the driver's default read time-out.
    GPD4303S psu(supply.port());
    ASSERT_TRUE(psu.initialize());
    EXPECT_TRUE(psu.get_voltage(1));
    EXPECT_EQ(psu.voltage_setpoint(), 0.0);
    EXPECT_TRUE(errors().empty());
  }
  {
    // Later than any read waits: asked three times, with an error check
    // after each silence; the port is opened on demand.
    cap_.sink().clear();
    PtySupply supply(psu_settings([](auto& s) { s.late_s = 30; }));
    GPD4303S psu(supply.port());
    psu.set_read_timeout(0.1);
    auto t0 = clock_.now();
    EXPECT_FALSE(psu.get_actual_voltage(1).has_value());
    // 50 ms after each of the seven lines written, 0.5 s before each retry.
    EXPECT_EQ(clock_.now() - t0, seconds(7 * 0.05 + 2 * 0.5));
    EXPECT_EQ(supply.commands(), (Lines{"VOUT1?", "ERR?", "ERR?", "VOUT1?", "ERR?", "ERR?", "VOUT1?"}));
    EXPECT_EQ(errors(), (Lines{"No response after 3 retries.", "get_actual_voltage Failed"}));
    auto debug = logged(spdlog::level::debug);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "No response. Retrying after 0.5"), 2);
  }
  struct Case {
    std::string garble;
    std::function<bool(GPD4303S&)> call;
    Lines errors;
  };
  // Garbled numbers fail float conversion and log two errors. A garbled status or identification
  // fails without logging an error.
  const std::vector<Case> cases{
      {"VSET1?", [](GPD4303S& p) { return p.get_voltage(1); }, {"Converting to float Failed", "get_voltage Failed"}},
      {"ISET2?", [](GPD4303S& p) { return p.get_current(2); }, {"Converting to float Failed", "get_current Failed"}},
      {"IOUT2?", [](GPD4303S& p) { return p.get_actual_current(2).has_value(); },
       {"Converting to float Failed", "get_actual_current Failed"}},
      {"STATUS?", [](GPD4303S& p) { return p.get_status().has_value(); }, {}},
      {"*IDN?", [](GPD4303S& p) { return p.initialize(); }, {}},
  };
  for (const auto& c : cases) {
    cap_.sink().clear();
    PtySupply supply(psu_settings([&](auto& s) { s.garble = {c.garble}; }));
    GPD4303S psu(supply.port());
    EXPECT_FALSE(c.call(psu)) << c.garble;
    EXPECT_EQ(errors(), c.errors) << c.garble;
  }
}

TEST_F(PowerSupplyTest, AForcedStopUnwindsACallWaitingForTheSupply) {
  // The jig's stop reaches a driver blocked in a read or a pause at once,
  // not after the supply's time-outs and retries.
  PtySupply supply(psu_settings([](auto& s) { s.late_s = 30; }));
  // The stop state is set up on the worker through `StopScope`; the test thread requests the stop
  // once VOUT1? has reached the supply.
  auto stop = std::make_shared<StopState>();
  bool unwound = false;
  std::thread worker([&] {
    StopScope scope(stop);
    GPD4303S psu(supply.port());
    try {
      psu.get_actual_voltage(1);
    } catch (const ForcedStop&) {
      unwound = true;
    }
  });
  ASSERT_EQ(supply.settled(0, 1), Lines{"VOUT1?"});
  auto asked = std::chrono::steady_clock::now();
  stop->request_forced_stop();
  worker.join();
  EXPECT_TRUE(unwound);
  // Well under the 30 s delay and the retries, so the stop ended the wait directly.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
}

TEST_F(PowerSupplyTest, ClosingTellsAPortThatIsAlreadyClosed) {
  PtySupply supply;
  auto psu = connected(supply);
  // After the first close only the server still holds the port.
  psu->_close();
  EXPECT_EQ(open_descriptors_on(supply.port()), 1);
  EXPECT_FALSE(cap_.contains("already closed"));
  psu->_close();
  EXPECT_TRUE(cap_.contains("Port " + supply.port() + " already closed."));
  // Later commands open it again.
  auto mark = supply.commands().size();
  EXPECT_TRUE(psu->set_output(true));
  EXPECT_EQ(supply.settled(mark, 1), Lines{"OUT1"});
  EXPECT_TRUE(supply.state().output);

  // A driver built with no port reports "None" on close.
  GPD4303S never_opened;
  never_opened._close();
  EXPECT_TRUE(cap_.contains("Port None already closed."));
}

TEST_F(PowerSupplyTest, SimulatorProgramKeepsStateAndCommandFiles) {
  // ombrix-sim as the other helpers start it: the state file the simulated
  // DAQ reads and the command log.
  auto dir = std::filesystem::temp_directory_path() / ("psu_prog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto state_file = (dir / "psu.json").string();
  auto log_file = (dir / "psu.log").string();
  // `--psu-load 2=4` gives channel 2 the 4 Ω load behind the comment on 24 V below. The serial
  // number must come through in the logged identity.
  test::SimProcess sim({"--device", "gpd4303s", "--psu-state", state_file, "--psu-log", log_file, "--psu-load",
                        "2=4", "--psu-serial", "GEQ123456"});
  ASSERT_FALSE(sim.port.empty());
  GPD4303S psu(std::nullopt, "\n", ports_of({sim.port}));
  ASSERT_TRUE(psu.initialize());
  EXPECT_TRUE(cap_.contains("serial_number: SN:GEQ123456"));
  ASSERT_TRUE(psu.set_voltage_current_independent_mode(2, 24, 2.5));
  EXPECT_EQ(psu.get_actual_current(2), 2.5);  // 6 A wanted, held at 2.5
  auto status = psu.get_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->ch2_mode, "CC mode");

  auto read_state = [&] {
    std::ifstream in(state_file);
    return nlohmann::json::parse(in);
  };
  auto j = read_state();
  EXPECT_EQ(j["output"], true);
  EXPECT_EQ(j["tracking"], 0);
  EXPECT_DOUBLE_EQ(j["channels"][1]["vset"].get<double>(), 24.0);
  EXPECT_DOUBLE_EQ(j["channels"][1]["iset"].get<double>(), 2.5);
  ASSERT_TRUE(psu.set_output(false));
  // The error check's ERR? is answered only after OUT0 has been handled, so the state file already
  // shows the output off.
  EXPECT_TRUE(psu.check_and_clear_error_messages());  // the supply has taken OUT0 when it answers
  EXPECT_EQ(read_state()["output"], false);

  std::ifstream log(log_file);
  Lines lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  // The log holds every line, queries included, in the order the driver sent them.
  EXPECT_EQ(lines, (Lines{"REMOTE", "ERR?", "*IDN?", "TRACK0", "VSET2:24.000", "ISET2:2.500", "VSET2?", "ISET2?",
                          "OUT1", "STATUS?", "IOUT2?", "STATUS?", "OUT0", "ERR?"}));
  std::filesystem::remove_all(dir);
}

TEST_F(PowerSupplyTest, SimulatorProgramMisbehavesOnRequest) {
  {
    // A 150 ms delay, a garbled status, refused OUT1 and BEEP commands, and set-points read back
    // 0.125 high.
    test::SimProcess sim({"--device", "gpd4303s", "--psu-late-ms", "150", "--psu-garble", "STATUS?", "--psu-reject",
                          "OUT1", "--psu-reject", "BEEP", "--psu-setpoint-offset", "0.125"});
    ASSERT_FALSE(sim.port.empty());
    GPD4303S psu(sim.port);
    ASSERT_TRUE(psu.initialize());
    EXPECT_TRUE(psu.get_voltage(1));
    // Channel 1's set-point is 0 V, so the offset alone is read back.
    EXPECT_EQ(psu.voltage_setpoint(), 0.125);
    EXPECT_FALSE(psu.get_status().has_value());
    ASSERT_TRUE(psu.send_command("BEEP0"));
    ASSERT_TRUE(psu.set_output(true));
    EXPECT_FALSE(psu.check_and_clear_error_messages());
    EXPECT_TRUE(cap_.contains("Error detected: Execution Error."));
    // OUT1 was refused, so channel 1 still reads 0 V.
    EXPECT_EQ(psu.get_actual_voltage(1), 0.0) << "the output stayed off";
  }
  {
    test::SimProcess sim({"--device", "gpd4303s", "--psu-idn", "ACME,DMM-100,0001,1.0"});
    ASSERT_FALSE(sim.port.empty());
    GPD4303S psu(sim.port);
    // A foreign identity on a given port fails without searching the other ports.
    EXPECT_FALSE(psu.initialize());
    EXPECT_FALSE(cap_.contains("Power supply not connected")) << "a given port is not searched";
    // The port is forgotten: later commands have nowhere to go.
    EXPECT_FALSE(psu.get_connected_port().has_value());
    EXPECT_FALSE(psu.set_output(true));
    EXPECT_TRUE(logged_error("Port open Failed"));
  }
}

}  // namespace
}  // namespace ombrix
