// The jig framework with fake instruments on a virtual clock: step dispatch,
// per-DUT marking, the table, the CSV file, handle mode and the safe stop.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <unistd.h>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "jig_fakes.hpp"
#include "testjig/jig_config_check.hpp"
#include "testjig/test_results.hpp"

using namespace ombrix;
using namespace ombrix::testjig;
using namespace ombrix::testjig::test;
namespace fs = std::filesystem;

namespace {

// A jig whose tests may use steps the test defines.
class ProbeJig : public JigBase {
 public:
  using JigBase::JigBase;
  void add(const std::string& name, StepFn fn) { methods_[name] = std::move(fn); }
};

fs::path fresh_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("ombrix_testjig_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}



Json handle_mode_config() {
  return Json::parse(R"({
    "number_of_dut": 1,
    "ni": {
      "ni9227": {"tolerance": 0.01, "current_ai_i_3v3": 0, "current_ai_i_48v": 1},
      "ni9221": {"tolerance": 0.05, "voltage_ai_3v3": 2},
      "ni9403": {"di_jig_open_close_relay": 0, "do_48v_relay": 1, "do_3v3_relay": 2, "do_jig_enable": 3},
      "wait_time_before_measuring": 0.1
    },
    "power_supply": {"enabled": true, "channel_3v3": {"channel": 3}, "channel_48v": {"channel": 1},
                     "power_output_stable_time": 0.3}
  })");
}

struct VirtualTime {
  VirtualClock clock;
  ScopedClock scope{clock};
};

}  // namespace

// The pass rule widens both limits by the tolerance, and an absent limit is not tested.
TEST(PassRule, LimitsToleranceAndAbsentLimits) {
  struct Case {
    std::optional<double> lo;
    double v;
    std::optional<double> hi;
    double tol;
    bool pass;
  } cases[] = {
      {1.0, 1.05, 1.0, 0.1, true},       {std::nullopt, 5, 4.0, 0, false}, {std::nullopt, 1e9, std::nullopt, 0, true},
      {1.0, 1.0, 2.0, 0, true},          {1.0, 2.0, 2.0, 0, true},         {1.0, 0.899, 2.0, 0.1, false},
      {1.0, 2.11, 2.0, 0.1, false},      {1.0, 0.5, std::nullopt, 0, false},
      // A reading equal to a widened limit passes although the sums are
      // inexact in binary (0.2 - 0.01, 0.7 + 0.1).
      {0.2, 0.19, 0.3, 0.01, true},      {0.1, 0.8, 0.7, 0.1, true},        {0.2, 0.189, 0.3, 0.01, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_return_values(c.lo, c.v, c.hi, c.tol), c.pass) << c.v;
}

// Parameters 0 and false reach the step; null, "", [] and {} call it without parameters.
TEST(StepDispatch, ParametersPresentOrAbsent) {
  ProbeJig jig(Json{{"test_names", Json::array({test_of("T", Json::array({step("probe", 0), step("probe", nullptr),
                                                                          step("probe", ""), step("probe", Json::object()),
                                                                          step("probe", Json::array()),
                                                                          step("probe", false)}))})}},
               nullptr);
  std::vector<std::string> seen;
  jig.add("probe", [&](const std::optional<Json>& p) {
    seen.push_back(p ? p->dump() : "none");
    return Json(true);
  });
  jig.csv_file = fresh_dir("params") / "r.csv";
  jig.run_tests();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "none", "none", "none", "none", "false"}));
}

// A missing step fails its DUT and the list goes on; a result of the wrong type fails every DUT at once.
TEST(StepDispatch, MissingStepAndWrongResultType) {
  ProbeJig jig(Json{{"number_of_dut", 2},
                    {"test_names", Json::array({test_of("T", Json::array({step("nosuch"), step("count"), step("bad", 7),
                                                                          step("count")}))})}},
               nullptr);
  int count = 0;
  jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
  jig.add("bad", [](const std::optional<Json>&) { return Json("text"); });
  log::ScopedCapture cap;
  jig.csv_file = fresh_dir("missing") / "r.csv";
  jig.run_tests();
  EXPECT_TRUE(cap.contains("Test step 'nosuch' not found"));
  EXPECT_TRUE(cap.contains("Invalid return type from run_test_step: bad(7)"));
  EXPECT_EQ(count, 1);  // the step after the wrong result never ran
  auto r = jig.last_results();
  EXPECT_EQ(r[0]["Fail Reason"], "1.1 nosuch failed");
  EXPECT_EQ(r[0]["1.2 count"], "Not Tested");
  EXPECT_EQ(r[1]["Test Result"], "Failed");
}

