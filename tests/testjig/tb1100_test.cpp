// The TB1100 jig with fake instruments on a virtual clock: the power command
// by PWM bits, the per-DUT measurements, lamps and a whole run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "jig_fakes.hpp"
#include "testjig/board_jigs.hpp"

using namespace ombrix;
using namespace ombrix::testjig;
using namespace ombrix::testjig::test;
namespace fs = std::filesystem;

namespace {

class ProbeTB1100 : public TB1100TestJig {
 public:
  using TB1100TestJig::TB1100TestJig;
  void add(const std::string& name, StepFn fn) { methods_[name] = std::move(fn); }
};

// Pins: handle 0, jig enable 1, DUT power 2, NTC 3, PWM bits 4..7, pass lamps 8..11, fail lamps 12..15.
Json tb1100_config() {
  return Json::parse(R"({
    "number_of_dut": 4,
    "supported_PCB_boards": ["TB1100_A_A", "TB1100_C"],
    "current_map_on_power": {"TB1100_A_A": {"30": {"minimum": 0.20, "maximum": 0.30},
                                             "100": {"minimum": 0.80, "maximum": 0.90}}},
    "discharge_time": 2,
    "ni": {
      "ni9227": {"tolerance": 0.01},
      "ni9221": {"tolerance": 0.05, "voltage_vin_dut": 0, "voltage_5v_dut1": 1, "voltage_5v_dut2": 2,
                 "voltage_5v_dut3": 3, "voltage_5v_dut4": 4},
      "ni9403": {"di_jig_open_close_relay": 0, "do_jig_enable": 1, "do_dut_on": 2, "do_dut_ntc": 3,
                 "do_pwm_bit_1": 4, "do_pwm_bit_2": 5, "do_pwm_bit_3": 6, "do_pwm_bit_4": 7,
                 "do_dut1_led_pass": 8, "do_dut2_led_pass": 9, "do_dut3_led_pass": 10, "do_dut4_led_pass": 11,
                 "do_dut1_led_fail": 12, "do_dut2_led_fail": 13, "do_dut3_led_fail": 14, "do_dut4_led_fail": 15},
      "wait_time_before_measuring": 0.05
    },
    "power_supply": {"enabled": true, "channel_20V": {"channel": 1}, "channel_5V": {"channel": 4},
                     "power_output_stable_time": 0.3},
    "test_names": []
  })");
}


fs::path tb_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("ombrix_tb1100_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

// 30 % with a 2 s discharge: DUT off, 2 s, bits 0011 MSB first, 20 V channel to 0 V,
// 1 s, DUT on, 20 V, 3 + 2 s for the DUT to take the command, bits 0000.
TEST(TB1100, PwmPowerSequenceAt30Percent) {
  VirtualClock clock;
  ScopedClock scope(clock);
  Bench b;
  TB1100TestJig jig(tb1100_config(), nullptr, fake_instruments(b));
  ASSERT_TRUE(jig.test_setup());
  b.events.clear();
  b.origin = process_clock().now();
  ASSERT_TRUE(jig.set_power_via_pwm_bits(30));
  std::vector<std::pair<double, std::string>> got;
  for (const auto& e : b.events) got.emplace_back(e.t, e.what);
  std::vector<std::pair<double, std::string>> want = {
      {0.0, "pin 2=0"},
      {2.0, "pins 4:7=0011"},
      {2.0, "supply ch1 0.000V 1.000A"},
      {3.3, "pin 2=1"},  // 0.3 s settling of the supply, then 1 s
      {3.3, "supply ch1 20.000V 1.000A"},
      {8.6, "pins 4:7=0000"},  // settling, then 3 + 2 s
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-6) << want[i].second;
    EXPECT_EQ(got[i].second, want[i].second);
  }
  EXPECT_FALSE(jig.set_power_via_pwm_bits(160));
}

// Setup: jig enabled, DUTs off, lamps off, 20 V channel at 0 V / 1 A, 5 V channel at 5 V / 0.2 A;
// a shared 20 V / 5 V channel fails it.
TEST(TB1100, SetupPutsOutputsIdle) {
  VirtualClock clock;
  ScopedClock scope(clock);
  Bench b;
  b.pins[2] = true;
  TB1100TestJig jig(tb1100_config(), nullptr, fake_instruments(b));
  ASSERT_TRUE(jig.test_setup());
  EXPECT_TRUE(b.pins[1]);
  EXPECT_FALSE(b.pins[2]);
  for (int p = 8; p <= 15; ++p) EXPECT_FALSE(b.pins[p]) << p;
  EXPECT_EQ(b.supply_channels[1], (std::pair<double, double>{0.0, 1.0}));
  EXPECT_EQ(b.supply_channels[4], (std::pair<double, double>{5.0, 0.2}));

  Json same = tb1100_config();
  same["power_supply"]["channel_5V"]["channel"] = 1;
  Bench b2;
  TB1100TestJig bad(same, nullptr, fake_instruments(b2));
  log::ScopedCapture cap;
  EXPECT_FALSE(bad.test_setup());
  EXPECT_TRUE(cap.contains("Test setup failed"));
}

