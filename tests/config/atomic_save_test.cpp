#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"
#include "backend/config_reader.hpp"
#include "config_test_util.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

namespace {

// A pot catalogue of about a megabyte, so that one save takes long enough to
// be cut in the middle.
Json big_pot_setting(int seed) {
  Json list = Json::array();
  for (int f = 0; f < 1000; ++f) {
    Json panels = Json::array();
    for (int p = 0; p < 2; ++p) {
      Json channels = Json::object();
      for (int c = 1; c <= 16; ++c) channels["CH" + std::to_string(c)] = 125 + (f * 7 + p * 3 + c + seed) % 124;
      panels.push_back(Json{{"Panel " + std::to_string(p), channels}});
    }
    list.push_back(Json{{"Fixture type " + std::to_string(f),
                         {{"ch_cnt", 16}, {"min", 0}, {"max", 255}, {"type_values", panels}}}});
  }
  return list;
}

std::vector<fs::path> temporaries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".tmp") out.push_back(e.path());
  return out;
}

}  // namespace

// A process killed at random moments while it saves configs.json over and
// over never leaves anything but the complete old or the complete new
// content, and the next start clears the leftover temporary file.
TEST(AtomicSave, KilledWhileSavingLeavesOldOrNewContent) {
  ScopedBuild build(BuildType::ENGINEERING);
  TempDir dir;
  ConfigLocations where{dir / "appdata", fs::path(OMBRIX_SOURCE_DIR) / "resources" / "configs.json", dir / "work"};
  ConfigReader reader(where);
  const Json pot_a = big_pot_setting(0), pot_b = big_pot_setting(1);

  ASSERT_TRUE(reader.update("pot_setting", pot_b));
  const fs::path file = reader.user_config_path();
  const std::string text_b = read_text(file);
  const Json config_b = ReadJson(file).read_json_file();
  ASSERT_TRUE(reader.update("pot_setting", pot_a));
  const std::string text_a = read_text(file);
  const Json config_a = ReadJson(file).read_json_file();
  ASSERT_GT(text_a.size(), 800'000u);
  ASSERT_NE(text_a, text_b);

  std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 300'000);
  std::uniform_int_distribution<int> short_delay_us(0, 30'000);
  int kills = 0, cut_mid_write = 0;
  for (int round = 0; round < 30; ++round) {
    for (auto& t : temporaries(file.parent_path())) fs::remove(t);  // the previous round's leftover
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      log::reset();  // the child writes no log lines
      // The store's save: the whole configuration through the per-user file layer.
      for (int i = 0;; ++i) {
        IOUtils::write_json_to_appdata(ConfigReader::APP_CONF_FILENAME, i % 2 ? config_a : config_b, APP_FOLDER_NAME,
                                       dir / "appdata");
      }
    }
    if (round % 2) {
      // Any moment at all.
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(gen)));
    } else {
      // A moment inside a save: wait until its temporary file exists, then a little more.
      for (int i = 0; i < 5000 && temporaries(file.parent_path()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::microseconds(short_delay_us(gen)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ++kills;
    if (!temporaries(file.parent_path()).empty()) ++cut_mid_write;
    std::string now = read_text(file);
    ASSERT_TRUE(now == text_a || now == text_b) << "after kill " << kills << ": " << now.size() << " bytes";
  }
  std::printf("%d kills, %d inside a save\n", kills, cut_mid_write);
  RecordProperty("kills", kills);
  RecordProperty("cut_mid_write", cut_mid_write);
  // Without kills inside a save the test would prove nothing.
  EXPECT_GT(cut_mid_write, 0);

  // The last round's leftover (if any) goes at the next start.
  ConfigReader next_start(where);
  EXPECT_TRUE(temporaries(file.parent_path()).empty());
  EXPECT_TRUE(next_start.validate_all_app_config());
}
