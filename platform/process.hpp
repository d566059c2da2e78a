#pragma once
// Running outside programs without a shell (no input can change what runs)
// and without a console window, capturing their standard output.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrix::platform {

struct ProcessResult {
  bool started = false;   // false: the program could not be run at all
  int exit_code = -1;     // -1 when it did not exit normally or timed out
  bool timed_out = false;
  std::string output;     // standard output (and standard error when merged)
  std::string error;      // why it could not be started
};

struct ProcessOptions {
  std::optional<std::chrono::milliseconds> timeout;
  bool merge_stderr = false;
  std::filesystem::path working_dir;
};

// argv[0] is the program (a path, or a name searched on PATH).
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

}  // namespace ombrix::platform
