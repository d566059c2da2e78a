// Each jig end to end, configured by the shipped example settings: the real
// supply driver on the simulated GPD-4303S (ombrix-sim --device gpd4303s on a
// pty), the real DAQ layer on the simulated chassis (OMBRIX_DAQ=sim:FILE)
// whose board model reads the supply's state file, and the simulated Enttec
// line for the fixture side. A good board passes everything; each fault board
// fails the right test with the right value; the CSV is checked column by
// column.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/utils.hpp"
#include "jig_fakes.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "testjig/board_jigs.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "testjig/jig_config_check.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/uart/isp_board.hpp"

using namespace ombrix;
using namespace ombrix::testjig;
using namespace ombrix::testjig::test;
namespace fs = std::filesystem;

namespace {

Json shipped_section(const std::string& key) {
  Json all = ReadJson(fs::path(OMBRIX_SOURCE_DIR) / "resources" / "testjig" / "settings.json").read_json_file();
  return all["testjig"][key];
}

Json read_json(const fs::path& p) { return ReadJson(p).read_json_file(); }

// The simulated supply program and the simulated chassis reading its state.
class InstrumentBench {
 public:
  // The chassis is chosen by OMBRIX_DAQ, or with `by_setting` by the jig's "ni" -> "daq".
  InstrumentBench(const std::string& name, const std::string& model, const std::vector<std::string>& duts,
                  std::vector<std::string> supply_args = {}, bool by_setting = false)
      : dir_(fs::temp_directory_path() / ("ombrix_jig_e2e_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<std::string> args{"--device", "gpd4303s", "--psu-state", (dir_ / "psu.json").string()};
    args.insert(args.end(), supply_args.begin(), supply_args.end());
    supply_ = std::make_unique<ombrix::test::SimProcess>(args);
    model_ = read_json(fs::path(OMBRIX_TEST_DATA) / "testjig" / model);
    model_["duts"] = duts;
    write_model();
    if (by_setting)
      ::unsetenv("OMBRIX_DAQ");
    else
      ::setenv("OMBRIX_DAQ", daq_setting().c_str(), 1);
  }
  std::string daq_setting() const { return "sim:" + (dir_ / "board.json").string(); }
  ~InstrumentBench() { ::unsetenv("OMBRIX_DAQ"); }

  const std::string& supply_port() const { return supply_->port; }
  const fs::path& dir() const { return dir_; }
  // Rewritten whole, as the chassis expects a model to change.
  void write_model() { IOUtils::write_file_atomically(dir_ / "board.json", model_.dump(2)); }
  void set_handle(bool pressed) {
    model_["jig_handle"]["pressed"] = pressed;
    write_model();
  }
  Json supply_state() const { return read_json(dir_ / "psu.json"); }
  // The supply's output once it settled: "OUT0" has no reply, so the driver
  // may be done before the simulator has read it (up to 3 s, real time).
  bool supply_output_settled(bool expected) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (supply_state()["output"].get<bool>() != expected && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return supply_state()["output"].get<bool>();
  }
  bool line_on(int n) const {
    Json out = read_json(dir_ / "daq_outputs.json");
    return out["lines"].value("cDAQ1Mod3/port0/line" + std::to_string(n), false);
  }

 private:
  fs::path dir_;
  std::unique_ptr<ombrix::test::SimProcess> supply_;
  Json model_;
};

class SimLine {
 public:
  explicit SimLine(sim::LineConfig config) : widget_(std::move(config)) {
    iface_ = std::make_shared<EnttecUSBProMk2>(widget_.port(), "SIM");
    run_until_complete(iface_->activate());
    network = std::make_shared<Network>(iface_);
  }
  ~SimLine() {
    run_until_complete(iface_->deactivate());
    widget_.stop();
  }
  std::unique_ptr<Device> reader(std::size_t i) {
    auto u = widget_.server().line().fixtures()[i]->uid();
    return std::make_unique<Device>(Bytes(u.begin(), u.end()), iface_.get());
  }
  std::shared_ptr<Network> network;

