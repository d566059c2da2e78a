// The jigs' RDM/DMX steps through the real device model and Enttec interface
// against the simulated widget and fixtures on a pseudo-terminal; every
// write checked by reading the fixture back over RDM.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "jig_fakes.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "testjig/board_jigs.hpp"

using namespace ombrix;
using namespace ombrix::testjig;
using namespace ombrix::testjig::test;
namespace fs = std::filesystem;

namespace {

// The simulated line and a Network on it, as a panel would hand it to a jig.
class SimLineBench {
 public:
  explicit SimLineBench(sim::LineConfig config) : widget_(std::move(config)) {
    iface_ = std::make_shared<EnttecUSBProMk2>(widget_.port(), "SIM");
    run_until_complete(iface_->activate());
    network = std::make_shared<Network>(iface_);
  }
  ~SimLineBench() {
    run_until_complete(iface_->deactivate());
    widget_.stop();
  }
  // A device of its own for reading the fixture back.
  std::unique_ptr<Device> reader(std::size_t i) {
    auto u = widget_.server().line().fixtures()[i]->uid();
    return std::make_unique<Device>(Bytes(u.begin(), u.end()), iface_.get());
  }
  std::string uid_str(std::size_t i) { return reader(i)->get_uid_str(); }

  std::shared_ptr<Network> network;

 private:
  sim::ThreadedPtyServer widget_;
  std::shared_ptr<EnttecUSBProMk2> iface_;
};


fs::path rdm_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("ombrix_jig_rdm_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

// TB4400AA on a one-fixture line: every RDM step of the framework writes the
// fixture (read back here) and the operator's answer decides the last test.
TEST(TB4400AA, RunOnSimulatedLine) {
  SimLineBench line(sim::default_line_config(1));
  Json cfg{{"test_names",
            Json::array({test_of("Discover", Json::array({step("discover_dut"), step("unlock")})),
                         test_of("Settings",
                                 Json::array({step("set_fitting_length", 10), step("get_fitting_length", 10),
                                              step("set_panel_type", "RGBW"), step("get_panel_type", "RGBW"),
                                              step("set_scaling", Json{{"red", 90}, {"green", 80}, {"blue", 70}, {"white", 60}, {"amber", 50}}),
                                              step("get_scaling", Json{{"red", 90}, {"green", 80}, {"blue", 70}, {"white", 60}, {"amber", 50}}),
                                              step("set_power_limit", 80), step("get_power_limit", 80),
                                              step("set_non_volatile_setting", "TB4400AA rev 3"),
                                              step("get_non_volatile_setting", "TB4400AA rev 3"),
                                              step("set_pot", Json{{"1", 40}, {"2", 200}}),
                                              step("read_pot", Json{{"1", 40}, {"2", 200}}),
                                              step("rdm_data_relay", true)})),
                         test_of("Readings",
                                 Json::array({step("read_ntc", Json{{"minimum", -100}, {"maximum", 20000}}),
                                              step("check_voltage_via_rdm", Json{{"minimum", 5}, {"maximum", 25}}),
                                              step("check_current_via_rdm", Json{{"minimum", 0.1}, {"maximum", 0.3}}),
                                              step("set_specific_leds", Json{{"dmx", 255}, {"leds", {1, 3}}}),
                                              step("dmx_pattern", Json::array({10, 20, 30})),
                                              step("user_input_test", "Is the LED voltage 24 V?")}))})}};
  TB4400aaTestJig jig(cfg, line.network);
  std::vector<std::pair<std::string, std::string>> asked;
  jig.receive_callback_function([&](const std::string& q, const std::string& caption) {
    asked.emplace_back(q, caption);
    return true;
  });
  RecordingTable table;
  jig.set_test_case_table(&table);
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = rdm_dir("tb4400") / "tb4400aa.csv";
  jig.run_tests();

  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 2u);
  auto r = csv_row(rows, 1);
  EXPECT_EQ(r["Fail Reason"], "");
  EXPECT_EQ(r["Test Result"], "Passed");
  for (const auto& key : rows[0]) {
    if (key.find(' ') != std::string::npos && std::isdigit(static_cast<unsigned char>(key[0])))
      EXPECT_EQ(r[key], "Passed") << key;
  }
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"Is the LED voltage 24 V?", "Measure Voltage"}}));

  auto dev = line.reader(0);
  EXPECT_EQ(dev->get_fitting_length(), std::optional<int>(10));
  EXPECT_EQ(dev->get_panel_type(), std::optional<int>(static_cast<int>(PanelType::RGBW)));
  EXPECT_EQ(dev->get_power_limit(), std::optional<int>(80));
  EXPECT_EQ(dev->get_channel_scale(), std::optional<Bytes>(Bytes{90, 80, 70, 60, 50}));
  EXPECT_EQ(dev->get_model_description(), "TB4400AA rev 3");
  EXPECT_EQ(dev->get_pot_value(2), std::optional<int>(200));
  EXPECT_EQ(dev->get_comms_through_data_relay(), 1);
  for (int col = 3; col <= 3; ++col) EXPECT_EQ(table.cell(2, col), "Passed");
}

