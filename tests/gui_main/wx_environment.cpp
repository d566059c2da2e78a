// The toolkit for the whole suite, with the program's own application object
// (its main loop runs the exit tests), started in a working folder of its
// own whose settings.json has a section for each test jig, so the jig panels
// open like the others.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/wx_suite.hpp"

namespace {

class JigSettingsFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    before_ = std::filesystem::current_path();
    folder_ = ombrix::test::wx::make_temp_dir("gui_main_work");
    std::ofstream(folder_ / "settings.json") << R"({"testjig": {
      "tb4400aa": {"test_names": [{"Discovery": {"test_steps": [{"discover_dut": null}]}}]},
      "tb1100": {"number_of_dut": 4, "test_names": [{"Power": {"test_steps": [{"comment": "power"}]}}]},
      "tb2200": {"test_names": [{"Power": {"test_steps": [{"comment": "power"}]}}]},
      "tb3300": {"test_names": [{"Power": {"test_steps": [{"comment": "power"}]}}]}}})";
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path before_;
  std::filesystem::path folder_;
};

// Registered first: the backend reads its working folder once, when built.
[[maybe_unused]] auto* const g_jigs = ::testing::AddGlobalTestEnvironment(new JigSettingsFolder);
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_main", [] { return new ombrix::OmbrixLoopApp(0.005); }));

}  // namespace
