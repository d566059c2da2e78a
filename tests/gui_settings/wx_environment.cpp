// The toolkit for the whole suite with the program's own application object.

#include "app.hpp"
#include "tests/support/wx_suite.hpp"

namespace {

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_settings", [] { return new ombrix::OmbrixLoopApp(0.005); }));

}  // namespace
