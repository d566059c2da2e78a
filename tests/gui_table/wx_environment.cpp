// The toolkit for the whole suite, with the program's own application object
// (its loop drives the asynchronous interface switches).

#include "tests/support/wx_suite.hpp"

namespace {

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_table", [] { return new ombrix::OmbrixLoopApp(0.005); }));

}  // namespace