 private:
  sim::ThreadedPtyServer widget_;
  std::shared_ptr<EnttecUSBProMk2> iface_;
};

Json with_port(Json cfg, const std::string& port) {
  cfg["power_supply"]["com_port"] = port;
  return cfg;
}

// One board run in handle mode as the panel does it: Start, the handle closed,
// the run, the handle opened, Stop.
std::vector<std::vector<std::string>> run_one_board(JigBase& jig, InstrumentBench& bench, RecordingTable& table,
                                                    const fs::path& csv, std::function<void()> at_end = {}) {
  jig.set_test_case_table(&table);
  jig.csv_file = csv;
  jig.stop_test = false;
  bench.set_handle(true);
  table.on_reset = [&] { jig.stop_test = true; };
  jig.run_tests({}, [&] {
    if (at_end) at_end();
    bench.set_handle(false);
  });
  return read_csv(csv);
}

// Every column of a row: measured columns near their value, the others exact.
void expect_row(const std::map<std::string, std::string>& row, const std::vector<std::string>& header,
                const std::map<std::string, std::string>& exact, const std::map<std::string, double>& measured) {
  for (const auto& key : header) {
    SCOPED_TRACE(key);
    const std::string& got = row.at(key);
    if (key == "Test start time" || key == "Test completed time") {
      EXPECT_EQ(got.size(), 21u) << got;
    } else if (auto m = measured.find(key); m != measured.end()) {
      char* end = nullptr;
      double v = std::strtod(got.c_str(), &end);
      ASSERT_TRUE(end && *end == '\0' && !got.empty()) << "not a number: '" << got << "'";
      EXPECT_NEAR(v, m->second, std::max(0.003, std::abs(m->second) * 0.01));
    } else if (auto e = exact.find(key); e != exact.end()) {
      EXPECT_EQ(got, e->second);
    } else {
      EXPECT_EQ(got, "Passed");
    }
  }
}

}  // namespace

// TB1100, four DUTs at once on a driven clock: a good set passes every test with
// the expected readings; a set with an open LED string, a shorted driver and a
// dead controller fails each of those at the right test with the right value,
// and the lamps and the supply show it.
TEST(JigEndToEnd, TB1100GoodAndFaultBoards) {
  VirtualClock clock;
  ScopedClock scope(clock);
  struct Case {
    std::vector<std::string> duts;
  } cases[] = {{{"good", "good", "good", "good"}},
               {{"good", "open_led_string", "shorted_driver", "dead_controller"}}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duts[1]);
    InstrumentBench bench("tb1100_" + std::to_string(n++), "tb1100_board.json", c.duts);
    ASSERT_FALSE(bench.supply_port().empty());
    Json cfg = with_port(shipped_section("tb1100"), bench.supply_port());
    ASSERT_EQ(check_jig_config("tb1100", cfg), std::nullopt);
    TB1100TestJig jig(cfg, nullptr);
    RecordingTable table;
    jig.set_test_case_table(&table);
    ASSERT_TRUE(jig.test_setup());
    jig.set_board_variant("TB1100_A_A");
    jig.set_power_percentage(100);
    std::map<int, bool> lamps;
    auto rows = run_one_board(jig, bench, table, bench.dir() / "tb1100.csv", [&] {
      for (int p = 8; p <= 15; ++p) lamps[p] = bench.line_on(p);
    });
    ASSERT_EQ(rows.size(), 5u);
    const auto& header = rows[0];
    bool faults = c.duts[1] != "good";
    for (int d = 1; d <= 4; ++d) {
      SCOPED_TRACE(d);
      auto row = csv_row(rows, d);
      std::map<std::string, std::string> exact{{"DUT Number", std::to_string(d)}, {"Test Result", "Passed"}, {"Fail Reason", ""}};
      std::map<std::string, double> measured{{"1.4 measure_dut_input_voltage", 20.0},
                                             {"1.5 measure_5V_dut_voltage", 5.0},
                                             {"2.1 measure_current_after_setting_power", 0.8},
                                             {"3.1 measure_current_after_setting_power", 0.24},
                                             {"4.2 measure_current_after_setting_ntc", 0.12}};
      auto later_not_tested = [&](const std::string& from) {
        bool after = false;
        for (const auto& key : header) {
          if (key == from) {
            after = true;
            continue;
          }
          if (after && std::isdigit(static_cast<unsigned char>(key[0]))) {
            exact[key] = "Not Tested";
            measured.erase(key);
          }
        }
      };
      if (faults && d == 2) {  // open string: a tenth of the current at 100 %
        exact["Test Result"] = "Failed";
        exact["Fail Reason"] = "2.1 measure_current_after_setting_power failed";
        exact["2 Current at 100%"] = "Not Tested";
        measured["2.1 measure_current_after_setting_power"] = 0.1;
        later_not_tested("2.1 measure_current_after_setting_power");
      } else if (faults && d == 3) {  // shorted driver: far too much
        exact["Test Result"] = "Failed";
        exact["Fail Reason"] = "2.1 measure_current_after_setting_power failed";
        exact["2 Current at 100%"] = "Not Tested";
        measured["2.1 measure_current_after_setting_power"] = 1.5;
        later_not_tested("2.1 measure_current_after_setting_power");
      } else if (faults && d == 4) {  // dead controller: no 5 V rail
        exact["Test Result"] = "Failed";
        exact["Fail Reason"] = "1.5 measure_5V_dut_voltage failed";
        exact["1 Power up"] = "Not Tested";
        measured["1.5 measure_5V_dut_voltage"] = 0.0;
        later_not_tested("1.5 measure_5V_dut_voltage");
      }
      expect_row(row, header, exact, measured);
    }
    // Lamps at the end of the run: pass for DUT1 (and all when good), fail for the faulty ones.
    for (int d = 1; d <= 4; ++d) {
      bool pass = !faults || d == 1;
      EXPECT_EQ(lamps[7 + d], pass) << "pass lamp " << d;
      EXPECT_EQ(lamps[11 + d], !pass) << "fail lamp " << d;
    }
    // After the handle was opened and Stop: lamps out, DUTs unpowered, relays and supply off.
    for (int p = 8; p <= 15; ++p) EXPECT_FALSE(bench.line_on(p)) << p;
    EXPECT_FALSE(bench.line_on(2));
    EXPECT_FALSE(bench.line_on(1));
    EXPECT_FALSE(bench.supply_output_settled(false));
  }
}