// "discover_dut" fails with two fixtures on the line and with none; the operator's No fails the question.
TEST(TB4400AA, DiscoverNeedsExactlyOneFixture) {
  {
    SimLineBench line(sim::default_line_config(2));
    TB4400aaTestJig jig(Json::object(), line.network);
    log::ScopedCapture cap;
    EXPECT_EQ(jig.run_test_step("discover_dut", nullptr), Json(false));
    EXPECT_TRUE(cap.contains("More than one fixture connected"));
    jig.receive_callback_function([](const std::string&, const std::string&) { return false; });
    EXPECT_EQ(jig.run_test_step("user_input_test", "Lit?"), Json(false));
  }
  {
    // No fixture: the "discovery" step fails and the run goes on with the DUT failed.
    SimLineBench line(sim::default_line_config(0));
    Json cfg{{"test_names", Json::array({test_of("Find", Json::array({step("discovery"), step("comment", "after")}))})}};
    TB4400aaTestJig jig(cfg, line.network);
    log::ScopedCapture cap;
    jig.csv_file = rdm_dir("none") / "tb4400aa.csv";
    jig.run_tests();
    EXPECT_TRUE(cap.contains("No fixture connected"));
    EXPECT_TRUE(cap.contains("after"));
    auto rows = read_csv(jig.csv_file);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(csv_row(rows, 1)["Fail Reason"], "1.1 discovery failed");
    EXPECT_EQ(csv_row(rows, 1)["1.2 comment"], "Not Tested");
  }
}

// TB3300 with the DUT's card nearest the widget and the jig's card behind its
// relay: at first only one answers; relay off, still one (the DUT's); relay on,
// two: the other is the onboard card, and the next call returns at once.
TEST(TB3300, IdentifiesOnboardCard) {
  auto cfg_line = sim::line_config_from_json(nlohmann::json{{"count", 2}, {"comms_relay_gates", true}});
  ASSERT_TRUE(cfg_line.comms_relay_gates);
  SimLineBench line(cfg_line);
  Bench b;
  Json cfg = Json::parse(R"({"power_supply": {"enabled": false, "channel_3v3": {"channel": 3}, "channel_48v": {"channel": 1}}})");
  TB3300TestJig jig(cfg, line.network, fake_instruments(b));
  log::ScopedCapture cap;
  ASSERT_TRUE(jig.identify_onboard_control_card());
  EXPECT_TRUE(cap.contains("dut_fixture_uid: " + line.uid_str(0)));
  ASSERT_TRUE(jig.onboard_uid().has_value());
  EXPECT_EQ(*jig.onboard_uid(), line.uid_str(1));
  cap.sink().clear();
  EXPECT_TRUE(jig.identify_onboard_control_card());
  EXPECT_TRUE(cap.contains("Onboard control card already detected as " + line.uid_str(1)));

  EXPECT_EQ(jig.run_test_step("discover_dut", nullptr), Json(true));
  ASSERT_TRUE(jig.dut_card());
  EXPECT_EQ(jig.dut_card()->get_uid_str(), line.uid_str(0));
  EXPECT_EQ(jig.onboard_card()->get_uid_str(), line.uid_str(1));
  EXPECT_EQ(jig.run_test_step("discover_onboard_fixture", true), Json(true));
  EXPECT_EQ(jig.run_test_step("discover_dut_fixture", true), Json(true));
  // The DUT's relay opened: the onboard card no longer answers, as the flag false expects.
  EXPECT_EQ(jig.run_test_step("rdm_data_relay", false), Json(true));
  EXPECT_EQ(jig.run_test_step("discover_onboard_fixture", false), Json(true));
  EXPECT_EQ(jig.run_test_step("discover_onboard_fixture", true), Json(false));
}

