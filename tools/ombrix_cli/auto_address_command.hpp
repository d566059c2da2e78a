#pragma once
// "auto-address" of ombrix-cli: physical-order discovery through the
// fixtures' auto-address relays, then start addresses in wiring order; with
// --reset, every fixture back to unaddressed at start address 1.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace ombrix::cli {

class AutoAddressCommand {
 public:
  explicit AutoAddressCommand(CLI::App& app);
  // After parsing: the exit code when "auto-address" was chosen.
  std::optional<int> run();

 private:
  CLI::App& app_;
  CLI::App* cmd_ = nullptr;
  int start_ = 1;
  std::optional<int> increment_;
  bool termination_ = false;
  std::optional<int> expect_;
  bool reset_ = false;
};

}  // namespace ombrix::cli
