// Choosing the driver: NI's library where it loads, a clear "install
// NI-DAQmx" failure where it does not, the simulated board on request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/ni_daq_driver.hpp"
#include "OmbrixLib/ni_daq_sim.hpp"
#include "OmbrixLib/ni_data_acquisition.hpp"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace ombrix {
namespace {

// Sets or unsets an environment variable for one scope, and restores its earlier value, or its
// absence, on destruction. name_ keeps only the pointer, so the name passed in must outlive the
// object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The earlier value is copied into a string before setenv or unsetenv can change what getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Tries each of these driver methods. Every one must throw DaqDriverNotFound with the install
// message and the given detail; a call that returns records a failure.
void expect_every_call_says_not_installed(DaqDriver& d, const std::string& detail) {
  auto check = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "the call went through";
    } catch (const DaqDriverNotFound& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("No NI-DAQmx driver found on this PC"), std::string::npos) << what;
      EXPECT_NE(what.find("install NI-DAQmx from NI's download page"), std::string::npos) << what;
      EXPECT_NE(what.find(detail), std::string::npos) << what;
    }
  };
  check([&] { d.driver_version(); });
  check([&] { d.devices(); });
  check([&] { d.create_task(); });
  check([&] { d.add_ai_current_channel(1, "cDAQ1Mod2/ai0"); });
  check([&] { d.read_analog(1, 8); });
  check([&] { d.write_digital_lines(1, {true}, true); });
  check([&] { d.clear_task(1); });
}

// A PC without the library: every call fails with the install message, and
// finding the modules logs it and fails without throwing.
TEST(DaqRuntime, WithoutTheLibraryEveryCallSaysToInstallNiDaqmx) {
  // A library name that does not load still yields a driver; the failure shows only when a method
  // is called.
  auto driver = load_ni_daq_runtime("libombrix_absent_nidaqmx.so");
  expect_every_call_says_not_installed(*driver, "libombrix_absent_nidaqmx.so");

  NIDAQmx daq(driver);
  log::ScopedCapture cap;
  // Finding logs the no-driver message at error level and returns false rather than throwing.
  EXPECT_FALSE(daq.configure_connected_modules());
  bool told = false;
  for (const auto& r : cap.sink().records()) {
    told |= r.level == spdlog::level::err && r.message.find("No NI-DAQmx driver found on this PC") != std::string::npos;
  }
  EXPECT_TRUE(told);
  // With no module found, operations fail as DaqError.
  EXPECT_THROW(daq.read_gpio(0), DaqError);
}

// A library that loads but lacks the functions is no driver either: the
// message names the first function missing.
TEST(DaqRuntime, ALibraryWithoutTheFunctionsCountsAsNoDriver) {
  // libm.so.6 loads but lacks the DAQmx functions. The message names DAQmxGetSysNIDAQMajorVersion
  // as the first one missing.
  auto driver = load_ni_daq_runtime("libm.so.6");
  expect_every_call_says_not_installed(*driver, "lacks the function DAQmxGetSysNIDAQMajorVersion");
}

TEST(DaqRuntime, OmbrixDaqOrTheSettingChoosesTheSimulatedBoardOrNi) {
  // The board file sets a driver_version, so reading it back proves the simulated board read this
  // file.
  const auto dir = std::filesystem::path(OMBRIX_BINARY_DIR) / "daq_runtime_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "board.json") << R"({"driver_version": "1.2.3"})";
  {
    // "sim:" followed by a path, in OMBRIX_DAQ, selects the simulated board described by that
    // file.
    ScopedEnv env("OMBRIX_DAQ", ("sim:" + (dir / "board.json").string()).c_str());
    auto d = open_daq_driver();
    ASSERT_NE(dynamic_cast<SimDaqDriver*>(d.get()), nullptr);
    EXPECT_EQ(d->driver_version(), "1.2.3");
    // The environment wins over the setting.
    EXPECT_NE(dynamic_cast<SimDaqDriver*>(open_daq_driver("ni").get()), nullptr);
  }
  {
    // With the variable unset, the setting passed to open_daq_driver decides.
    ScopedEnv env("OMBRIX_DAQ", nullptr);
    auto d = open_daq_driver("sim:" + (dir / "board.json").string());
    ASSERT_NE(dynamic_cast<SimDaqDriver*>(d.get()), nullptr);
    EXPECT_EQ(d->driver_version(), "1.2.3");
  }
  {
    ScopedEnv env("OMBRIX_DAQ", "simulated");
    // An unknown choice does not fail on opening; the driver fails on its first call, and the
    // message quotes the value.
    auto d = open_daq_driver();
    try {
      d->driver_version();
      ADD_FAILURE() << "an unknown choice went through";
    } catch (const DaqDriverNotFound& e) {
      EXPECT_NE(std::string(e.what()).find("OMBRIX_DAQ='simulated' is not understood"), std::string::npos);
    }
  }
#if !defined(_WIN32)
  // Where NI's library does load, the missing-library case below cannot be checked, so the rest of
  // the test is skipped.
  if (void* h = dlopen("libnidaqmx.so", RTLD_LAZY)) {
    dlclose(h);
    GTEST_SKIP() << "NI-DAQmx is installed on this machine";
  }
#endif
  // With neither the variable nor a setting, NI's driver is chosen, and every call names
  // libnidaqmx.so as the library that did not load.
  ScopedEnv env("OMBRIX_DAQ", nullptr);
  auto d = open_daq_driver();
  EXPECT_EQ(dynamic_cast<SimDaqDriver*>(d.get()), nullptr);
  expect_every_call_says_not_installed(*d, "libnidaqmx.so");
}

}  // namespace
}  // namespace ombrix
