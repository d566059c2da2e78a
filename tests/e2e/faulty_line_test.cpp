// ombrix-cli against ombrix-sim on a faulty line: one answer in ten lost,
// one in twenty garbled, one in twenty too late, and the widget unplugged
// and plugged in again every few seconds. Every command ends within its
// time-out with a correct result or a clear error; a value reported as
// written is what the fixture holds.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "sim/lib/line_config.hpp"
#include "tests/support/sim_process.hpp"

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using ombrix::test::BIN;
constexpr int FIXTURES = 4;

struct CliRun {
  bool timed_out = false;
  int code = -1;
  json out;  // the last line of the output, when it is JSON
  std::string text;
};

class FaultyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(BIN / "ombrix-sim") || !fs::exists(BIN / "ombrix-cli"))
      GTEST_SKIP() << "build ombrix-sim and ombrix-cli";
    dir_ = fs::temp_directory_path() / ("ombrix_faulty_line_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    link_ = dir_ / "widget";
    sim_ = std::make_unique<ombrix::test::SimProcess>(std::vector<std::string>{
        "--widget", "mk2", "--fixtures", std::to_string(FIXTURES), "--seed", "12", "--link", link_.string(),
        "--drop-rate", "0.1", "--garble-rate", "0.05", "--slow-rate", "0.05", "--unplug-after", "2",
        "--unplug-for", "0.5", "--unplug-every", "3"});
    ASSERT_EQ(sim_->uids.size(), static_cast<std::size_t>(FIXTURES)) << "ombrix-sim did not start";
    ::setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|SIM0001|" + link_.string()).c_str(), 1);
  }
  void TearDown() override {
    sim_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  CliRun cli(std::vector<std::string> args, std::chrono::seconds timeout) {
    std::vector<std::string> argv{(BIN / "ombrix-cli").string(), "--json"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = ombrix::platform::run_process(argv, {.timeout = timeout, .merge_stderr = true});
    CliRun run{r.timed_out, r.exit_code, json(), r.output};
    // The result is the last line that is a JSON object; error log lines come around it.
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.front() != '{') continue;
      try {
        run.out = json::parse(line);
      } catch (const std::exception&) {
      }
    }
    return run;
  }

  // The command ended by itself with one of the CLI's exit codes, and said why when it failed. True on success.
  static bool ended_cleanly(const CliRun& r, const std::string& what) {
    EXPECT_FALSE(r.timed_out) << what << " hangs";
    EXPECT_TRUE(r.code >= 0 && r.code <= 3) << what << " ended with " << r.code << ": " << r.text;
    if (r.code != 0) {
      bool said = r.out.is_object() && r.out.contains("error") && !r.out["error"].get<std::string>().empty();
      EXPECT_TRUE(said) << what << " failed without a clear error: " << r.text;
    }
    return !r.timed_out && r.code == 0;
  }

  // A GET tried until it is answered (the line loses answers and the widget comes and goes).
  json read_back(const std::string& uid, const std::string& pid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto r = cli({"get", uid, pid}, 60s);
      if (ended_cleanly(r, "read-back GET " + pid) && r.out.value("ok", false)) return r.out;
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "no answer to GET " << pid << " of " << uid << " in 20 attempts";
    return json();
  }

  std::vector<uint8_t> image_with(const std::string& label) {
    std::vector<uint8_t> image(1500);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
    for (std::size_t i = 0; i < 12; ++i) image[260 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : 0;
    return image;
  }

  fs::path dir_;
  fs::path link_;
  std::unique_ptr<ombrix::test::SimProcess> sim_;
};

}  // namespace

// discover, get, set-address and update-firmware, each a few times, on the faulty line.
TEST_F(FaultyLine, CommandsEndWithTheTruthOrAClearError) {
  const auto line = ombrix::sim::default_line_config(FIXTURES);
  const auto& uids = sim_->uids;
  const std::set<std::string> real(uids.begin(), uids.end());
  std::map<std::string, std::pair<int, int>> tally;  // command: (succeeded, run)
  auto count = [&](const std::string& what, bool ok) {
    ++tally[what].second;
    if (ok) ++tally[what].first;
    return ok;
  };

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));

    auto d = cli({"discover"}, 120s);
    if (count("discover", ended_cleanly(d, "discover"))) {
      for (const auto& u : d.out["uids"]) EXPECT_TRUE(real.count(u.get<std::string>())) << "phantom fixture " << u;
    }

    const auto& read_fx = line.fixtures[2];
    auto g = cli({"get", uids[2], "SOFTWARE_VERSION_LABEL"}, 60s);
    if (count("get", ended_cleanly(g, "get"))) {
      EXPECT_EQ(g.out.value("text", ""), read_fx.software_version_label);
    }
    auto info = cli({"get", uids[2], "DEVICE_INFO"}, 60s);
    if (count("get", ended_cleanly(info, "get"))) {
      auto data = info.out.value("data", "");
      ASSERT_EQ(data.size(), 19u * 2) << info.text;
      EXPECT_EQ(data.substr(0, 8), fmt::format("0100{:04x}", read_fx.model_id)) << info.text;
    }

    int address = 10 + 37 * round;
    auto s = cli({"set-address", uids[1], std::to_string(address)}, 60s);
    if (count("set-address", ended_cleanly(s, "set-address"))) {
      // Reported as written: the fixture holds it.
      EXPECT_EQ(read_back(uids[1], "DMX_START_ADDRESS").value("data", ""), fmt::format("{:04x}", address));
    }

    if (round < 2) {
      std::string label = fmt::format("RQ5031.08.{}", round + 1);
      auto file = dir_ / fmt::format("fixture{}.bin", round);
      auto image = image_with(label);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      auto u = cli({"update-firmware", uids[0], file.string()}, 300s);
      if (count("update-firmware", ended_cleanly(u, "update-firmware"))) {
        EXPECT_EQ(u.out.value("software_version_label", ""), label);
        EXPECT_EQ(read_back(uids[0], "SOFTWARE_VERSION_LABEL").value("text", ""), label);
      }
    }
  }
  int succeeded = 0;
  for (const auto& [what, n] : tally) {
    std::cout << what << ": " << n.first << " of " << n.second << " succeeded\n";
    succeeded += n.first;
  }
  EXPECT_GT(succeeded, 0) << "nothing got through: the test proved nothing";
}
