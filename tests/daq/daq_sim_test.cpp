// The simulated chassis as the jigs use it, through the modules: its inputs
// follow the supply's state file, the relays and command lines it drives
// itself and each DUT's condition; the model is re-read when rewritten, and
// its faults fail the calls as a lost chassis does.
//
// The generic board (tests/data/testjig/generic_board.json): line 0 the jig
// handle, line 1 the relay of the high-voltage line (supply channel 1),
// line 2 the relay of the 3.3 V line (supply channel 2), line 4 the DUTs'
// power, lines 5 to 8 a 4-bit power command latched when line 4 turns on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "OmbrixLib/ni_daq_driver.hpp"
#include "OmbrixLib/ni_daq_sim.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write_atomically(const fs::path& p, const std::string& text) {
  const fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  fs::rename(tmp, p);
}

json read_json(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

class SimBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(OMBRIX_BINARY_DIR) / "daq_sim_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    model_ = read_json(fs::path(OMBRIX_TEST_DATA) / "testjig" / "generic_board.json");
    save_model();
    supply(false, 0, {0, 0, 0, 0});
    driver_ = std::make_shared<SimDaqDriver>(dir_ / "board.json");
    daq_ = std::make_unique<NIDAQmx>(driver_);
    ASSERT_TRUE(daq_->configure_connected_modules());
  }

  void save_model() { write_atomically(dir_ / "board.json", model_.dump(2)); }

  // The supply's state file as the simulated supply writes it.
  void supply(bool output, int tracking, std::array<double, 4> vset, double iset = 1.0) {
    json ch = json::array();
    for (double v : vset) ch.push_back({{"vset", v}, {"iset", iset}});
    write_atomically(dir_ / "psu.json", json{{"output", output}, {"tracking", tracking}, {"channels", ch}}.dump());
  }

  void dut(int n, const std::string& condition) {
    model_["duts"][static_cast<size_t>(n - 1)] = condition;
    save_model();
  }

  fs::path dir_;
  json model_;
  std::shared_ptr<SimDaqDriver> driver_;
  std::unique_ptr<NIDAQmx> daq_;
};