// Two DUTs, the second failing at 1.2: its later entries read "Not Tested", the
// later steps still run for both, the table and the CSV show it column by column.
TEST(DutMarking, SecondDutFailsMidTest) {
  Json cfg{{"number_of_dut", 2},
           {"test_names", Json::array({test_of("Power", Json::array({step("ok"), step("split"), step("count")})),
                                       test_of("Light", Json::array({step("count")}))})}};
  ProbeJig jig(cfg, nullptr);
  int count = 0;
  jig.add("ok", [](const std::optional<Json>&) { return Json(true); });
  jig.add("split", [](const std::optional<Json>&) { return Json{{"DUT1", true}, {"DUT2", false}}; });
  jig.add("count", [&](const std::optional<Json>&) {
    ++count;
    return Json(true);
  });
  RecordingTable table;
  jig.set_test_case_table(&table);
  ASSERT_TRUE(jig.test_setup());
  fs::path dir = fresh_dir("marking");
  jig.csv_file = dir / "tb.csv";
  jig.run_tests();

  EXPECT_EQ(count, 2);
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"DUT Number", "Test start time", "Test completed time", "Test Result",
                                               "Fail Reason", "1 Power", "1.1 ok", "1.2 split", "1.3 count", "2 Light",
                                               "2.1 count"}));
  auto d1 = csv_row(rows, 1), d2 = csv_row(rows, 2);
  EXPECT_EQ(d1["DUT Number"], "1");
  EXPECT_EQ(d2["DUT Number"], "2");
  EXPECT_EQ(d1["Test Result"], "Passed");
  EXPECT_EQ(d1["Fail Reason"], "");
  for (const char* k : {"1 Power", "1.1 ok", "1.2 split", "1.3 count", "2 Light", "2.1 count"}) EXPECT_EQ(d1[k], "Passed") << k;
  EXPECT_EQ(d2["Test Result"], "Failed");
  EXPECT_EQ(d2["Fail Reason"], "1.2 split failed");
  EXPECT_EQ(d2["1.1 ok"], "Passed");
  EXPECT_EQ(d2["1.2 split"], "Failed");
  for (const char* k : {"1.3 count", "1 Power", "2 Light", "2.1 count"}) EXPECT_EQ(d2[k], "Not Tested") << k;
  // "05/Mar/2024, 14:02:11"
  EXPECT_TRUE(std::regex_match(d1["Test start time"], std::regex(R"(\d\d/[A-Z][a-z]{2}/\d{4}, \d\d:\d\d:\d\d)")))
      << d1["Test start time"];
  EXPECT_EQ(d1["Test start time"], d2["Test start time"]);

  EXPECT_EQ(table.cell(0, 3), "Passed");
  EXPECT_EQ(table.cell(0, 4), "Failed");
  EXPECT_EQ(table.colour(0, 4), std::optional<CellColour>(CellColour::red));
  EXPECT_EQ(table.cell(1, 4), "Not tested");
  EXPECT_NE(table.colour(1, 4), std::optional<CellColour>(CellColour::red));
  EXPECT_EQ(table.cell(1, 3), "Passed");
  EXPECT_EQ(table.cell(1, 2), "2.1 count");
  EXPECT_EQ(table.colour(0, 2), std::optional<CellColour>(CellColour::cyan));
}

// A failing start step fails every DUT with its name, no test runs, and the rows are still written.
TEST(DutMarking, TestStartFails) {
  Json cfg{{"number_of_dut", 2},
           {"test_start", Json::array({step("ok"), step("fail_start")})},
           {"test_names", Json::array({test_of("Power", Json::array({step("count")}))})}};
  ProbeJig jig(cfg, nullptr);
  int count = 0;
  jig.add("ok", [](const std::optional<Json>&) { return Json(true); });
  jig.add("fail_start", [](const std::optional<Json>&) { return Json(false); });
  jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
  log::ScopedCapture cap;
  jig.csv_file = fresh_dir("start") / "tb.csv";
  jig.run_tests();
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(cap.contains("All DUTs failed. No need of further testing"));
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 1; i <= 2; ++i) {
    auto r = csv_row(rows, i);
    EXPECT_EQ(r["Test Result"], "Failed");
    EXPECT_EQ(r["Fail Reason"], "fail_start failed");
    EXPECT_EQ(r["1 Power"], "Not tested");
  }
}