// TB2200 with its onboard card on the simulated line: a good board passes; an
// open LED string, a shorted driver and a dead controller each end the run at
// their own step with the reading that shows the fault.
TEST(JigEndToEnd, TB2200GoodAndFaultBoards) {
  struct Case {
    const char* dut;
    const char* failed_step;
    double value;
  } cases[] = {{"good", "", 0},
               {"open_led_string", "3.3 measure_48v_current", 0.02},
               {"shorted_driver", "3.3 measure_48v_current", 1.5},
               {"dead_controller", "1.4 measure_3v3_current", 0.002}};
  SimLine line(sim::default_line_config(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dut);
    InstrumentBench bench(std::string("tb2200_") + c.dut, "tb2200_board.json", {c.dut});
    Json cfg = LoadPCBSpecificConfig(with_port(shipped_section("tb2200"), bench.supply_port()))
                   .load_board_specific_config_values("TB2200_RGBW");
    TB2200TestJig jig(cfg, line.network);
    RecordingTable table;
    ASSERT_TRUE(jig.test_setup());
    auto rows = run_one_board(jig, bench, table, bench.dir() / "tb2200.csv");
    ASSERT_EQ(rows.size(), 2u);
    auto row = csv_row(rows, 1);
    std::map<std::string, std::string> exact{{"DUT Number", "1"}, {"Test Result", "Passed"}, {"Fail Reason", ""}};
    std::map<std::string, double> measured{{"1.3 measure_3v3_voltage", 3.3},
                                           {"1.4 measure_3v3_current", 0.045},
                                           {"3.3 measure_48v_current", 0.25},
                                           {"3.4 measure_led_voltage", 24.0}};
    if (std::string(c.failed_step).size()) {
      exact["Test Result"] = "Failed";
      exact["Fail Reason"] = std::string(c.failed_step) + " failed";
      measured[c.failed_step] = c.value;
      // The run ends at the failing step: everything after it stays untested.
      bool after = false;
      for (const auto& key : rows[0]) {
        if (key == c.failed_step) {
          after = true;
          continue;
        }
        if (after && std::isdigit(static_cast<unsigned char>(key[0]))) {
          exact[key] = "Not tested";
          measured.erase(key);
        }
      }
      std::string test_key = c.failed_step[0] == '1' ? "1 Control supply" : "3 LED strings";
      exact[test_key] = "Not Tested";
    }
    expect_row(row, rows[0], exact, measured);
    EXPECT_FALSE(bench.supply_output_settled(false));
    if (std::string(c.dut) == "good") {
      auto dev = line.reader(0);
      EXPECT_EQ(dev->get_fitting_length(), std::optional<int>(10));
      EXPECT_EQ(dev->get_panel_type(), std::optional<int>(static_cast<int>(PanelType::RGBW)));
    }
  }
}

