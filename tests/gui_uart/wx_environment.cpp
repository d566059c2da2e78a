// The toolkit for the whole suite with the program's own application object,
// and the programming port declared to the program before anything builds
// the backend: the simulated chip's boot loader behind a Vantrel device in
// its mode 9, on a fixed link.

#include "app.hpp"
#include "tests/gui_uart/uart_support.hpp"
#include "tests/support/wx_suite.hpp"

namespace {

class DeclaredPorts final : public ::testing::Environment {
 public:
  void SetUp() override { gui_uart::declare_ports(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(ombrix::test::gui::link_folder(), ec);
  }
};

// Registered in this order, so the port is declared after the toolkit's
// environment has cleared the variable.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_uart", [] { return new ombrix::OmbrixLoopApp(0.005); }));
[[maybe_unused]] auto* const g_ports = ::testing::AddGlobalTestEnvironment(new DeclaredPorts);

}  // namespace