// The header row is written only when the file is new; later runs append rows under it.
TEST(CsvFile, HeaderOnlyOnce) {
  Json cfg{{"test_names", Json::array({test_of("T", Json::array({step("ok")}))})}};
  ProbeJig jig(cfg, nullptr);
  jig.add("ok", [](const std::optional<Json>&) { return Json(true); });
  jig.csv_file = fresh_dir("header") / "tb.csv";
  jig.run_tests();
  jig.run_tests();
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "DUT Number");
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[2][0], "1");
  EXPECT_EQ(rows[1].size(), rows[0].size());
}

// A file that cannot be written is logged and the run ends normally with its records.
TEST(CsvFile, UnwritableFileEndsRunNormally) {
  Json cfg{{"test_names", Json::array({test_of("T", Json::array({step("ok")}))})}};
  ProbeJig jig(cfg, nullptr);
  jig.add("ok", [](const std::optional<Json>&) { return Json(true); });
  jig.csv_file = fresh_dir("unwritable");  // a folder: it cannot be opened as a file
  log::ScopedCapture cap;
  EXPECT_NO_THROW(jig.run_tests());
  EXPECT_TRUE(cap.contains("Test result writing failed due to"));
  EXPECT_EQ(jig.last_results().at(0)["Test Result"], "Passed");
}

// delay(2.5) logs each whole second and the rest, and takes 2.5 s of clock time.
TEST(Delay, LogsSecondsAndFraction) {
  VirtualTime vt;
  ProbeJig jig(Json::object(), nullptr);
  log::ScopedCapture cap;
  auto t0 = process_clock().now();
  jig.delay(2.5);
  EXPECT_DOUBLE_EQ(std::chrono::duration<double>(process_clock().now() - t0).count(), 2.5);
  std::vector<std::string> lines;
  for (const auto& m : cap.messages())
    if (m.find("second") != std::string::npos) lines.push_back(m);
  EXPECT_EQ(lines, (std::vector<std::string>{"Waiting for 2.5 seconds", ".... 1 second", ".... 2 second",
                                             ".... 0.5 second"}));
}

// Limits per board variant come from the board's member, else from "default".
TEST(BoardLimits, BoardOrDefault) {
  Json cfg{{"test_names",
            Json::array({test_of("T", Json::array({step("measure_3v3_current",
                                                        Json{{"default", {{"minimum", 0.1}, {"maximum", 0.2}}},
                                                             {"B2", {{"minimum", 0.3}, {"maximum", 0.4}}}}),
                                                   step("measure_led_voltage",
                                                        Json{{"default", {{"minimum", 20}, {"maximum", 22}}}})}))})}};
  LoadPCBSpecificConfig loader(cfg);
  Json b2 = loader.load_board_specific_config_values("B2");
  const Json& s = b2["test_names"][0]["T"]["test_steps"];
  EXPECT_EQ(s[0]["measure_3v3_current"]["minimum"], 0.3);
  EXPECT_EQ(s[0]["measure_3v3_current"]["maximum"], 0.4);
  EXPECT_EQ(s[1]["measure_led_voltage"]["minimum"], 20);
  Json b1 = loader.load_board_specific_config_values("B1");
  EXPECT_EQ(b1["test_names"][0]["T"]["test_steps"][0]["measure_3v3_current"]["minimum"], 0.1);
}

