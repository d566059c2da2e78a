#pragma once
// The fixture subcommands of ombrix-cli, built on the device model: "info"
// with a UID (everything the model can read of one fixture), "set-label",
// "set-address", "set-personality" and "update-firmware".

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace ombrix::cli {

class DeviceCommands {
 public:
  // Adds the subcommands to `app` (a UID argument to an "info" already there).
  explicit DeviceCommands(CLI::App& app);
  // After parsing: the exit code of the chosen fixture subcommand, or
  // nothing when none was chosen.
  std::optional<int> run();

 private:
  CLI::App& app_;
  CLI::App* info_ = nullptr;
  CLI::App* set_label_ = nullptr;
  CLI::App* set_address_ = nullptr;
  CLI::App* set_personality_ = nullptr;
  CLI::App* update_ = nullptr;
  std::string uid_;
  std::string label_;
  int number_ = 0;
  std::string file_;
  std::string version_;
  bool skip_prep_ = false;
  std::vector<std::string> update_args_;
  bool all_ = false;
  std::string mode_;
};

}  // namespace ombrix::cli
