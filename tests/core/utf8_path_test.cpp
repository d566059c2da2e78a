// Paths from and to UTF-8 text, and files opened through them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/utf8_path.hpp"

using namespace ombrix::platform;
namespace fs = std::filesystem;

// Names outside any one code page survive the round trip and name the same
// file for fopen and for std::filesystem.
TEST(Utf8Path, RoundTripAndOpen) {
  const std::string names[] = {"plain.xlsx", "Ünïcödé Läbel.xlsx", "светильники.xlsx", "照明 表.xlsx",
                               "emoji \xF0\x9F\x92\xA1.log"};
  std::string tmpl = (fs::temp_directory_path() / "ombrix_utf8_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  for (const auto& name : names) {
    fs::path p = dir / path_from_utf8(name);
    EXPECT_EQ(path_to_utf8(p.filename()), name);
    EXPECT_EQ(path_from_utf8(path_to_utf8(p)), p);
    std::FILE* f = open_file(p, "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(p)) << name;
    EXPECT_EQ(fs::file_size(p), 1u) << name;
  }
  EXPECT_EQ(open_file(dir / path_from_utf8("missing/nothing.txt"), "rb"), nullptr);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
