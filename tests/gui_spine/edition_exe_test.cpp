// Starts each edition's executable on the test's display and checks what a
// user and the log see: the window title, the start-up lines, the backend
// strip, and a clean end on SIGTERM.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "platform/process.hpp"
#include "tests/gui_spine/gui_spine_support.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Edition {
  const char* exe;
  const char* title;
};

std::string read_from(const fs::path& file, std::uintmax_t offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The environment of this test with a private home and no declared ports.
std::vector<std::string> child_environment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    for (const char* drop : {"HOME=", "XDG_CONFIG_HOME=", "APPDATA=", "OMBRIX_PORTS="})
      if (kv.rfind(drop, 0) == 0) kv.clear();
    if (!kv.empty()) env.push_back(kv);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  return env;
}

pid_t spawn(const fs::path& exe, const std::vector<std::string>& env, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = exe.string();
  std::vector<char*> argv{path.data(), nullptr};
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& kv : env_copy) envp.push_back(kv.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Polls `ready` until it holds or the child ends or `limit` passes.
bool wait_for(pid_t pid, std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return ready();
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string window_tree() {
  auto r = ombrix::platform::run_process({"xwininfo", "-root", "-tree"}, {.timeout = 10s});
  return r.output;
}

// Whether a top-level window named `quoted_name` belongs to process `pid`.
bool has_window_of(pid_t pid, const std::string& quoted_name) {
  std::istringstream tree(window_tree());
  for (std::string line; std::getline(tree, line);) {
    if (line.find(quoted_name + ":") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id;
    fields >> id;
    auto r = ombrix::platform::run_process({"xprop", "-id", id, "_NET_WM_PID"}, {.timeout = 10s});
    if (r.output.find("= " + std::to_string(pid)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Every edition comes up with its title, logs its start-up to today's file
// beside the executable, shows the null interface in the backend strip and
// ends within about a second of being asked to close.
TEST(EditionExecutables, StartShowTitleAndCloseCleanly) {
  const Edition editions[] = {
      {"OmbrixTool", "OmbrixTool - Limited-C Edition v1.4.4"},
      {"OmbrixTool-manufacturing", "OmbrixTool - Limited-M Edition v1.4.4"},
      {"OmbrixTool-engineering", "OmbrixTool - Full Edition v1.4.4"},
  };
  const fs::path bin = OMBRIX_BINARY_DIR;
  for (const auto& ed : editions) {
    SCOPED_TRACE(ed.exe);
    const fs::path exe = bin / ed.exe;
    ASSERT_TRUE(fs::exists(exe)) << exe << " is not built (build the edition executables before the tests)";

    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const fs::path log_file = bin / ombrix::log::log_file_name(today);
    std::error_code ec;
    const std::uintmax_t offset = fs::exists(log_file) ? fs::file_size(log_file, ec) : 0;

    const fs::path home = gui_spine::make_temp_dir("gui_spine_exe");
    const fs::path output = home / "output.txt";
    pid_t pid = spawn(exe, child_environment(home), output);
    ASSERT_GT(pid, 0) << "cannot start " << exe;

    const std::string quoted_title = std::string("\"") + ed.title + "\"";
    bool window = wait_for(pid, 60s, [&] { return window_tree().find(quoted_title) != std::string::npos; });
    bool started = wait_for(pid, 60s, [&] {
      std::string log = read_from(log_file, offset);
      // The strip names the null interface at once and again after the first
      // switch, which runs on the first passes of the main loop.
      auto scan_done = log.find("Searching for all connected interfaces completed");
      auto strip = log.rfind("Backend strip shows \"Interface: NO INTERFACE SELECTED\"");
      return scan_done != std::string::npos && strip != std::string::npos && strip > scan_done &&
             log.find("Done switching Network interface to: NO INTERFACE SELECTED") != std::string::npos;
    });
    EXPECT_TRUE(window) << "no window titled " << quoted_title << "\n" << read_from(output, 0);
    EXPECT_TRUE(started) << read_from(log_file, offset);

    if (window) {
      std::this_thread::sleep_for(1200ms);  // the splash goes after 1 s; let the paint land
      const fs::path shot = bin / (std::string("gui_spine_") + ed.exe + ".png");
      auto r = ombrix::platform::run_process({"import", "-window", "root", shot.string()}, {.timeout = 30s});
      EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
    }

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < 20s)
      std::this_thread::sleep_for(10ms);
    auto took = std::chrono::steady_clock::now() - t0;
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end after SIGTERM";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                                 << read_from(output, 0);
      // About 1 s is the goal (the exit thread gets at most 1 s); the
      // head-room only keeps a loaded machine from failing the test.
      EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }

    const std::string log = read_from(log_file, offset);
    const auto title_at = log.find(std::string("[INFO][OmbrixApp] ") + ed.title);
    const auto scan_done_at = log.find("[INFO][OmbrixApp] Searching for all connected interfaces completed");
    EXPECT_TRUE(log.find("[INFO][app] running from a development tree") != std::string::npos ||
                log.find("[INFO][app] running in a bundle") != std::string::npos)
        << log;
    EXPECT_NE(title_at, std::string::npos) << log;
    EXPECT_NE(scan_done_at, std::string::npos) << log;
    EXPECT_LT(title_at, scan_done_at);
    EXPECT_NE(log.find("[INFO][MainFrame] Exit App Button Pressed"), std::string::npos) << log;
    EXPECT_NE(log.find("[DEBUG][MainFrame] Exit routine Started"), std::string::npos) << log;
    fs::remove_all(home, ec);
  }
}

// Without APPDATA, XDG_CONFIG_HOME and HOME there is no folder of the user's
// own for the configuration: the program says so in an "Error" box and on the
// console, and never opens its main window (it would otherwise read and write
// its configuration in a folder every user can write to).
TEST(EditionExecutables, RefusesToStartWithoutPerUserFolder) {
  const fs::path exe = fs::path(OMBRIX_BINARY_DIR) / "OmbrixTool";
  ASSERT_TRUE(fs::exists(exe)) << exe << " is not built (build the edition executables before the tests)";
  const fs::path home = gui_spine::make_temp_dir("gui_spine_no_home");
  const fs::path output = home / "output.txt";
  auto env = child_environment(home);
  std::erase_if(env, [](const std::string& kv) { return kv.rfind("HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0; });
  pid_t pid = spawn(exe, env, output);
  ASSERT_GT(pid, 0) << "cannot start " << exe;

  bool told = wait_for(pid, 60s, [&] {
    return read_from(output, 0).find("none of APPDATA, XDG_CONFIG_HOME or HOME is set") != std::string::npos;
  });
  // Other suites share the display: only a box of this process counts.
  bool box = told && wait_for(pid, 60s, [&] { return has_window_of(pid, "\"Error\""); });
  std::string windows = window_tree();
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string console = read_from(output, 0);
  EXPECT_TRUE(told) << console;
  EXPECT_TRUE(box) << windows;
  EXPECT_EQ(console.find("[INFO][OmbrixApp] OmbrixTool - Limited-C Edition"), std::string::npos) << console;
  std::error_code ec;
  fs::remove_all(home, ec);
}
