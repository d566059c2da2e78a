// The chassis modules over a recording driver: which modules are found, the
// exact channel strings, timings and reads of every operation, their results
// and log lines, refused channel numbers, and tasks cleared on every way out.

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <memory>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/ni_daq_driver.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"
#include "recording_daq_driver.hpp"

namespace ombrix {
namespace {

using test::RecordingDaqDriver;

std::vector<std::string> without_system_calls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c != "driver_version()" && c != "devices()") out.push_back(c);
  }
  return out;
}

// Fixture for the operation tests: an NIDAQmx over a recording driver that lists the standard
// chassis. driver must stay declared before daq, because members are initialised in declaration
// order and daq is built from the driver already made.
struct Chassis {
  std::shared_ptr<RecordingDaqDriver> driver = std::make_shared<RecordingDaqDriver>();
  NIDAQmx daq{driver};
  Chassis() {
    // The listing has to be in place before configure_connected_modules reads it.
    driver->device_list = RecordingDaqDriver::chassis();
    EXPECT_TRUE(daq.configure_connected_modules());
    // Drops the calls made while finding the modules, so a test's call list starts with the first
    // call of its own operation.
    driver->calls.clear();
  }
};

// Finding: the product types pick the modules, the last of a type wins, a
// missing type is warned about and fails the whole, and the list is logged.
TEST(DaqModuleFinding, ModulesAreFoundByProductTypeAndTheLastOfATypeWins) {
  // what labels the trace, devices is the listing the driver reports, all_found is the expected
  // return, and warnings are the exact warn-level messages in the order they are logged.
  struct Case {
    const char* what;
    std::vector<DaqDevice> devices;
    bool all_found;
    std::string voltage, current, digital;  // device names, "" when absent
    std::vector<std::string> warnings;
  };
  auto chassis = RecordingDaqDriver::chassis();
  // Copies the chassis and removes every device of one product type, so only that module goes
  // missing.
  auto without = [&](const std::string& type) {
    auto d = chassis;
    std::erase_if(d, [&](const DaqDevice& x) { return x.product_type == type; });
    return d;
  };
  // Adds a second NI 9227 after the chassis's own, and an NI 9474, which matches none of the three
  // modules. The expected current module is therefore cDAQ1Mod5, and the NI 9474 changes nothing.
  auto doubled = chassis;
  doubled.push_back({"cDAQ1Mod5", "NI 9227", RecordingDaqDriver::inputs("cDAQ1Mod5", 4), {}});
  doubled.push_back({"cDAQ1Mod6", "NI 9474", {}, {}});
  const std::vector<Case> cases{
      {"all three", chassis, true, "cDAQ1Mod1", "cDAQ1Mod2", "cDAQ1Mod3", {}},
      {"no voltage module", without("NI 9221"), false, "", "cDAQ1Mod2", "cDAQ1Mod3",
       {"No voltage module connected to read voltage."}},
      {"no current module", without("NI 9227"), false, "cDAQ1Mod1", "", "cDAQ1Mod3",
       {"No current module connected to read current."}},
      {"no digital module", without("NI 9403"), false, "cDAQ1Mod1", "cDAQ1Mod2", "", {"No GPIO module connected"}},
      {"two current modules and another device", doubled, true, "cDAQ1Mod1", "cDAQ1Mod5", "cDAQ1Mod3", {}},
      {"empty system", {}, false, "", "", "",
       {"No voltage module connected to read voltage.", "No current module connected to read current.",
        "No GPIO module connected"}},
  };
  // Each case builds its own driver and NIDAQmx, so modules found in one case cannot carry over
  // into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto driver = std::make_shared<RecordingDaqDriver>();
    driver->device_list = c.devices;
    NIDAQmx daq(driver);
    // The capture starts before the modules are found, so the warnings and the version line logged
    // while finding them are recorded.
    log::ScopedCapture cap;
    EXPECT_EQ(daq.configure_connected_modules(), c.all_found);
    // An absent module compares as the empty device name.
    EXPECT_EQ(daq.voltage_module() ? daq.voltage_module()->device() : "", c.voltage);
    EXPECT_EQ(daq.current_module() ? daq.current_module()->device() : "", c.current);
    EXPECT_EQ(daq.digital_module() ? daq.digital_module()->device() : "", c.digital);
    std::vector<std::string> warnings;
    // Only warn-level records are kept, in the order they were logged. The comparison is exact, so
    // an extra warning or a changed order fails the case; in the empty system the order is
    // voltage, current, GPIO.
    for (const auto& r : cap.sink().records()) {
      if (r.level == spdlog::level::warn) warnings.push_back(r.message);
    }
    EXPECT_EQ(warnings, c.warnings);
    // The version line is expected in every case, including the empty system, so it is logged
    // whether or not any module is found.
    EXPECT_TRUE(cap.contains("NI-DAQmx driver version: 23.5.0"));
  }
}