// Handle mode: one closing of the handle is one run; opening it restores the
// table; the next closing is the next run; Stop ends the loop with the outputs off.
TEST(HandleMode, OneRunPerClosing) {
  VirtualTime vt;
  Bench b;
  Json cfg = handle_mode_config();
  cfg["test_names"] = Json::array({test_of("T", Json::array({step("comment", "hello")}))});
  JigBase jig(cfg, nullptr, fake_instruments(b));
  RecordingTable table;
  jig.set_test_case_table(&table);
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = fresh_dir("handle") / "tb.csv";
  int started = 0, ended = 0;
  bool released_seen = false;
  b.on_handle_read = [&] {
    if (ended == 1 && !b.handle_default) released_seen = true;
    if (ended == 1 && released_seen && table.resets == 1) b.handle_default = true;  // the next board
  };
  auto t0 = process_clock().now();
  jig.run_tests([&] { ++started; },
                [&] {
                  ++ended;
                  if (ended == 1) b.handle_default = false;  // the operator opens the handle
                  if (ended == 2) jig.stop_test = true;
                });
  EXPECT_EQ(started, 2);
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(table.resets, 1);
  EXPECT_EQ(read_csv(jig.csv_file).size(), 3u);
  EXPECT_GE(std::chrono::duration<double>(process_clock().now() - t0).count(), 4.0);  // polls 2 s apart
  EXPECT_FALSE(b.supply_output);
  for (int relay : {1, 2, 3}) EXPECT_FALSE(b.pins[relay]) << relay;
}

// Stop pressed during test 2: every DUT fails with "Stop button pressed", later
// steps do not run, the supply goes off and the relays open, the row is written.
TEST(SafeStop, StopDuringSecondTest) {
  VirtualTime vt;
  Bench b;
  b.currents[1] = 0.3;
  Json cfg = handle_mode_config();
  cfg["number_of_dut"] = 2;
  cfg["test_names"] = Json::array(
      {test_of("Power", Json::array({step("set_48v_relay", 1), step("set_power_48v", Json{{"voltage", 24}, {"current", 1}}),
                                     step("measure_48v_current", Json{{"minimum", 0.1}, {"maximum", 0.5}})})),
       test_of("Stop", Json::array({step("stopper"), step("count")})), test_of("Never", Json::array({step("count")}))});
  ProbeJig jig(cfg, nullptr, fake_instruments(b));
  int count = 0;
  jig.add("stopper", [&](const std::optional<Json>&) {
    jig.stop_test = true;  // the panel's Stop, seen after this step
    return Json(true);
  });
  jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = fresh_dir("stop") / "tb.csv";
  jig.run_tests();
  EXPECT_EQ(count, 0);
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 1; i <= 2; ++i) {
    auto r = csv_row(rows, i);
    EXPECT_EQ(r["Test Result"], "Failed");
    EXPECT_EQ(r["Fail Reason"], "Stop button pressed");
    EXPECT_EQ(r["1 Power"], "Passed");
    EXPECT_EQ(r["2 Stop"], "Failed");
    EXPECT_EQ(r["2.2 count"], "Not tested");
    EXPECT_EQ(r["3 Never"], "Not tested");
  }
  EXPECT_EQ(csv_row(rows, 1)["1.3 measure_48v_current"], "0.3");
  EXPECT_EQ(b.supply_channels[1], (std::pair<double, double>{24, 1}));
  EXPECT_FALSE(b.supply_output);
  for (int relay : {1, 2, 3}) EXPECT_FALSE(b.pins[relay]) << relay;
}