// TB3300: the two control cards told apart on the line, the DUT programmed over
// its port, the 22 V rail and the LED drive judged; each fault board fails its step.
TEST(JigEndToEnd, TB3300GoodAndFaultBoards) {
  struct Case {
    const char* dut;
    const char* failed_step;
    double value;
  } cases[] = {{"good", "", 0},
               {"open_led_string", "5.3 measure_48v_current", 0.03},
               {"shorted_driver", "2.3 measure_22v_voltage", 6.6},
               {"dead_controller", "1.4 measure_3v3_current", 0.002}};
  auto lc = sim::default_line_config(2);
  lc.comms_relay_gates = true;
  SimLine line(lc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dut);
    InstrumentBench bench(std::string("tb3300_") + c.dut, "tb3300_board.json", {c.dut}, {}, true);
    // The DUT's microcontroller in its boot loader, programmed by the real
    // lpc21isp where it is installed (else the run is only recorded).
    uart_test::IspBoard mcu;
    const bool real_tool = uart_test::have_lpc21isp();
    const auto image = uart_test::firmware_image(6000, 11);
    const fs::path image_file = bench.dir() / "tb3300_fw.bin";
    uart_test::write_file(image_file, image);
    Instruments in;
    std::vector<std::string> programmed;
    in.uart_config = [] { return DefaultSettings::get_config("uart_programming"); };
    if (!real_tool) {
      in.program_uart = [&](const std::string& port, const Json&, const std::string& file) {
        programmed.push_back(port + " " + file);
        return true;
      };
    }
    Json cfg = with_port(shipped_section("tb3300"), bench.supply_port());
    cfg["ni"]["daq"] = bench.daq_setting();
    ASSERT_EQ(check_jig_config("tb3300", cfg), std::nullopt);
    TB3300TestJig jig(cfg, line.network, in);
    jig.set_programming_enabled(true);
    jig.set_programming_com_port(mcu.port());
    jig.set_image_file(image_file);
    RecordingTable table;
    ASSERT_TRUE(jig.test_setup());
    auto rows = run_one_board(jig, bench, table, bench.dir() / "tb3300.csv");
    ASSERT_EQ(rows.size(), 2u);
    auto row = csv_row(rows, 1);
    std::map<std::string, std::string> exact{{"DUT Number", "1"}, {"Test Result", "Passed"}, {"Fail Reason", ""}};
    std::map<std::string, double> measured{{"1.3 measure_3v3_voltage", 3.3},
                                           {"1.4 measure_3v3_current", 0.05},
                                           {"2.3 measure_22v_voltage", 22.0},
                                           {"5.3 measure_48v_current", 0.3}};
    if (std::string(c.failed_step).size()) {
      exact["Test Result"] = "Failed";
      exact["Fail Reason"] = std::string(c.failed_step) + " failed";
      measured[c.failed_step] = c.value;
      bool after = false;
      for (const auto& key : rows[0]) {
        if (key == c.failed_step) {
          after = true;
          continue;
        }
        if (after && std::isdigit(static_cast<unsigned char>(key[0]))) {
          exact[key] = "Not tested";
          measured.erase(key);
        }
      }
      exact[std::string(1, c.failed_step[0]) == "1"   ? "1 Control supply"
            : std::string(1, c.failed_step[0]) == "2" ? "2 22 V supply"
                                                       : "5 LED drive"] = "Not Tested";
    } else {
      if (real_tool) {
        auto flash = mcu.flash().snapshot();
        ASSERT_GE(flash.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "the image is in the chip's flash";
      } else {
        EXPECT_EQ(programmed, (std::vector<std::string>{mcu.port() + " " + image_file.string()}));
      }
      ASSERT_TRUE(jig.onboard_uid().has_value());
      EXPECT_EQ(*jig.onboard_uid(), line.reader(1)->get_uid_str());
      EXPECT_EQ(line.reader(0)->get_fitting_length(), std::optional<int>(10));
    }
    expect_row(row, rows[0], exact, measured);
    EXPECT_FALSE(bench.supply_output_settled(false));
  }
}

