/*
 * Tests how the fixture keys table is loaded: a JSON file's 32-digit hex string becomes the table,
 * each malformed file is refused with a named fault, and the file comes from a path named in an
 * environment variable, else a per-user config folder. The fixture gives every test its own
 * temporary folder as XDG_CONFIG_HOME, clears APPDATA and the named-path variable, and drops any
 * cached table. Teardown puts all of this back and deletes the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "OmbrixLib/fixture_keys.hpp"
#include "OmbrixLib/logging_config.hpp"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

struct KeysDir : ::testing::Test {
  // The process id keeps runs of the test binary at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("ombrix_keys_" + std::to_string(::getpid()));
  // This is read when the fixture is built, before SetUp overwrites the variable. On restore an
  // empty value is treated as unset.
  std::string old_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";

  void SetUp() override {
    fs::create_directories(dir / "OmbrixTool");
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("APPDATA");
    ::unsetenv(FixtureKeys::ENV_VAR);
    // This drops the table cached by an earlier test, so each lookup here reads files again.
    FixtureKeys::set_pass_phrase_obfuscate(std::nullopt);
  }
  void TearDown() override {
    ::unsetenv(FixtureKeys::ENV_VAR);
    if (old_xdg.empty()) ::unsetenv("XDG_CONFIG_HOME");
    else ::setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
    FixtureKeys::set_pass_phrase_obfuscate(std::nullopt);
    fs::remove_all(dir);
  }
  // The path is returned so a call can pass it straight on to load.
  fs::path write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    return p;
  }
};

// This builds the table the hex text should decode to. For example, counting(0x10) gives 0x10,
// 0x11, ... for every entry.
PassPhraseTable counting(std::uint8_t first) {
  PassPhraseTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(first + i);
  return t;
}

}  // namespace

// Only a JSON object with exactly 32 hex digits under "pass_phrase_obfuscate" gives a table; each fault is named.
TEST_F(KeysDir, LoadAcceptsOnlyAWholeTable) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: valid
  } cases[] = {
      {R"({"pass_phrase_obfuscate": "000102030405060708090a0B0c0D0e0F"})", nullptr},
      {R"({"pass_phrase_obfuscate": "00010203 04050607 08090A0B 0C0D0E0F"})", nullptr},
      {R"({"pass_phrase_obfuscate": "000102030405060708090A0B0C0D0E"})", "needs 32 hex digits"},
      {R"({"pass_phrase_obfuscate": "000102030405060708090A0B0C0D0E0F10"})", "needs 32 hex digits"},
      {R"({"pass_phrase_obfuscate": "0001020304050607080G0A0B0C0D0E0F"})", "non-hex digit"},
      {R"({"pass_phrase_obfuscate": 5})", "has no text"},
      {R"({"other": "x"})", "has no text"},
      {R"(["000102030405060708090A0B0C0D0E0F"])", "is not a JSON object"},
      {"{ not json", "is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // Every case rewrites the same k.json, so no case sees an earlier case's file.
    auto t = FixtureKeys::load(write(dir / "k.json", c.text), &error);
    if (!c.error) {
      ASSERT_TRUE(t);
      EXPECT_EQ(*t, counting(0));
    } else {
      EXPECT_FALSE(t);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::string error;
  EXPECT_FALSE(FixtureKeys::load(dir / "absent.json", &error));
  EXPECT_EQ(error, "cannot be read");
}

// The named file beats the per-user copy, which beats the shipped one; a named file that is missing or bad is an error, never a fallback.
TEST_F(KeysDir, LookupOrderAndNoSilentFallback) {
  write(dir / "OmbrixTool" / FixtureKeys::FILE_NAME, R"({"pass_phrase_obfuscate": "101112131415161718191A1B1C1D1E1F"})");
  ASSERT_EQ(FixtureKeys::pass_phrase_obfuscate(), counting(0x10));

  auto named = write(dir / "named.json", R"({"pass_phrase_obfuscate": "202122232425262728292A2B2C2D2E2F"})");
  ::setenv(FixtureKeys::ENV_VAR, named.c_str(), 1);
  EXPECT_EQ(FixtureKeys::pass_phrase_obfuscate(), counting(0x10)) << "kept until looked up again";
  FixtureKeys::set_pass_phrase_obfuscate(std::nullopt);
  EXPECT_EQ(FixtureKeys::pass_phrase_obfuscate(), counting(0x20));

  // In the empty case the named file is deleted and not written again; the other text is too
  // short. Neither may fall back to the per-user table.
  for (const char* text : {"", R"({"pass_phrase_obfuscate": "20"})"}) {
    SCOPED_TRACE(text);
    fs::remove(named);
    if (*text) write(named, text);
    FixtureKeys::set_pass_phrase_obfuscate(std::nullopt);
    log::ScopedCapture cap;
    EXPECT_FALSE(FixtureKeys::pass_phrase_obfuscate());
    EXPECT_TRUE(cap.contains("Fixture keys file " + named.string()));
  }
}

// With no per-user folder (none of APPDATA, XDG_CONFIG_HOME and HOME set) the
// lookup leaves that place out instead of reading a folder shared with every
// other user of the machine.
TEST_F(KeysDir, NoPerUserFolderNoSharedFolder) {
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  auto paths = FixtureKeys::search_paths();
  // HOME is restored before any expectation, so a failing check cannot leave it unset.
  if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
  for (const auto& p : paths) {
    EXPECT_NE(p.parent_path(), fs::temp_directory_path() / "OmbrixTool") << p;
    EXPECT_NE(p.parent_path().filename(), "OmbrixTool") << p;
  }
}