// Faults the jig cannot judge a board by end the run safely: every DUT failed
// with the reason, the row written, later steps skipped, supply off, relays open.
TEST(SafeStop, FaultsEndTheRunSafely) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> arrange;
    std::string reason;  // the start of the recorded fail reason
  } cases[] = {
      {"daq", [](Bench& b) { b.on_read = [&b](const std::string& what) { if (what == "c1") b.daq_fault = "DAQmx -200279: device removed"; }; },
       "DAQmx -200279: device removed"},
      {"readback", [](Bench& b) { b.supply_readback_fails = true; },
       "Power supply fault: channel_48v 24V 1A on channel 1 not confirmed"},
      {"error_pending", [](Bench& b) { b.supply_error_pending = true; },
       "Power supply fault: channel_48v 24V 1A on channel 1 not confirmed (supply error pending)"},
      {"handle", [](Bench& b) { b.handle_script = {true, true, true, true, false}; }, "Stop button pressed"},
      {"daq_handle",
       [](Bench& b) { b.on_handle_read = [&b] { if (b.handle_reads == 3) b.daq_fault = "DAQmx -50405: no chassis"; }; },
       "DAQ failure: DAQmx -50405: no chassis"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime vt;
    Bench b;
    b.currents[1] = 0.3;
    c.arrange(b);
    Json cfg = handle_mode_config();
    cfg["test_names"] = Json::array(
        {test_of("Power", Json::array({step("set_48v_relay", 1), step("set_power_48v", Json{{"voltage", 24}, {"current", 1}}),
                                       step("measure_48v_current", Json{{"minimum", 0.1}, {"maximum", 0.5}}),
                                       step("count")})),
         test_of("Next", Json::array({step("count")}))});
    ProbeJig jig(cfg, nullptr, fake_instruments(b));
    int count = 0;
    jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
    ASSERT_TRUE(jig.test_setup());
    jig.csv_file = fresh_dir(std::string("fault_") + c.name) / "tb.csv";
    EXPECT_NO_THROW(jig.run_tests());
    EXPECT_TRUE(jig.stop_test.load());
    EXPECT_EQ(count, 0);
    auto rows = read_csv(jig.csv_file);
    ASSERT_EQ(rows.size(), 2u);
    auto r = csv_row(rows, 1);
    EXPECT_EQ(r["Test Result"], "Failed");
    EXPECT_EQ(r["Fail Reason"].rfind(c.reason, 0), 0u) << r["Fail Reason"];
    EXPECT_EQ(r["2 Next"], "Not tested");
    // The DUT's first failure entry reads "Failed", and no other one does.
    int failed_entries = 0;
    for (const auto& key : rows[0])
      if (std::isdigit(static_cast<unsigned char>(key[0])) && r[key] == "Failed") ++failed_entries;
    EXPECT_EQ(failed_entries, 1);
    EXPECT_FALSE(b.supply_output);
    for (int relay : {1, 2, 3}) EXPECT_FALSE(b.pins[relay]) << relay;
    EXPECT_FALSE(b.event_texts("supply close").empty());
  }
}

// A step that raises (a parameter missing) ends the run safely with its message as the reason.
TEST(SafeStop, RaisingStepWritesItsRow) {
  VirtualTime vt;
  Bench b;
  Json cfg = handle_mode_config();
  cfg["test_names"] = Json::array({test_of("Power", Json::array({step("set_48v_relay", 1), step("set_power_48v", Json{{"voltage", 24}})}))});
  JigBase jig(cfg, nullptr, fake_instruments(b));
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = fresh_dir("raise") / "tb.csv";
  jig.run_tests();
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(csv_row(rows, 1)["Fail Reason"], "'channel_48v' needs 'voltage' and 'current'");
  EXPECT_FALSE(b.pins[1]);
}