// Programming needs both panel selectors; then the image goes over the chosen port
// with the application's UART settings.
TEST(TB3300, InstallFirmware) {
  Bench b;
  TB3300TestJig jig(Json::object(), nullptr, fake_instruments(b));
  log::ScopedCapture cap;
  EXPECT_EQ(jig.run_test_step("install_firmware", nullptr), Json(false));
  EXPECT_TRUE(cap.contains("Any of these not enabled in config. ['binary_file_selector', 'com_port_selector']. "
                           "Enable them and restart OmbrixTool"));
  EXPECT_TRUE(b.event_texts("program").empty());
  jig.set_programming_enabled(true);
  jig.set_programming_com_port("/dev/ttyUSB3");
  jig.set_image_file("/tmp/tb3300.hex");
  EXPECT_EQ(jig.run_test_step("install_firmware", nullptr), Json(true));
  EXPECT_EQ(b.event_texts("program"), (std::vector<std::string>{"program /dev/ttyUSB3 115200 /tmp/tb3300.hex"}));
}

// TB2200: with the flag off the card is not touched (no line at all here); with it
// on, the only fixture becomes the onboard card, set to length 10 and RGBW.
TEST(TB2200, ConfigureOnboardControlCard) {
  {
    TB2200TestJig jig(Json{{"configure_onboard_control_card", false}}, nullptr);
    log::ScopedCapture cap;
    EXPECT_EQ(jig.run_test_step("configure_onboard_control_card", nullptr), Json(true));
    EXPECT_TRUE(cap.contains("configure_onboard_control_card disable in config"));
  }
  SimLineBench line(sim::default_line_config(1));
  TB2200TestJig jig(Json{{"configure_onboard_control_card", true}}, line.network);
  EXPECT_EQ(jig.run_test_step("configure_onboard_control_card", nullptr), Json(true));
  ASSERT_TRUE(jig.onboard_control_card());
  auto dev = line.reader(0);
  EXPECT_EQ(dev->get_fitting_length(), std::optional<int>(10));
  EXPECT_EQ(dev->get_panel_type(), std::optional<int>(static_cast<int>(PanelType::RGBW)));
}

namespace {
class ProbeTB2200 : public TB2200TestJig {
 public:
  using TB2200TestJig::TB2200TestJig;
  void add(const std::string& name, StepFn fn) { methods_[name] = std::move(fn); }
};
}  // namespace

// TB2200 ends a run at its first failing step: the rest of the test and the
// later tests do not run, "test_completion" runs once, and the opened handle
// switches the supply off.
TEST(TB2200, FirstFailureEndsTheRun) {
  VirtualClock clock;
  ScopedClock scope(clock);
  Bench b;
  Json cfg = Json::parse(R"({
    "ni": {"ni9403": {"di_jig_open_close_relay": 0, "do_48v_relay": 1, "do_3v3_relay": 2, "do_jig_enable": 3}},
    "power_supply": {"enabled": true, "channel_3v3": {"channel": 3}, "channel_48v": {"channel": 1}}
  })");
  cfg["test_names"] = Json::array({test_of("One", Json::array({step("set_48v_relay", 1), step("fails"), step("count")})),
                                   test_of("Two", Json::array({step("count")}))});
  cfg["test_completion"] = Json::array({step("comment", "completion ran"), step("set_48v_relay", 0)});
  ProbeTB2200 jig(cfg, nullptr, fake_instruments(b));
  int count = 0;
  jig.add("fails", [](const std::optional<Json>&) { return Json(false); });
  jig.add("count", [&](const std::optional<Json>&) { return Json(++count > 0); });
  ASSERT_TRUE(jig.test_setup());
  jig.csv_file = rdm_dir("tb2200_restart") / "tb2200.csv";
  RecordingTable table;
  jig.set_test_case_table(&table);
  b.on_handle_read = [&] {
    if (b.handle_reads > 0 && b.event_texts("pin 1=0").size() == 1 && b.handle_default) b.handle_default = false;
  };
  table.on_reset = [&] { jig.stop_test = true; };
  log::ScopedCapture cap;
  jig.run_tests();
  EXPECT_EQ(count, 0);
  int completions = 0;
  for (const auto& m : cap.messages()) completions += m == "completion ran";
  EXPECT_EQ(completions, 1);
  auto rows = read_csv(jig.csv_file);
  ASSERT_EQ(rows.size(), 2u);
  auto r = csv_row(rows, 1);
  EXPECT_EQ(r["Fail Reason"], "1.2 fails failed");
  EXPECT_EQ(r["1.3 count"], "Not tested");
  EXPECT_EQ(r["2 Two"], "Not tested");
  EXPECT_FALSE(b.event_texts("supply close").empty());
  EXPECT_FALSE(b.supply_output);
}
