// The toolkit for the whole suite, with a plain application object: the
// panels need no main loop of the program's.

#include "tests/support/wx_suite.hpp"

namespace {

class PanelsTestApp final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new ombrix::test::wx::SuiteEnvironment("gui_panels", [] { return new PanelsTestApp; }));

}  // namespace