// Each reading as the relays, the supply and the DUT's condition make it.
TEST_F(SimBoard, ReadingsFollowTheSupplyTheRelaysAndTheDutCondition) {
  struct Case {
    const char* what;
    bool output;
    std::array<double, 4> vset;
    bool hv_relay, lv_relay;
    std::string condition;
    double v_lv, v_hv, i_lv, i_hv;  // voltage ai0, ai1; current ai0, ai1
  };
  const std::vector<Case> cases{
      {"everything off", false, {24, 3.3, 0, 0}, false, false, "good", 0, 0, 0, 0},
      {"supply on, relays open", true, {24, 3.3, 0, 0}, false, false, "good", 0, 0, 0, 0},
      {"supply off, relays closed", false, {24, 3.3, 0, 0}, true, true, "good", 0, 0, 0, 0},
      {"good board powered", true, {24, 3.3, 0, 0}, true, true, "good", 3.3, 24, 0.045, 0.25},
      {"only the 3.3 V relay", true, {24, 3.3, 0, 0}, false, true, "good", 3.3, 0, 0.045, 0},
      {"high voltage too low to start", true, {12, 3.3, 0, 0}, true, true, "good", 3.3, 12, 0.045, 0},
      {"open LED string", true, {24, 3.3, 0, 0}, true, true, "open_led_string", 3.3, 24, 0.045, 0.02},
      {"shorted driver", true, {24, 3.3, 0, 0}, true, true, "shorted_driver", 3.3, 24, 0.3, 1.5},
      {"dead controller", true, {24, 3.3, 0, 0}, true, true, "dead_controller", 0, 24, 0.002, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    supply(c.output, 0, c.vset);
    dut(1, c.condition);
    ASSERT_TRUE(daq_->set_gpio_pin(1, c.hv_relay));
    ASSERT_TRUE(daq_->set_gpio_pin(2, c.lv_relay));
    EXPECT_DOUBLE_EQ(daq_->read_voltage(0), c.v_lv);
    EXPECT_DOUBLE_EQ(daq_->read_voltage(1), c.v_hv);
    EXPECT_DOUBLE_EQ(daq_->read_current(0), c.i_lv);
    EXPECT_DOUBLE_EQ(daq_->read_current(1), c.i_hv);
    EXPECT_NEAR(daq_->current_module()->read_current_with_finite_sampling(1), c.i_hv, 0.001);
  }
  EXPECT_EQ(driver_->open_tasks(), 0u);
}

// The DUTs take the command the PWM lines show when their power turns on
// (first line most significant) and keep it until the next power-on.
TEST_F(SimBoard, TheDutsTakeThePowerCommandAtPowerOn) {
  supply(true, 0, {20, 3.3, 0, 0});
  Gpio& gpio = *daq_->digital_module();
  auto currents = [&] {
    auto v = daq_->read_current_in_parallel(8);
    EXPECT_EQ(v.size(), 4u);
    return std::make_pair(v.at(2), v.at(3));
  };

  ASSERT_TRUE(gpio.set_gpio_range_of_pins(5, 8, {false, false, true, true}));  // 3
  EXPECT_NEAR(currents().first, 0.0, 0.001) << "unpowered";
  ASSERT_TRUE(gpio.set_gpio_pin(4, true));
  EXPECT_EQ(driver_->latch("pwm"), 3);
  EXPECT_NEAR(currents().first, 0.15, 0.001);
  EXPECT_NEAR(currents().second, 0.15, 0.001);

  ASSERT_TRUE(gpio.set_gpio_range_of_pins(5, 8, {false, false, false, false}));
  EXPECT_NEAR(currents().first, 0.15, 0.001) << "the command is taken only at power-on";

  ASSERT_TRUE(gpio.set_gpio_range_of_pins(5, 8, {true, false, true, false}));  // 10
  ASSERT_TRUE(gpio.set_gpio_pin(4, true));
  EXPECT_EQ(driver_->latch("pwm"), 3) << "no new edge while the power stays on";
  ASSERT_TRUE(gpio.set_gpio_pin(4, false));
  EXPECT_NEAR(currents().first, 0.0, 0.001);
  ASSERT_TRUE(gpio.set_gpio_pin(4, true));
  EXPECT_EQ(driver_->latch("pwm"), 10);
  EXPECT_NEAR(currents().first, 0.5, 0.001);

  dut(2, "shorted_driver");
  EXPECT_NEAR(currents().second, 0.9, 0.001);
  dut(2, "open_led_string");
  EXPECT_NEAR(currents().second, 0.0, 0.001);
  EXPECT_NEAR(currents().first, 0.5, 0.001) << "the other DUT is unchanged";

  supply(false, 0, {20, 3.3, 0, 0});
  EXPECT_NEAR(currents().first, 0.0, 0.001) << "supply off";

  // What the chassis drives is also in the output state file.
  const json out = read_json(dir_ / "daq_outputs.json");
  EXPECT_EQ(out["lines"]["cDAQ1Mod3/port0/line4"], true);
  EXPECT_EQ(out["lines"]["cDAQ1Mod3/port0/line5"], true);
  EXPECT_EQ(out["lines"]["cDAQ1Mod3/port0/line6"], false);
  EXPECT_EQ(out["latches"]["pwm"], 10);
}

// In series or parallel tracking channel 2 follows channel 1.
TEST_F(SimBoard, TrackingMakesChannelTwoFollowChannelOne) {
  ASSERT_TRUE(daq_->set_gpio_pin(2, true));
  for (int tracking : {0, 1, 2}) {
    SCOPED_TRACE(tracking);
    supply(true, tracking, {3.1, 5.0, 0, 0});
    EXPECT_DOUBLE_EQ(daq_->read_voltage(0), tracking == 0 ? 5.0 : 3.1);
  }
  fs::remove(dir_ / "psu.json");
  EXPECT_DOUBLE_EQ(daq_->read_voltage(0), 0.0) << "no supply running";
}

// The noise is small and cancels out in the means the modules take.
TEST_F(SimBoard, NoiseStaysWithinAThousandthOfTheModelValue) {
  supply(true, 0, {24, 3.3, 0, 0});
  ASSERT_TRUE(daq_->set_gpio_pin(2, true));
  auto& driver = *driver_;
  const DaqTask t = driver.create_task();
  driver.add_ai_voltage_channel(t, "cDAQ1Mod1/ai0");
  const auto samples = driver.read_analog(t, 8).at(0);
  driver.clear_task(t);
  bool varies = false;
  for (double s : samples) {
    EXPECT_NEAR(s, 3.3, 0.001);
    varies |= s != samples.front();
  }
  EXPECT_TRUE(varies);
  EXPECT_DOUBLE_EQ(daq_->read_voltage(0), 3.3);
}

// A test rewrites the model in the middle of a run: the handle is released,
// a DUT breaks, and the chassis is lost.
TEST_F(SimBoard, TheModelIsReadAgainWhenRewrittenMidRun) {
  EXPECT_TRUE(daq_->read_gpio(0));
  model_["jig_handle"]["pressed"] = false;
  save_model();
  EXPECT_FALSE(daq_->read_gpio(0));

  supply(true, 0, {24, 3.3, 0, 0});
  ASSERT_TRUE(daq_->set_gpio_pin(2, true));
  EXPECT_DOUBLE_EQ(daq_->read_voltage(0), 3.3);
  dut(1, "dead_controller");
  EXPECT_DOUBLE_EQ(daq_->read_voltage(0), 0.0);
  EXPECT_TRUE(driver_->output("cDAQ1Mod3/port0/line2")) << "outputs survive a new model";

  model_["faults"] = {{"chassis_lost", true}};
  save_model();
  EXPECT_THROW(daq_->read_gpio(0), DaqError);
  EXPECT_THROW(daq_->set_gpio_pin(2, false), DaqError);
  EXPECT_THROW(daq_->read_current(0), DaqError);
  EXPECT_FALSE(daq_->configure_connected_modules());
  EXPECT_EQ(driver_->open_tasks(), 0u) << "tasks are cleared even with the chassis gone";

  model_.erase("faults");
  save_model();
  EXPECT_TRUE(daq_->configure_connected_modules());
  EXPECT_FALSE(daq_->read_gpio(0));
}

TEST_F(SimBoard, AFaultAfterSomeCallsFailsEveryLaterCallWithItsMessage) {
  // One read of a line is four driver calls: create, add, read, clear.
  model_["faults"] = {{"fail_after_calls", 8}, {"message", "USB chassis unplugged"}};
  save_model();
  EXPECT_TRUE(daq_->read_gpio(0));
  EXPECT_TRUE(daq_->read_gpio(0));
  try {
    daq_->read_gpio(0);
    ADD_FAILURE() << "the ninth call went through";
  } catch (const DaqError& e) {
    EXPECT_STREQ(e.what(), "USB chassis unplugged");
  }
  EXPECT_THROW(daq_->set_gpio_pin(3, true), DaqError);
}

// The chassis the model lists decides which modules are found; the
// simulated driver refuses what NI's refuses.
TEST_F(SimBoard, TheModelsDevicesAreWhatIsFoundAndWrongUseIsRefused) {
  model_["devices"] = json::array({{{"name", "cDAQ2Mod4"}, {"product_type", "NI 9221"}, {"ai", 8}},
                                   {{"name", "cDAQ2Mod1"}, {"product_type", "NI 9403"}, {"lines", 32}}});
  model_["inputs"] = json::object({{"cDAQ2Mod4/ai7", 1.25}});
  model_["latches"] = json::object();
  model_["jig_handle"] = {{"line", "cDAQ2Mod1/port0/line9"}, {"pressed", true}};
  save_model();
  EXPECT_FALSE(daq_->configure_connected_modules());
  ASSERT_NE(daq_->voltage_module(), nullptr);
  EXPECT_EQ(daq_->voltage_module()->device(), "cDAQ2Mod4");
  EXPECT_DOUBLE_EQ(daq_->read_voltage(7), 1.25);
  EXPECT_TRUE(daq_->read_gpio(9));
  EXPECT_FALSE(daq_->read_gpio(8));

  auto& d = *driver_;
  const DaqTask t = d.create_task();
  EXPECT_THROW(d.add_ai_current_channel(t, "cDAQ2Mod4/ai0"), DaqError) << "a voltage module";
  EXPECT_THROW(d.add_ai_voltage_channel(t, "cDAQ2Mod4/ai8"), DaqError) << "no such input";
  d.add_ai_voltage_channel(t, "cDAQ2Mod4/ai0:1");
  d.set_timing(t, 1000, DaqSampleMode::finite, 4);
  EXPECT_THROW(d.read_analog(t, 5), DaqError) << "beyond the acquisition";
  EXPECT_EQ(d.read_analog(t, DaqDriver::kAllSamples).at(1).size(), 4u);
  EXPECT_THROW(d.add_do_channel(t, "cDAQ2Mod1/port0/line0", DaqLineGrouping::per_line), DaqError);
  d.clear_task(t);
  EXPECT_THROW(d.clear_task(t), DaqError) << "cleared twice";
}

// A broken model fails every call with the file and the member named.
TEST_F(SimBoard, AMalformedModelNamesTheMember) {
  struct Case {
    const char* what;
    std::function<void(json&)> spoil;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"unknown condition", [](json& m) { m["duts"][0] = "burnt"; }, "\"duts\": unknown condition \"burnt\""},
      {"unknown line", [](json& m) { m["jig_handle"]["line"] = "cDAQ1Mod3/port0/line40"; },
       "no device has the digital line cDAQ1Mod3/port0/line40"},
      {"unknown expression", [](json& m) { m["inputs"]["cDAQ1Mod1/ai3"] = {{"supply_voltage", 1}}; },
       "\"inputs/cDAQ1Mod1/ai3\": unknown expression \"supply_voltage\""},
      {"unknown latch", [](json& m) { m["inputs"]["cDAQ1Mod1/ai3"] = {{"latch", "pmw"}}; }, "no latch named \"pmw\""},
      {"supply channel 5", [](json& m) { m["inputs"]["cDAQ1Mod1/ai3"] = {{"supply", 5}}; }, "supply channel 1 to 4"},
      {"unknown member", [](json& m) { m["dut"] = json::array(); }, "\"dut\": unknown member"},
      {"not JSON", nullptr, "board.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json m = model_;
    if (c.spoil) {
      c.spoil(m);
      write_atomically(dir_ / "board.json", m.dump());
    } else {
      write_atomically(dir_ / "board.json", "{\"inputs\": ");
    }
    try {
      driver_->driver_version();
      ADD_FAILURE() << "the model was taken";
    } catch (const DaqError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("board.json"), std::string::npos) << e.what();
    }
  }
  save_model();
  EXPECT_EQ(driver_->driver_version(), "23.5.0");
}

}  // namespace
}  // namespace ombrix
