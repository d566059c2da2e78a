// Linked into every test executable: the per-user folders (configs.json, the
// fixture keys, the state kept between runs) and HOME point at a fresh folder of the executable's own,
// removed at the end, whether the suite runs under ctest or by hand. No test
// reads or changes the real user's configuration; programs the tests start
// inherit the same folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateUserFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ombrix_test_home_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot create a private home under " << tmpl;
    home_ = tmpl;
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ / ".local" / "state").c_str(), 1);
    unsetenv("APPDATA");
    unsetenv("LOCALAPPDATA");
  }

  void TearDown() override {
    if (home_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
};

[[maybe_unused]] auto* const g_private_user_folder = ::testing::AddGlobalTestEnvironment(new PrivateUserFolder);

}  // namespace
