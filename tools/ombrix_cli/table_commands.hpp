#pragma once
// "table export FILE.xlsx" and "table import FILE.xlsx [--dry-run]": the
// luminaire table of the whole line to a workbook and back, for scripts and
// for lines without a screen.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace ombrix::cli {

class TableCommands {
 public:
  explicit TableCommands(CLI::App& app);
  // After parsing: the exit code of the chosen subcommand, or nothing.
  std::optional<int> run();

 private:
  CLI::App& app_;
  CLI::App* export_ = nullptr;
  CLI::App* import_ = nullptr;
  std::string file_;
  bool dry_run_ = false;
};

}  // namespace ombrix::cli