TEST(DaqModuleFinding, TheDeviceListIsLoggedAsJsonWithTheChassisSlot) {
  auto driver = std::make_shared<RecordingDaqDriver>();
  driver->device_list = RecordingDaqDriver::chassis();
  NIDAQmx daq(driver);
  log::ScopedCapture cap;
  ASSERT_TRUE(daq.configure_connected_modules());
  std::string listed;
  // The debug record that names cDAQ1Mod2 is taken as the device list; if several match, the last
  // one wins.
  for (const auto& r : cap.sink().records()) {
    if (r.level == spdlog::level::debug && r.message.find("cDAQ1Mod2") != std::string::npos) listed = r.message;
  }
  // parse throws if the record is not JSON, which fails the test.
  const auto j = nlohmann::json::parse(listed);
  // Four entries: the chassis and the three modules, in the order chassis() lists them.
  ASSERT_EQ(j.size(), 4u);
  EXPECT_FALSE(j[0].contains("chassis_slot"));  // the chassis itself
  EXPECT_EQ(j[2]["name"], "cDAQ1Mod2");
  EXPECT_EQ(j[2]["product_type"], "NI 9227");
  EXPECT_EQ(j[2]["chassis_slot"], 2);
  EXPECT_EQ(j[2]["ai_physical_channels"].size(), 4u);
  // A line break followed by four spaces shows that the JSON was pretty-printed rather than
  // written on one line.
  EXPECT_NE(listed.find("\n    "), std::string::npos) << "indented";
  // The modules keep the driver's input names in order.
  EXPECT_EQ(daq.voltage_module()->channels().at(7), "cDAQ1Mod1/ai7");
}

// Without a driver, or a system that cannot be opened, finding fails with a
// message that tells the user to install NI-DAQmx.
TEST(DaqModuleFinding, ASystemThatCannotBeOpenedFailsWithTheInstallMessage) {
  // Both kinds of failure are raised at driver_version: the driver's not-found exception, or a
  // general error.
  for (bool not_found : {true, false}) {
    SCOPED_TRACE(not_found ? "driver not found" : "system error");
    auto driver = std::make_shared<RecordingDaqDriver>();
    driver->device_list = RecordingDaqDriver::chassis();
    driver->throw_at = "driver_version";
    driver->throw_not_found = not_found;
    NIDAQmx daq(driver);
    log::ScopedCapture cap;
    // Finding reports the failure through its return value rather than by throwing, and leaves
    // every module unset.
    EXPECT_FALSE(daq.configure_connected_modules());
    EXPECT_EQ(daq.voltage_module(), nullptr);
    if (not_found) {
      // A not-found error carries its own text ("no driver here") through to the log. A general
      // error is instead wrapped in the install message together with the failure's text.
      EXPECT_TRUE(cap.contains("no driver here"));
    } else {
      EXPECT_TRUE(cap.contains("No NI-DAQmx driver found on this PC (simulated failure in driver_version)"));
      EXPECT_TRUE(cap.contains("install NI-DAQmx from NI's download page"));
    }
  }
}

