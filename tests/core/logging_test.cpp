#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "OmbrixLib/logging_config.hpp"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

// The file name carries the local start date.
TEST(Logging, FileNameCarriesDate) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  EXPECT_EQ(log::log_file_name(tm), "ombrix_gui_2024-03-05.log");
}

// At local midnight the day's file moves to "{file}.{date}" and logging goes
// on in a new file of the same name.
TEST(Logging, RotatesAtLocalMidnight) {
  auto dir = fs::temp_directory_path() / ("ombrix_log_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = dir / "ombrix_gui_2024-03-05.log";
  fs::remove(file);
  auto now = local_time(2024, 3, 5, 23, 59);
  auto sink = std::make_shared<log::MidnightRotatingFileSink>(file, [&] { return now; });
  sink->set_formatter(log::make_formatter(log::kFilePattern));
  spdlog::logger logger("Rotation", sink);
  logger.warn("before midnight");
  now = local_time(2024, 3, 6, 0, 1);
  logger.info("after midnight");
  logger.flush();
  auto rotated = dir / "ombrix_gui_2024-03-05.log.2024-03-05";
  ASSERT_TRUE(fs::exists(rotated));
  EXPECT_NE(slurp(rotated).find("[WARNING][Rotation] before midnight"), std::string::npos);
  auto fresh = slurp(file);
  EXPECT_NE(fresh.find("[INFO][Rotation] after midnight"), std::string::npos);
  EXPECT_EQ(fresh.find("before midnight"), std::string::npos);
  fs::remove_all(dir);
}

// A new day's file that cannot be opened (its folder has gone) leaves the old
// file in use and is tried again at every record; the console sees every
// record throughout, and once the folder is back the next record opens the
// new file.
TEST(Logging, FailedOpenAtMidnightKeepsOldFileAndRetries) {
  auto dir = fs::temp_directory_path() / ("ombrix_log_reopen_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto folder = dir / "exe";
  fs::create_directories(folder);
  auto file = folder / "ombrix_gui_2024-03-05.log";
  auto now = local_time(2024, 3, 5, 23, 59);
  auto sink = std::make_shared<log::MidnightRotatingFileSink>(file, [&] { return now; });
  sink->set_formatter(log::make_formatter(log::kFilePattern));
  auto console = std::make_shared<log::MemorySink>();
  spdlog::logger logger("Rotation", {sink, console});
  logger.warn("before midnight");

  fs::rename(folder, dir / "moved");
  now = local_time(2024, 3, 6, 0, 1);
  logger.info("first after midnight");
  logger.info("second after midnight");
  logger.flush();
  auto old_text = slurp(dir / "moved" / "ombrix_gui_2024-03-05.log");
  for (const char* m : {"before midnight", "first after midnight", "second after midnight"}) {
    EXPECT_NE(old_text.find(m), std::string::npos) << m;
    EXPECT_TRUE(console->contains(m)) << m;
  }

  fs::create_directories(folder);
  logger.info("third after midnight");
  logger.flush();
  auto fresh = slurp(file);
  EXPECT_NE(fresh.find("[INFO][Rotation] third after midnight"), std::string::npos);
  EXPECT_EQ(fresh.find("second after midnight"), std::string::npos);
  EXPECT_EQ(slurp(dir / "moved" / "ombrix_gui_2024-03-05.log").find("third after midnight"), std::string::npos);
  EXPECT_TRUE(console->contains("third after midnight"));
  fs::remove_all(dir);
}

// File lines carry "YYYY-MM-DD HH:MM:SS,mmm" and upper-case level names.
TEST(Logging, FileLineFormat) {
  auto f = log::make_formatter(log::kFilePattern);
  spdlog::details::log_msg msg("Backend", spdlog::level::err, "boom");
  spdlog::memory_buf_t buf;
  f->format(msg, buf);
  std::string line(buf.data(), buf.size());
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\]\[ERROR\]\[Backend\] boom)")))
      << line;
}

// A folder where the daily file cannot be created passes the file on to the
// next one (created when missing), and the first record names the file, so a
// user can always tell where the log went.
TEST(Logging, FileGoesToTheFirstWritableFolderAndTheFirstRecordNamesIt) {
  auto dir = fs::temp_directory_path() / ("ombrix_log_folders_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "plain_file") << "not a folder";
  const fs::path unusable = dir / "plain_file" / "logs";  // even root cannot create this
  const fs::path state = dir / "state" / "OmbrixTool";

  log::setup_logging(std::vector<fs::path>{unusable, state});
  log::get("Probe")->info("after set-up");
  log::reset();

  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  const fs::path file = state / log::log_file_name(today);
  ASSERT_TRUE(fs::exists(file));
  std::istringstream lines(slurp(file));
  std::string first;
  std::getline(lines, first);
  EXPECT_NE(first.find("[INFO][logging_config] Log file: " + file.string()), std::string::npos) << first;
  EXPECT_NE(slurp(file).find("[INFO][Probe] after set-up"), std::string::npos);
  EXPECT_FALSE(fs::exists(unusable));
  fs::remove_all(dir);
}

// From a build tree the log stays beside the executable; the per-user state
// folder (XDG_STATE_HOME, else ~/.local/state) is next in line.
TEST(Logging, BuildTreeLogsBesideTheExecutableThenInTheStateFolder) {
  const char* old = std::getenv("XDG_STATE_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_STATE_HOME", "/var/tmp/ombrix-state-probe", 1);
  auto folders = log::log_folders();
  if (old) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(fs::weakly_canonical(folders[0]), fs::weakly_canonical(fs::path(OMBRIX_BINARY_DIR) / "tests"));
  EXPECT_EQ(folders[1], fs::path("/var/tmp/ombrix-state-probe/OmbrixTool"));
}