// Setup fails when a module is missing, when the supply is not found, or when both lines use one channel.
TEST(Setup, SupplyAndDaqChecks) {
  struct Case {
    const char* name;
    std::function<void(Bench&, Json&)> arrange;
    bool ok;
  } cases[] = {
      {"good", [](Bench&, Json&) {}, true},
      {"no module", [](Bench& b, Json&) { b.modules_present = false; }, false},
      {"no supply", [](Bench& b, Json&) { b.supply_found = false; }, false},
      {"same channel", [](Bench&, Json& c) { c["power_supply"]["channel_48v"]["channel"] = 3; }, false},
      {"supply disabled", [](Bench& b, Json& c) { c["power_supply"]["enabled"] = false; b.supply_found = false; }, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Json cfg = handle_mode_config();
    cfg["test_names"] = Json::array();
    c.arrange(b, cfg);
    JigBase jig(cfg, nullptr, fake_instruments(b));
    bool ok = jig.test_setup() && jig.power_supply()->setup_power_supply() && jig.ni()->setup_ni();
    EXPECT_EQ(ok, c.ok);
  }
}

// The settings check names the member at fault, and passes a good section.
TEST(SettingsCheck, NamesTheMember) {
  Json good = handle_mode_config();
  good["supported_PCB_boards"] = Json::array({"TB2200_A"});
  good["test_names"] = Json::array({test_of("T", Json::array({step("measure_3v3_current", Json{{"minimum", 0.1}, {"maximum", 0.2}})}))});
  EXPECT_EQ(check_jig_config("tb2200", good), std::nullopt);
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string expect;
  } cases[] = {
      {"missing tests", [](Json& c) { c.erase("test_names"); }, "'test_names' is missing"},
      {"missing ni", [](Json& c) { c.erase("ni"); }, "'ni' is missing"},
      {"wrong type", [](Json& c) { c["power_supply"]["enabled"] = "yes"; }, "'power_supply.enabled' must be true or false"},
      {"min above max",
       [](Json& c) { c["test_names"][0]["T"]["test_steps"][0]["measure_3v3_current"]["minimum"] = 0.5; },
       "'test_names[0].T.test_steps[0].measure_3v3_current' has minimum 0.5 above maximum 0.2"},
      {"unknown key", [](Json& c) { c["discharge_tme"] = 2; }, "'discharge_tme' is not a setting of this jig"},
      {"same channels", [](Json& c) { c["power_supply"]["channel_48v"]["channel"] = 3; },
       "'power_supply.channel_48v.channel' uses supply channel 3 like 'power_supply.channel_3v3'"},
      {"channel range", [](Json& c) { c["ni"]["ni9227"]["current_ai_i_3v3"] = 4; },
       "'ni.ni9227.current_ai_i_3v3' must be 0 to 3 (is 4)"},
      {"no limits",
       [](Json& c) { c["test_names"][0]["T"]["test_steps"][0]["measure_3v3_current"] = Json{{"TB9", {{"minimum", 1}}}}; },
       "'test_names[0].T.test_steps[0].measure_3v3_current' has no limits"},
      {"daq choice", [](Json& c) { c["ni"]["daq"] = "simulated"; }, "'ni.daq' must be \"ni\" or \"sim:FILE\""},
      {"unknown ni member", [](Json& c) { c["ni"]["ni9999"] = Json::object(); }, "'ni.ni9999' is not a setting"},
  };
  for (auto& c : cases) {
    Json cfg = good;
    c.change(cfg);
    auto msg = check_jig_config("tb2200", cfg);
    ASSERT_TRUE(msg.has_value()) << c.name;
    EXPECT_NE(msg->find(c.expect), std::string::npos) << c.name << ": " << *msg;
    EXPECT_NE(msg->find("tb2200"), std::string::npos) << *msg;
  }
  EXPECT_NE(check_jig_settings("tb2200", Json{{"testjig", {{"tb2200", good}, {"tb9999", good}}}})->find("tb9999"),
            std::string::npos);
  EXPECT_NE(check_jig_settings("tb1100", Json{{"testjig", {{"tb2200", good}}}})->find("'testjig.tb1100' is missing"),
            std::string::npos);
}

// The shipped example settings pass the check for every jig.
TEST(SettingsCheck, ShippedExamplePasses) {
  Json settings = ReadJson(fs::path(OMBRIX_SOURCE_DIR) / "resources" / "testjig" / "settings.json").read_json_file();
  for (const char* key : {"tb1100", "tb2200", "tb3300", "tb4400aa"})
    EXPECT_EQ(check_jig_settings(key, settings), std::nullopt) << key;
}

// A forced stop of the worker (the panel closing mid-run) still leaves the
// jig safe: the row is written and the outputs are off before it unwinds.
TEST(SafeStop, ForcedStopOfTheWorker) {
  VirtualTime vt;
  Bench b;
  Json cfg = handle_mode_config();
  cfg["test_names"] = Json::array(
      {test_of("Power", Json::array({step("set_48v_relay", 1), step("set_power_48v", Json{{"voltage", 24}, {"current", 1}}),
                                     step("force"), step("delay", 5), step("count")}))});
  ProbeJig jig(cfg, nullptr, fake_instruments(b));
  auto state = std::make_shared<StopState>();
  StopScope scope(state);
  int count = 0;
  jig.add("force", [&](const std::optional<Json>&) {
    state->request_forced_stop();
    return Json(true);
  });
  jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = fresh_dir("forced") / "tb.csv";
  EXPECT_THROW(jig.run_tests(), ForcedStop);
  EXPECT_EQ(count, 0);
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(csv_row(rows, 1)["Fail Reason"], "Stop button pressed");
  EXPECT_FALSE(b.supply_output);
  for (int relay : {1, 2, 3}) EXPECT_FALSE(b.pins[relay]) << relay;
}
