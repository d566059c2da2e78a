#pragma once
// ombrix-sim and ombrix-cli as separate programs, for the suites that drive
// the whole road from the command line to the simulated fixtures.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/sim/child_process.hpp"

namespace ombrix::test {

inline const std::filesystem::path& binary_dir() {
  static const std::filesystem::path dir = OMBRIX_BINARY_DIR;
  return dir;
}
// Where the programs under test are.
inline const std::filesystem::path BIN = OMBRIX_BINARY_DIR;

// ombrix-sim started with `args`; its first two lines name the pty and the
// fixtures' UIDs ("...: uid uid ..."). Empty port when it did not start.
// Unless `args` say otherwise its line answers at once: these suites check
// what happens, not how long it takes.
struct SimProcess {
  sim::test::ChildProcess child;
  std::string port;
  std::vector<std::string> uids;

  explicit SimProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(binary_dir() / "ombrix-sim").string()};
    if (std::find(args.begin(), args.end(), "--timing") == args.end()) {
      argv.push_back("--timing");
      argv.push_back("instant");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child.start(argv)) return;
    port = child.read_line(std::chrono::seconds(10));
    std::istringstream banner(child.read_line(std::chrono::seconds(10)));
    std::string word;
    bool after_colon = false;
    while (banner >> word) {
      if (after_colon) uids.push_back(word);
      if (!word.empty() && word.back() == ':') after_colon = true;
    }
  }
};

struct CliRun {
  int code;
  std::string out;
};

// ombrix-cli with `args`, the simulator's pty declared as a widget of `product`.
inline CliRun run_cli(const SimProcess& sim, const std::string& product, const std::vector<std::string>& args,
                      std::chrono::seconds timeout = std::chrono::seconds(120)) {
  ::setenv("OMBRIX_PORTS", (product + "|SIM0001|" + sim.port).c_str(), 1);
  std::vector<std::string> argv{(binary_dir() / "ombrix-cli").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = platform::run_process(argv, {.timeout = timeout});
  return {r.exit_code, r.output};
}

}  // namespace ombrix::test