// TB4400AA has no chassis and no supply: one pass per start. A good controller
// passes with the operator's yes; a dead one (silent on the line) fails discovery.
TEST(JigEndToEnd, TB4400aaGoodAndDeadController) {
  for (int fixtures : {1, 0}) {
    SCOPED_TRACE(fixtures);
    SimLine line(sim::default_line_config(fixtures));
    TB4400aaTestJig jig(shipped_section("tb4400aa"), line.network);
    jig.receive_callback_function([](const std::string&, const std::string&) { return true; });
    RecordingTable table;
    jig.set_test_case_table(&table);
    ASSERT_TRUE(jig.test_setup());
    fs::path dir = fs::temp_directory_path() / ("ombrix_jig_e2e_tb4400_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    jig.csv_file = dir / ("tb4400aa_" + std::to_string(fixtures) + ".csv");
    fs::remove(jig.csv_file);
    jig.run_tests();
    auto rows = read_csv(jig.csv_file);
    ASSERT_EQ(rows.size(), 2u);
    auto row = csv_row(rows, 1);
    std::map<std::string, std::string> exact{{"DUT Number", "1"}, {"Test Result", "Passed"}, {"Fail Reason", ""}};
    if (fixtures == 0) {
      // Discovery fails; the next RDM step has no fixture to talk to, which
      // ends the run there with the row written.
      exact = {{"DUT Number", "1"}, {"Test Result", "Failed"}, {"Fail Reason", "1.1 discover_dut failed"},
               {"1.1 discover_dut", "Failed"}, {"1.2 unlock", "Not Tested"}, {"1 Controller", "Not Tested"}};
      for (const auto& key : rows[0])
        if (std::isdigit(static_cast<unsigned char>(key[0])) && !exact.count(key)) exact[key] = "Not tested";
    }
    expect_row(row, rows[0], exact, {});
  }
}

namespace {

// TB2200 with a step of the test's own, to act in the middle of a run.
class ActingTB2200 : public TB2200TestJig {
 public:
  using TB2200TestJig::TB2200TestJig;
  void add(const std::string& name, std::function<void()> act) {
    methods_[name] = [act](const std::optional<Json>&) {
      act();
      return Json(true);
    };
  }
};

}  // namespace

// On the real drivers and simulators, a run that meets a fault stops safely:
// a supply that does not take its set-point (offset read-back, rejected
// command), the chassis lost mid-run, and Stop pressed mid-run each end the
// run with the DUT failed for that reason, the row written, the supply off and,
// where the chassis still answers, every relay open. A supply that is not
// found fails the setup.
TEST(JigEndToEnd, TB2200FaultsStopSafely) {
  SimLine line(sim::default_line_config(1));
  struct Case {
    const char* name;
    std::vector<std::string> supply_args;
    const char* action;  // "chassis" or "stop": done by the step inserted after 1.2
    std::string reason;  // the start of the fail reason
  } cases[] = {
      {"offset", {"--psu-setpoint-offset", "0.5"}, "", "Power supply fault: channel_3v3 3.3V 0.5A on channel 3 not confirmed"},
      {"reject", {"--psu-reject", "VSET3"}, "", "Power supply fault: channel_3v3 3.3V 0.5A on channel 3 not confirmed"},
      {"chassis", {}, "chassis", "DAQ failure: cDAQ1 was removed"},
      {"stop", {}, "stop", "Stop button pressed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstrumentBench bench(std::string("tb2200_fault_") + c.name, "tb2200_board.json", {"good"}, c.supply_args);
    Json cfg = LoadPCBSpecificConfig(with_port(shipped_section("tb2200"), bench.supply_port()))
                   .load_board_specific_config_values("TB2200_RGBW");
    auto& steps = cfg["test_names"][0]["Control supply"]["test_steps"];
    steps.insert(steps.begin() + 2, Json::object({{"act", nullptr}}));
    ActingTB2200 jig(cfg, line.network);
    jig.add("act", [&] {
      if (std::string(c.action) == "chassis") {
        Json model = read_json(bench.dir() / "board.json");
        model["faults"] = {{"chassis_lost", true}, {"message", "cDAQ1 was removed"}};
        IOUtils::write_file_atomically(bench.dir() / "board.json", model.dump(2));
      } else if (std::string(c.action) == "stop") {
        jig.stop_test = true;
      }
    });
    RecordingTable table;
    ASSERT_TRUE(jig.test_setup());
    fs::path csv = bench.dir() / "tb2200.csv";
    jig.set_test_case_table(&table);
    jig.csv_file = csv;
    bench.set_handle(true);
    table.on_reset = [&] { jig.stop_test = true; };
    jig.run_tests({}, [&] { bench.set_handle(false); });
    EXPECT_TRUE(jig.stop_test.load());

    auto rows = read_csv(csv);
    ASSERT_EQ(rows.size(), 2u);
    auto row = csv_row(rows, 1);
    EXPECT_EQ(row["Test Result"], "Failed");
    EXPECT_EQ(row["Fail Reason"].rfind(c.reason, 0), 0u) << row["Fail Reason"];
    EXPECT_EQ(row["3.3 measure_48v_current"], "Not tested");
    if (c.supply_args.size()) {
      EXPECT_EQ(row["1.2 set_power_3v3"], "Failed");  // the step the fault broke off
      EXPECT_EQ(row["1 Control supply"], "Not Tested");
    }
    EXPECT_FALSE(bench.supply_output_settled(false));
    if (std::string(c.action) != "chassis") {
      for (int relay : {1, 2, 3}) EXPECT_FALSE(bench.line_on(relay)) << relay;
    }
  }

  // Another instrument on the supply's port: setup fails, no run starts.
  InstrumentBench other("tb2200_other", "tb2200_board.json", {"good"}, {"--psu-idn", "ACME,DMM-100,0001,1.0"});
  TB2200TestJig jig(with_port(shipped_section("tb2200"), other.supply_port()), line.network);
  EXPECT_FALSE(jig.test_setup());
}