// Every operation: its calls to the driver, its result and its log line.
TEST(DaqModuleOperations, EachOperationMakesItsChannelTimingAndReadAndClearsTheTask) {
  // prime queues the values the driver will hand back. run calls the operation and formats its
  // result, so results of every type compare as text. calls is the exact recorded sequence, and
  // log is a substring that one captured message must contain.
  struct Case {
    const char* what;
    std::function<void(RecordingDaqDriver&)> prime;
    std::function<std::string(NIDAQmx&)> run;
    std::vector<std::string> calls;
    std::string result;
    std::string log;
  };
  const std::vector<Case> cases{
      {"read_voltage channel 3: 8 samples on demand, mean to 0.001",
       [](auto& d) { d.analog_reads.push_back({{3.3001, 3.3002, 3.3004, 3.3, 3.2999, 3.3, 3.3003, 3.3005}}); },
       [](NIDAQmx& n) { return fmt::format("{}", n.read_voltage(3)); },
       {"create_task()", "add_ai_voltage_channel(1, cDAQ1Mod1/ai3)", "read_analog(1, 8)", "clear_task(1)"},
       "3.3",
       "Average Voltage from 'cDAQ1Mod1/ai3' is '3.3' Volts"},
      {"read_current channel 1: 25 kS/s, 1000 samples, mean to 0.001",
       [](auto& d) {
         // 999 samples of 0.1234 and one of 0.1244 give a mean of 0.123401, which rounds to 0.123
         // at three places.
         std::vector<double> s(1000, 0.1234);
         s[0] = 0.1244;  // moves the mean by 1e-6
         d.analog_reads.push_back({s});
       },
       [](NIDAQmx& n) { return fmt::format("{}", n.read_current(1)); },
       {"create_task()", "add_ai_current_channel(1, cDAQ1Mod2/ai1)", "set_timing(1, 25000, finite, 1000)",
        "read_analog(1, 1000)", "clear_task(1)"},
       "0.123",
       "Average Current from 'cDAQ1Mod2/ai1' is '0.123' AMPS"},
      {"read_current_with_finite_sampling channel 2, default 8 samples: one read, the single sample",
       [](auto& d) { d.analog_reads.push_back({{0.25678}}); },
       [](NIDAQmx& n) { return fmt::format("{}", n.current_module()->read_current_with_finite_sampling(2)); },
       {"create_task()", "add_ai_current_channel(1, cDAQ1Mod2/ai2)", "set_timing(1, 25000, finite, 8)",
        "read_analog(1, 1)", "clear_task(1)"},
       "0.25678",
       "Current from 'cDAQ1Mod2/ai2' is '0.25678' AMPS"},
      {"read_current_in_parallel: one channel over ai0:3",
       [](auto& d) { d.analog_reads.push_back({{0.1}, {0.2}, {0.3}, {0.45}}); },
       [](NIDAQmx& n) {
         // The 8 reaches set_timing as the sample count, yet read_analog asks for one sample per
         // channel; the four channel values come back in channel order.
         auto v = n.read_current_in_parallel(8);
         return fmt::format("{} {} {} {}", v.at(0), v.at(1), v.at(2), v.at(3));
       },
       {"create_task()", "add_ai_current_channel(1, cDAQ1Mod2/ai0:3)", "set_timing(1, 25000, finite, 8)",
        "read_analog(1, 1)", "clear_task(1)"},
       "0.1 0.2 0.3 0.45",
       "Current from all channels: [0.1, 0.2, 0.3, 0.45]"},
      {"read_current_from_all_channels_parallel default 1000 samples",
       [](auto& d) { d.analog_reads.push_back({{0.1}, {0.2}, {0.3}, {0.4}}); },
       [](NIDAQmx& n) { return fmt::format("{}", n.current_module()->read_current_from_all_channels_parallel().size()); },
       {"create_task()", "add_ai_current_channel(1, cDAQ1Mod2/ai0:3)", "set_timing(1, 25000, finite, 1000)",
        "read_analog(1, 1)", "clear_task(1)"},
       "4",
       "Reading current from all 4 channels in parallel"},
      {"read_gpio pin 17: one line per channel, one read",
       [](auto& d) { d.digital_reads.push_back({true}); },
       [](NIDAQmx& n) { return fmt::format("{}", n.read_gpio(17)); },
       {"create_task()", "add_di_channel(1, cDAQ1Mod3/port0/line17, per_line)", "read_digital_lines(1)",
        "clear_task(1)"},
       "true",
       "Read data from GPIO pin 17 is True"},
      {"set_gpio_pin 31 on: written at once",
       [](auto&) {},
       [](NIDAQmx& n) { return fmt::format("{}", n.set_gpio_pin(31, true)); },
       {"create_task()", "add_do_channel(1, cDAQ1Mod3/port0/line31, per_line)",
        "write_digital_lines(1, 1, auto_start)", "clear_task(1)"},
       "true",
       "Setting GPIO pin 31 to True"},
      {"set_gpio_pin not written",
       [](auto& d) { d.samples_written = 0; },
       [](NIDAQmx& n) { return fmt::format("{}", n.set_gpio_pin(4, false)); },
       {"create_task()", "add_do_channel(1, cDAQ1Mod3/port0/line4, per_line)",
        "write_digital_lines(1, 0, auto_start)", "clear_task(1)"},
       "false",
       "Setting GPIO pin 4 to False failed"},
      {"set_gpio_range_of_pins 5 to 8: one channel for all lines, first value to line 5",
       [](auto&) {},
       [](NIDAQmx& n) {
         return fmt::format("{}", n.digital_module()->set_gpio_range_of_pins(5, 8, {false, false, true, true}));
       },
       {"create_task()", "add_do_channel(1, cDAQ1Mod3/port0/line5:8, all_lines)",
        "write_digital_lines(1, 0011, auto_start)", "clear_task(1)"},
       "true",
       "Setting GPIO pins 5 to 8 to: [False, False, True, True]"},
      {"set_gpio_range_of_pins not written",
       [](auto& d) { d.samples_written = 0; },
       [](NIDAQmx& n) { return fmt::format("{}", n.digital_module()->set_gpio_range_of_pins(0, 1, {true, false})); },
       {"create_task()", "add_do_channel(1, cDAQ1Mod3/port0/line0:1, all_lines)",
        "write_digital_lines(1, 10, auto_start)", "clear_task(1)"},
       "false",
       "Setting GPIO pins 0 to 1 failed"},
  };
  // A fresh Chassis for each case, primed before the capture starts, so the calls and log lines
  // belong to this operation alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chassis ch;
    c.prime(*ch.driver);
    log::ScopedCapture cap;
    EXPECT_EQ(c.run(ch.daq), c.result);
    EXPECT_EQ(ch.driver->calls, c.calls);
    // On a mismatch, every captured message is printed to show what was logged instead.
    EXPECT_TRUE(cap.contains(c.log)) << fmt::format("{}", fmt::join(cap.messages(), "\n"));
  }
}

