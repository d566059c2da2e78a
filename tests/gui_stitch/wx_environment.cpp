// The toolkit for the whole suite with the program's own application
// object. The stitcher needs no interface: no port is declared.

#include "app.hpp"
#include "tests/support/wx_suite.hpp"

namespace {

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ombrix::test::wx::SuiteEnvironment(
    "gui_stitch", [] { return new ombrix::OmbrixLoopApp(0.005); }));

}  // namespace
