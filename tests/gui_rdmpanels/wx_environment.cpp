// The toolkit for the whole suite with the program's own application object,
// and the simulated widgets declared to the program before anything builds
// the backend.

#include "app.hpp"
#include "tests/support/sim_gui.hpp"
#include "tests/support/wx_suite.hpp"

namespace {

class DeclaredWidgets final : public ::testing::Environment {
 public:
  void SetUp() override { ombrix::test::gui::declare_widgets(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(ombrix::test::gui::link_folder(), ec);
  }
};

// Registered in this order, so the ports are declared after the toolkit's
// environment has cleared the variable.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_rdmpanels", [] { return new ombrix::OmbrixLoopApp(0.005); }));
[[maybe_unused]] auto* const g_widgets = ::testing::AddGlobalTestEnvironment(new DeclaredWidgets);

}  // namespace
