// The toolkit for the whole suite, with the program's own application object
// (its main loop runs the exit tests).

#include "tests/support/wx_suite.hpp"

namespace {

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_main", [] { return new ombrix::OmbrixLoopApp(0.005); }));

}  // namespace