// The operator's 100 % passes without measuring; another percentage measures against its limits.
TEST(TB1100, GuiPower) {
  VirtualClock clock;
  ScopedClock scope(clock);
  Bench b;
  for (int ch = 0; ch < 4; ++ch) b.currents[ch] = 0.25;
  TB1100TestJig jig(tb1100_config(), nullptr, fake_instruments(b));
  ASSERT_TRUE(jig.test_setup());
  jig.set_board_variant("TB1100_A_A");
  b.events.clear();
  log::ScopedCapture cap;
  EXPECT_EQ(jig.run_test_step("measure_current_for_gui_power", nullptr), Json(true));
  EXPECT_TRUE(cap.contains("Power is already set to 100% on previous test"));
  EXPECT_TRUE(b.event_texts("read").empty());
  EXPECT_TRUE(b.event_texts("pins").empty());

  jig.set_power_percentage(30);
  Json r = jig.run_test_step("measure_current_for_gui_power", nullptr);
  EXPECT_EQ(r, (Json{{"DUT1", true}, {"DUT2", true}, {"DUT3", true}, {"DUT4", true}}));
  EXPECT_EQ(b.event_texts("read"), (std::vector<std::string>{"read currents x8"}));
  EXPECT_EQ(b.event_texts("pins").front(), "pins 4:7=0011");
}

// A whole run of four DUTs: lamp test at the start, DUT2 fails its 5 V rail and is
// not measured again, DUT3 draws too much at 30 %, lamps show the verdicts, the rows
// hold the measured values, and releasing the handle puts every lamp out.
TEST(TB1100, RunWithFourDuts) {
  VirtualClock clock;
  ScopedClock scope(clock);
  Bench b;
  b.voltages = {{0, 20.0}, {1, 5.01}, {2, 4.2}, {3, 4.98}, {4, 5.0}};
  b.currents = {{0, 0.25}, {1, 0.26}, {2, 0.45}, {3, 0.22}};
  Json cfg = tb1100_config();
  cfg["test_names"] = Json::array(
      {test_of("Supply", Json::array({step("set_power_5V", Json{{"voltage", 5}, {"current", 0.2}}),
                                      step("measure_dut_input_voltage", Json{{"voltage", 20}, {"tolerance", 0.5}}),
                                      step("measure_5V_dut_voltage", Json{{"voltage", 5}, {"tolerance", 0.2}})})),
       test_of("Current", Json::array({step("measure_current_after_setting_power", 30)}))});
  cfg["test_completion"] = Json::array({step("turn_jig_on_off", 0)});
  ProbeTB1100 jig(cfg, nullptr, fake_instruments(b));
  RecordingTable table;
  jig.set_test_case_table(&table);
  ASSERT_TRUE(jig.test_setup());
  jig.set_board_variant("TB1100_A_A");
  jig.csv_file = tb_dir("run") / "tb1100.csv";
  b.events.clear();
  int ended = 0;
  b.on_handle_read = [&] {
    if (ended != 1) return;
    if (!b.handle_default) jig.stop_test = true;  // the next poll after opening: Stop
    b.handle_default = false;                      // the operator opens the handle
  };
  std::map<int, bool> lamps_at_end;
  jig.run_tests({}, [&] {
    ++ended;
    for (int p = 8; p <= 15; ++p) lamps_at_end[p] = b.pins[p];
  });
  ASSERT_EQ(ended, 1);

  // Lamp test first, then the verdicts: pass 1 and 4, fail 2 and 3.
  auto lamp_events = b.event_texts("pin ");
  ASSERT_GE(lamp_events.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(lamp_events.begin(), lamp_events.begin() + 8),
            (std::vector<std::string>{"pin 8=1", "pin 9=1", "pin 10=1", "pin 11=1", "pin 12=1", "pin 13=1",
                                      "pin 14=1", "pin 15=1"}));
  EXPECT_EQ(lamps_at_end, (std::map<int, bool>{{8, true}, {9, false}, {10, false}, {11, true},
                                               {12, false}, {13, true}, {14, true}, {15, false}}));
  for (int p = 8; p <= 15; ++p) EXPECT_FALSE(b.pins[p]) << "lamp " << p << " after release";
  // DUT2 failed before the current test: its 5 V rail is read once only.
  EXPECT_EQ(b.event_texts("read voltage 2").size(), 1u);

  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 5u);
  struct Want {
    const char* result;
    const char* reason;
    const char* v5;
    const char* current;
    const char* test2;
  } want[] = {
      {"Passed", "", "5.01", "0.25", "Passed"},
      {"Failed", "1.3 measure_5V_dut_voltage failed", "4.2", "Not Tested", "Not Tested"},
      {"Failed", "2.1 measure_current_after_setting_power failed", "4.98", "0.45", "Not Tested"},
      {"Passed", "", "5.0", "0.22", "Passed"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    auto r = csv_row(rows, i + 1);
    EXPECT_EQ(r["DUT Number"], std::to_string(i + 1));
    EXPECT_EQ(r["Test Result"], want[i].result);
    EXPECT_EQ(r["Fail Reason"], want[i].reason);
    EXPECT_EQ(r["1.1 set_power_5V"], "Passed");
    EXPECT_EQ(r["1.2 measure_dut_input_voltage"], "20.0");
    EXPECT_EQ(r["1.3 measure_5V_dut_voltage"], want[i].v5);
    EXPECT_EQ(r["2.1 measure_current_after_setting_power"], want[i].current);
    EXPECT_EQ(r["2 Current"], want[i].test2);
  }
  // Finished rows green in the fixed columns; the failing cells red.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col <= 2; ++col) EXPECT_EQ(table.colour(row, col), std::optional<CellColour>(CellColour::green));
  EXPECT_EQ(table.cell(0, 4), "Failed");
  EXPECT_EQ(table.cell(1, 4), "Not tested");
  EXPECT_EQ(table.cell(1, 5), "Failed");
  EXPECT_EQ(table.cell(1, 6), "Passed");
}