TEST(DaqModuleOperations, AGpioReadIsToldOnlyWhenTheStateChanges) {
  Chassis ch;
  // Each read_gpio takes the next queued state, in this order.
  for (bool s : {false, false, true, true, false}) ch.driver->digital_reads.push_back({s});
  log::ScopedCapture cap;
  // The state is tracked across pins, not per pin. Trace: pin 0 False is logged; pin 1 False
  // matches the last state and is not; pin 1 True is logged; pin 2 True is not; pin 2 False is
  // logged. That leaves three info lines.
  EXPECT_FALSE(ch.daq.read_gpio(0));
  EXPECT_FALSE(ch.daq.read_gpio(1));  // another pin, same state: not told again
  EXPECT_TRUE(ch.daq.read_gpio(1));
  EXPECT_TRUE(ch.daq.read_gpio(2));
  EXPECT_FALSE(ch.daq.read_gpio(2));
  std::vector<std::string> infos;
  for (const auto& r : cap.sink().records()) {
    if (r.level == spdlog::level::info) infos.push_back(r.message);
  }
  EXPECT_EQ(infos, (std::vector<std::string>{"Read data from GPIO pin 0 is False", "Read data from GPIO pin 1 is True",
                                             "Read data from GPIO pin 2 is False"}));
}

// Refused numbers never reach the driver, and the message lists the allowed set.
TEST(DaqModuleOperations, ChannelsAndPinsOutsideTheirRangeAreRefusedWithTheAllowedSet) {
  // Builds "{0, 1, ..., 31}", the 32 pins the message must list.
  std::string pins = "{0";
  for (int i = 1; i < 32; ++i) pins += ", " + std::to_string(i);
  pins += "}";
  struct Case {
    const char* what;
    std::function<void(NIDAQmx&)> run;
    std::string set;
  };
  const std::vector<Case> cases{
      {"voltage channel 8", [](NIDAQmx& n) { n.read_voltage(8); }, "{0, 1, 2, 3, 4, 5, 6, 7}"},
      {"voltage channel -1", [](NIDAQmx& n) { n.read_voltage(-1); }, "{0, 1, 2, 3, 4, 5, 6, 7}"},
      {"current channel 4", [](NIDAQmx& n) { n.read_current(4); }, "{0, 1, 2, 3}"},
      {"finite current channel 4",
       [](NIDAQmx& n) { n.current_module()->read_current_with_finite_sampling(4); }, "{0, 1, 2, 3}"},
      {"gpio read pin 32", [](NIDAQmx& n) { n.read_gpio(32); }, pins},
      {"gpio set pin 32", [](NIDAQmx& n) { n.set_gpio_pin(32, true); }, pins},
      {"gpio range to 32",
       [](NIDAQmx& n) { n.digital_module()->set_gpio_range_of_pins(30, 32, {true, true, true}); }, pins},
  };
  // The Chassis starts with an empty call list, so any call reaching the driver before the refusal
  // shows up at the check below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chassis ch;
    try {
      c.run(ch.daq);
      // Reached only if the operation returned without throwing.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid channel. Supported channels numbers are " + c.set);
    }
    EXPECT_TRUE(ch.driver->calls.empty());
  }
}

