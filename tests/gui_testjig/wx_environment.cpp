// The toolkit for the whole suite with the program's own application object,
// started in a working folder of the suite's own (the jig panels read
// settings.json there and write their result files there), with the
// simulated widgets declared to the program before anything builds the
// backend.

#include <filesystem>
#include <system_error>

#include "app.hpp"
#include "tests/gui_testjig/jig_bench.hpp"
#include "tests/support/sim_gui.hpp"
#include "tests/support/wx_suite.hpp"

namespace {

class JigWorkFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(gui_testjig::work_folder());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    std::filesystem::remove_all(gui_testjig::work_folder(), ec);
  }

 private:
  std::filesystem::path before_;
};

// The working folder first: the backend reads it once, when it is built.
[[maybe_unused]] auto* const g_work = ::testing::AddGlobalTestEnvironment(new JigWorkFolder);
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_testjig", [] { return new ombrix::OmbrixLoopApp(0.005); }));

class DeclaredWidgets final : public ::testing::Environment {
 public:
  void SetUp() override { ombrix::test::gui::declare_widgets(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(ombrix::test::gui::link_folder(), ec);
  }
};

// After the toolkit's environment, which clears the declaration.
[[maybe_unused]] auto* const g_widgets = ::testing::AddGlobalTestEnvironment(new DeclaredWidgets);

}  // namespace
