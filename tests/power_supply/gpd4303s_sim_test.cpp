// The simulated bench supply on its own: what it answers, what it refuses,
// what it writes for the simulated DAQ, and how it misbehaves on request.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/lib/gpd4303s_sim.hpp"

namespace ombrix::sim {
namespace {

using namespace std::chrono_literals;

// Feeds lines to a supply and collects its reply lines.
struct Bench {
  explicit Bench(Gpd4303sSettings s = {}, std::shared_ptr<Gpd4303sStore> store = nullptr)
      : psu(std::move(s), std::move(store)) {}

  // Copies the text, feeds its bytes at time `at` (default: the clock's epoch), and splits
  // whatever the supply answers at once. Replies it holds back for later only come out through
  // `poll`, not here.
  std::vector<std::string> send(const std::string& lines, TimePoint at = TimePoint{}) {
    std::string text = lines;
    auto out = psu.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at);
    return split(out);
  }
  // The one reply line to `query`.
  std::string ask(const std::string& query) {
    auto r = send(query + "\n");
    // Anything but exactly one reply line becomes a marker such as "<0 lines>", so a wrong count
    // fails the comparison with a readable value.
    return r.size() == 1 ? r.front() : "<" + std::to_string(r.size()) + " lines>";
  }
  // Breaks on '\n' and drops every '\r', so "5.000V\r\n" gives "5.000V". A last fragment with no
  // '\n' fails the test, because each reply line must be complete.
  static std::vector<std::string> split(const Bytes& out) {
    std::vector<std::string> lines;
    std::string cur;
    for (auto b : out) {
      if (b == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else if (b != '\r') {
        cur.push_back(static_cast<char>(b));
      }
    }
    EXPECT_TRUE(cur.empty()) << "reply line without its end: " << cur;
    return lines;
  }
  Gpd4303sSim psu;
};

TEST(Gpd4303sSim, AnswersItsCommandSet) {
  // Each row: the lines sent, then the replies expected (in order) to them.
  struct Case {
    std::string sent;
    std::vector<std::string> replies;
  };
  // Set commands answer nothing; only queries add lines. The status word holds ch1, ch2, two
  // tracking bits, beep, output and two baud bits. So BEEP0 with OUT1 turns "11011010" into
  // "11010110", and TRACK1 / TRACK2 put 11 / 10 in the tracking bits. VOUT4? reads 0 V because the
  // output is off, and IOUT2? reads 0 A with no load set.
  const std::vector<Case> cases{
      {"*IDN?\n", {"GW INSTEK,GPD-4303S,SN:GEQ000001,V1.01"}},
      {"*idn?\r\n", {"GW INSTEK,GPD-4303S,SN:GEQ000001,V1.01"}},
      {"VSET1:5\nISET1:1.25\nVSET1?\nISET1?\n", {"5.000V", "1.250A"}},
      {"VSET4:3.3\nVSET4?\nVOUT4?\n", {"3.300V", "0.000V"}},
      {"VSET2:12.5\nOUT1\nVOUT2?\nIOUT2?\n", {"12.500V", "0.000A"}},
      {"STATUS?\n", {"11011010"}},
      {"BEEP0\nOUT1\nSTATUS?\n", {"11010110"}},
      {"TRACK1\nSTATUS?\nTRACK2\nSTATUS?\nTRACK0\nSTATUS?\n", {"11111010", "11101010", "11011010"}},
      {"ERR?\n", {"No Error."}},
      {"REMOTE\nLOCAL\nERR?\n", {"No Error."}},
  };
  for (const auto& c : cases) {
    // A fresh supply for each row, so no set-point or tracking mode carries over.
    Bench b;
    EXPECT_EQ(b.send(c.sent), c.replies) << c.sent;
  }
}

TEST(Gpd4303sSim, RefusesSetPointsBeyondTheChannelLimitAndQueuesAnError) {
  struct Case {
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases{
      {"VSET1:32.001", Gpd4303sSim::RANGE_ERROR}, {"ISET2:3.3", Gpd4303sSim::RANGE_ERROR},
      {"VSET3:10.5", Gpd4303sSim::RANGE_ERROR},   {"ISET3:3.1", Gpd4303sSim::RANGE_ERROR},
      {"VSET4:5.1", Gpd4303sSim::RANGE_ERROR},    {"ISET4:1.01", Gpd4303sSim::RANGE_ERROR},
      {"VSET1:-1", Gpd4303sSim::RANGE_ERROR},     {"VSET5:1", Gpd4303sSim::COMMAND_ERROR},
      {"VSET1:abc", Gpd4303sSim::COMMAND_ERROR},  {"FOO", Gpd4303sSim::COMMAND_ERROR},
  };
  for (const auto& c : cases) {
    Bench b;
    // Nonzero set-points on every channel, so a refused command that still wrote something would
    // show in the state snapshot. A bad channel number or value text queues a command error; a
    // value past the channel's limit queues a range error.
    b.send("VSET1:1\nISET1:0.5\nVSET3:1\nISET3:0.5\nVSET4:1\nISET4:0.5\nISET2:0.5\n");
    auto before = gpd4303s_state_json(b.psu.store().state());
    EXPECT_TRUE(b.send(c.command + "\n").empty()) << c.command;
    EXPECT_EQ(gpd4303s_state_json(b.psu.store().state()), before) << c.command << " changed the set-points";
    // The second ERR? proves each refusal queued exactly one error.
    EXPECT_EQ(b.send("ERR?\nERR?\n"), (std::vector<std::string>{c.error, "No Error."})) << c.command;
  }
  // Channel 3 gives 3 A below 5 V, 1 A from there up.
  Bench b;
  // Channel 3's current limit depends on its voltage. ISET3:3 is taken at 4.9 V. Raising the
  // voltage to 6 V lowers the stored current to 1 A instead of refusing. After that, 1.5 A is out
  // of range.
  EXPECT_TRUE(b.send("VSET3:4.9\nISET3:3\nVSET3:6\n").empty());
  EXPECT_EQ(b.ask("ISET3?"), "1.000A");
  b.send("ISET3:1.5\n");
  EXPECT_EQ(b.ask("ERR?"), Gpd4303sSim::RANGE_ERROR);
}

TEST(Gpd4303sSim, ErrQueryReportsEveryQueuedErrorOnce) {
  Bench b;
  b.send("NOPE\nVSET4:9\nISET1:4\n");
  // One ERR? drains the whole queue in arrival order, one line per error.
  EXPECT_EQ(b.send("ERR?\n"), (std::vector<std::string>{Gpd4303sSim::COMMAND_ERROR, Gpd4303sSim::RANGE_ERROR,
                                                        Gpd4303sSim::RANGE_ERROR}));
  EXPECT_EQ(b.ask("ERR?"), "No Error.");
}

TEST(Gpd4303sSim, TrackedChannelsShareChannelOnesSetPoints) {
  Bench b;
  // TRACK1 copies channel 1's 30 V and 3 A onto channel 2. While tracking, a write to channel 2
  // lands on channel 1. After TRACK0 each channel keeps its own value.
  b.send("VSET1:30\nISET1:3\nVSET2:5\nISET2:1\nTRACK1\n");
  EXPECT_EQ(b.send("VSET2?\nISET2?\n"), (std::vector<std::string>{"30.000V", "3.000A"}));
  b.send("VSET2:20\n");
  EXPECT_EQ(b.ask("VSET1?"), "20.000V");
  b.send("TRACK0\nVSET2:7\n");
  EXPECT_EQ(b.send("VSET1?\nVSET2?\n"), (std::vector<std::string>{"20.000V", "7.000V"}));
}

TEST(Gpd4303sSim, OutputFollowsTheLoadAndTheCurrentLimit) {
  Gpd4303sSettings s;
  // Loads in ohms per channel; channels 3 and 4 have none and draw 0 A.
  s.load_ohms = {{1, 10.0}, {2, 2.0}};
  Bench b(s);
  b.send("VSET1:12\nISET1:2\nVSET2:12\nISET2:1.5\n");
  // With the output off, channel 1 reads zero despite its set-points.
  EXPECT_EQ(b.send("VOUT1?\nIOUT1?\nSTATUS?\n"), (std::vector<std::string>{"0.000V", "0.000A", "11011010"}));
  b.send("OUT1\n");
  // Channel 1 draws 1.2 A of its 2 A; channel 2 would draw 6 A and is held
  // at 1.5 A in constant current.
  EXPECT_EQ(b.send("VOUT1?\nIOUT1?\nIOUT2?\nIOUT3?\nSTATUS?\n"),
            (std::vector<std::string>{"12.000V", "1.200A", "1.500A", "0.000A", "10011110"}));
}

TEST(Gpd4303sSim, MisbehavesOnRequest) {
  {
    Gpd4303sSettings s;
    // Garbling replaces every other character of the matching reply with '#', starting at the
    // first: "5.000V" becomes "#.#0#V". The lowercase "status" still hits STATUS?, while ISET1? is
    // left alone.
    s.garble = {"VSET1?", "status"};
    Bench b(s);
    b.send("VSET1:5\n");
    EXPECT_EQ(b.ask("VSET1?"), "#.#0#V");
    EXPECT_EQ(b.ask("STATUS?"), "#1#1#0#0");
    EXPECT_EQ(b.ask("ISET1?"), "0.000A");
  }
  {
    Gpd4303sSettings s;
    // A refused prefix gets no reply, leaves the set-point at 0 V and queues an execution error.
    s.reject = {"VSET1:"};
    Bench b(s);
    EXPECT_TRUE(b.send("VSET1:5\n").empty());
    EXPECT_EQ(b.send("VSET1?\nERR?\n"), (std::vector<std::string>{"0.000V", Gpd4303sSim::EXECUTION_ERROR}));
  }
  {
    Gpd4303sSettings s;
    // The offset is added to every stored set-point: 5 V reads 4.6 V, and the untouched channel 2
    // at 0 V reads -0.4 V with the output on.
    s.setpoint_offset = -0.4;
    Bench b(s);
    EXPECT_EQ(b.send("VSET1:5\nOUT1\nVSET1?\nVOUT1?\nVOUT2?\n"), (std::vector<std::string>{"4.600V", "4.600V", "-0.400V"}));
  }
  {
    Gpd4303sSettings s;
    s.idn = "ACME,DMM-100,0001,1.0";
    Bench b(s);
    EXPECT_EQ(b.ask("*IDN?"), "ACME,DMM-100,0001,1.0");
  }
  {
    Gpd4303sSettings s;
    // Replies are held for 0.25 s: `next_event` reports when they are due, a poll 1 ms early gives
    // nothing, and the due poll releases both in order.
    s.late_s = 0.25;
    Bench b(s);
    TimePoint t0{};
    EXPECT_TRUE(b.send("*IDN?\nERR?\n", t0).empty());
    ASSERT_TRUE(b.psu.next_event().has_value());
    EXPECT_EQ(*b.psu.next_event(), t0 + 250ms);
    EXPECT_TRUE(b.psu.poll(t0 + 249ms).empty());
    EXPECT_EQ(Bench::split(b.psu.poll(t0 + 250ms)),
              (std::vector<std::string>{"GW INSTEK,GPD-4303S,SN:GEQ000001,V1.01", "No Error."}));
    EXPECT_FALSE(b.psu.next_event().has_value());
  }
}

TEST(Gpd4303sSim, StateFileIsReplacedWholeAfterEveryChangeAndTheLogKeepsEveryLine) {
  // A directory named after the process id, so concurrent test runs don't share files.
  auto dir = std::filesystem::temp_directory_path() / ("psu_state_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto state_file = dir / "psu.json";
  auto log_file = dir / "psu.log";
  auto read_state = [&] {
    std::ifstream in(state_file);
    return nlohmann::json::parse(in);
  };
  auto store = std::make_shared<Gpd4303sStore>(state_file, log_file);
  // The store writes its state file as soon as it is built, before any command.
  auto j = read_state();
  EXPECT_EQ(j["output"], false);
  EXPECT_EQ(j["tracking"], 0);
  ASSERT_EQ(j["channels"].size(), 4u);

  Bench b({}, store);
  b.send("VSET1:24\nISET1:2\nVSET4:3.3\nISET4:0.5\nOUT1\nTRACK2\n");
  j = read_state();
  EXPECT_EQ(j["output"], true);
  EXPECT_EQ(j["tracking"], 2);
  EXPECT_DOUBLE_EQ(j["channels"][0]["vset"].get<double>(), 24.0);
  EXPECT_DOUBLE_EQ(j["channels"][0]["iset"].get<double>(), 2.0);
  // Parallel tracking (TRACK2) copies channel 1's 24 V onto channel 2.
  EXPECT_DOUBLE_EQ(j["channels"][1]["vset"].get<double>(), 24.0);  // parallel: channel 2 follows
  EXPECT_DOUBLE_EQ(j["channels"][3]["vset"].get<double>(), 3.3);
  EXPECT_DOUBLE_EQ(j["channels"][3]["iset"].get<double>(), 0.5);
  // No "<state file>.new" may be left once the state is written.
  EXPECT_FALSE(std::filesystem::exists(state_file.string() + ".new"));
  b.send("OUT0\n");
  EXPECT_EQ(read_state()["output"], false);

  std::ifstream log(log_file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  // The log holds each received line in order, and the store's in-memory list matches the file.
  EXPECT_EQ(lines, (std::vector<std::string>{"VSET1:24", "ISET1:2", "VSET4:3.3", "ISET4:0.5", "OUT1", "TRACK2", "OUT0"}));
  EXPECT_EQ(store->commands(), lines);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrix::sim
