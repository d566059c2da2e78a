// NI's library as the program loads it at run time, here a stand-in with the
// same functions: the system is read through the text properties, the
// modules' operations become the library calls with the documented constants,
// reads are unpacked channel by channel, and an error's code and extended
// text reach the caller with the task cleared.

#include <gtest/gtest.h>

#if defined(OMBRIX_FAKE_NIDAQMX)

#include <dlfcn.h>

#include <fmt/format.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/ni_daq_driver.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"

namespace ombrix {
namespace {

// Loads the library at OMBRIX_FAKE_NIDAQMX through load_ni_daq_runtime to get the driver under
// test. It also opens the library directly to reach its hook functions, which return the call log,
// reset it, make the next call to a named function fail, and count the open tasks.
class NiLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = load_ni_daq_runtime(OMBRIX_FAKE_NIDAQMX);
    handle_ = dlopen(OMBRIX_FAKE_NIDAQMX, RTLD_NOW | RTLD_LOCAL);
    // dlerror explains why the library did not open.
    ASSERT_NE(handle_, nullptr) << dlerror();
    log_ = reinterpret_cast<const char* (*)()>(dlsym(handle_, "fake_daqmx_log"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "fake_daqmx_reset"));
    fail_next_ = reinterpret_cast<void (*)(const char*, std::int32_t)>(dlsym(handle_, "fake_daqmx_fail_next"));
    open_tasks_ = reinterpret_cast<int (*)()>(dlsym(handle_, "fake_daqmx_open_tasks"));
    // All four hooks must resolve, or the test stops here.
    ASSERT_TRUE(log_ && reset_ && fail_next_ && open_tasks_);
    // Each test starts with an empty call log.
    reset_();
  }
  void TearDown() override {
    // Releases only the handle opened in SetUp.
    if (handle_) dlclose(handle_);
  }

  // Splits the log into one line per library call, then resets it, so the next read sees only
  // later calls.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(log_());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    reset_();
    return out;
  }

  std::shared_ptr<DaqDriver> driver_;
  void* handle_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*reset_)() = nullptr;
  void (*fail_next_)(const char*, std::int32_t) = nullptr;
  int (*open_tasks_)() = nullptr;
};

TEST_F(NiLibrary, TheSystemIsReadThroughTheLibrary) {
  EXPECT_EQ(driver_->driver_version(), "21.8.1");
  const auto devices = driver_->devices();
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].name, "cDAQ1");
  // The chassis entry has no analog inputs.
  EXPECT_TRUE(devices[0].ai_channels.empty());
  EXPECT_EQ(devices[2].product_type, "NI 9227");
  EXPECT_EQ(devices[2].ai_channels,
            (std::vector<std::string>{"cDAQ1Mod2/ai0", "cDAQ1Mod2/ai1", "cDAQ1Mod2/ai2", "cDAQ1Mod2/ai3"}));
  NIDAQmx daq(driver_);
  EXPECT_TRUE(daq.configure_connected_modules());
  EXPECT_EQ(daq.digital_module()->device(), "cDAQ1Mod3");
}

TEST_F(NiLibrary, EachOperationBecomesTheLibraryCallsWithTheirConstants) {
  NIDAQmx daq(driver_);
  ASSERT_TRUE(daq.configure_connected_modules());
  // Drops the calls made while finding the modules, so the first case's log starts at CreateTask.
  reset_();
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string result;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"voltage: volts (10348), default terminals, 8 samples grouped by channel",
       [&] { return fmt::format("{}", daq.read_voltage(6)); },
       "1.5",
       {"CreateTask ''", "CreateAIVoltageChan cDAQ1Mod1/ai6 -1 -60 60 10348", "ReadAnalogF64 8 10 0 8", "ClearTask"}},
      {"current: amperes (10342), internal shunt, finite (10178) 25 kS/s on the rising edge (10280)",
       [&] { return fmt::format("{}", daq.read_current(3)); },
       "1.5",
       {"CreateTask ''", "CreateAICurrentChan cDAQ1Mod2/ai3 -1 -5 5 10342 -1", "CfgSampClkTiming '' 25000 10280 10178 1000",
        "ReadAnalogF64 1000 10 0 1000", "ClearTask"}},
      {"all four currents: one sample of each, unpacked by channel",
       [&] {
         // One sample of each channel comes back in a single buffer and is split into one value
         // per channel, in channel order.
         auto v = daq.read_current_in_parallel(8);
         return fmt::format("{} {} {} {}", v.at(0), v.at(1), v.at(2), v.at(3));
       },
       "1.5001 3.0001 4.5001 6.0001",
       {"CreateTask ''", "CreateAICurrentChan cDAQ1Mod2/ai0:3 -1 -5 5 10342 -1", "CfgSampClkTiming '' 25000 10280 10178 8",
        "ReadAnalogF64 1 10 0 4", "ClearTask"}},
      {"a line on, one channel per line (0), started by the write",
       [&] { return fmt::format("{}", daq.set_gpio_pin(4, true)); },
       "true",
       {"CreateTask ''", "CreateDOChan cDAQ1Mod3/port0/line4 0", "WriteDigitalLines 1 1 0 1", "ClearTask"}},
      {"the line reads back",
       [&] { return fmt::format("{}", daq.read_gpio(4)); },
       "true",
       {"CreateTask ''", "CreateDIChan cDAQ1Mod3/port0/line4 0", "ReadDigitalLines 1 0 32", "ClearTask"}},
      {"four lines as one channel (1)",
       [&] { return fmt::format("{}", daq.digital_module()->set_gpio_range_of_pins(5, 8, {false, false, true, true})); },
       "true",
       {"CreateTask ''", "CreateDOChan cDAQ1Mod3/port0/line5:8 1", "WriteDigitalLines 1 1 0 0011", "ClearTask"}},
  };
  // calls() both reads and resets the log, so each case compares only its own calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(calls(), c.calls);
  }
  // Every task created across the cases has been cleared.
  EXPECT_EQ(open_tasks_(), 0);
}

TEST_F(NiLibrary, ALibraryErrorReachesTheCallerWithItsCodeAndTextAndTheTaskIsCleared) {
  NIDAQmx daq(driver_);
  ASSERT_TRUE(daq.configure_connected_modules());
  // Makes the next DAQmxReadAnalogF64 call fail with this code. The DaqError text must carry both
  // the code and the library's text for the error.
  fail_next_("DAQmxReadAnalogF64", -200279);
  try {
    daq.read_current(0);
    ADD_FAILURE() << "the error was lost";
  } catch (const DaqError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("-200279"), std::string::npos) << what;
    EXPECT_NE(what.find("Requested failure of DAQmxReadAnalogF64"), std::string::npos) << what;
  }
  // The failed read still cleared its task.
  EXPECT_EQ(open_tasks_(), 0);

  fail_next_("DAQmxWriteDigitalLines", -201003);
  EXPECT_THROW(daq.set_gpio_pin(0, true), DaqError);
  EXPECT_EQ(open_tasks_(), 0);

  // The system failing to open is the "no driver" failure of the setup.
  fail_next_("DAQmxGetSysNIDAQMajorVersion", -200220);
  log::ScopedCapture cap;
  // A failure while reading the version makes finding return false and log the no-driver message.
  EXPECT_FALSE(daq.configure_connected_modules());
  EXPECT_TRUE(cap.contains("No NI-DAQmx driver found on this PC"));
}

}  // namespace
}  // namespace ombrix

#endif