// A driver failure at any step reaches the caller as DaqError, and the task
// the operation made is cleared all the same.
TEST(DaqModuleOperations, ADriverFailureReachesTheCallerAndTheTaskIsStillCleared) {
  // failing_call names the driver method at which throw_at makes the recording driver throw.
  struct Case {
    const char* failing_call;
    std::function<void(NIDAQmx&)> run;
  };
  const std::vector<Case> cases{
      {"add_ai_voltage_channel", [](NIDAQmx& n) { n.read_voltage(0); }},
      {"read_analog", [](NIDAQmx& n) { n.read_voltage(0); }},
      {"set_timing", [](NIDAQmx& n) { n.read_current(0); }},
      {"read_analog", [](NIDAQmx& n) { n.read_current_in_parallel(); }},
      {"read_analog", [](NIDAQmx& n) { n.current_module()->read_current_with_finite_sampling(0); }},
      {"read_digital_lines", [](NIDAQmx& n) { n.read_gpio(0); }},
      {"add_do_channel", [](NIDAQmx& n) { n.set_gpio_pin(0, true); }},
      {"write_digital_lines", [](NIDAQmx& n) { n.digital_module()->set_gpio_range_of_pins(0, 3, {true, false, true, false}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_call);
    Chassis ch;
    ch.driver->throw_at = c.failing_call;
    // Whatever the failing step, the error reaches the caller as DaqError.
    EXPECT_THROW(c.run(ch.daq), DaqError);
    // open holds the tasks the recording driver made and has not yet cleared; it must be empty
    // even after the throw.
    EXPECT_TRUE(ch.driver->open.empty()) << "task left open";
    ASSERT_FALSE(ch.driver->calls.empty());
    // The clear comes last, so it runs after the failing call and does not skip it.
    EXPECT_EQ(ch.driver->calls.back(), "clear_task(1)");
  }
  // A failing clear does not hide the result.
  Chassis ch;
  // clear_task throws, yet read_gpio neither throws nor loses the value already read: it returns
  // true.
  ch.driver->throw_at = "clear_task";
  ch.driver->digital_reads.push_back({true});
  EXPECT_TRUE(ch.daq.read_gpio(5));
}

TEST(DaqModuleOperations, OperationsWithoutTheirModuleFailAsDaqErrors) {
  // The driver lists no devices, so finding fails and no module is set. Each operation must then
  // throw DaqError rather than use an absent module.
  auto driver = std::make_shared<RecordingDaqDriver>();
  NIDAQmx daq(driver);
  EXPECT_FALSE(daq.configure_connected_modules());
  EXPECT_THROW(daq.read_voltage(0), DaqError);
  EXPECT_THROW(daq.read_current(0), DaqError);
  EXPECT_THROW(daq.read_current_in_parallel(), DaqError);
  EXPECT_THROW(daq.read_gpio(0), DaqError);
  EXPECT_THROW(daq.set_gpio_pin(0, true), DaqError);
}

// The pause before analog readings goes through the library's clock; the
// digital lines are not delayed.
TEST(DaqModuleOperations, AnalogReadingsWaitTheSetTimeFirst) {
  // The virtual clock is installed before the Chassis is made, so the pauses run on virtual time
  // and the test does not wait.
  VirtualClock clock;
  ScopedClock use(clock);
  Chassis ch;
  // The setting is in seconds. Each of the three analog reads waits 0.05, giving 0.15 in total;
  // the two digital operations add nothing.
  ch.daq.wait_time_before_measuring = 0.05;
  const auto start = clock.now();
  ch.daq.read_voltage(0);
  EXPECT_EQ(clock.now() - start, seconds(0.05));
  ch.daq.read_current(0);
  ch.daq.read_current_in_parallel();
  EXPECT_EQ(clock.now() - start, seconds(0.15));
  ch.daq.read_gpio(0);
  ch.daq.set_gpio_pin(0, true);
  EXPECT_EQ(clock.now() - start, seconds(0.15));
}

}  // namespace
}  // namespace ombrix
