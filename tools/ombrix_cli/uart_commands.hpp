#pragma once
// "uart-program --port P FILE" and "uart-erase --port P": lpc21isp through
// an NXP LPC part's serial boot loader (the Vantrel device in its mode 9),
// for production scripts. The built-in UART programming settings apply;
// options change the rate, the synchronisation attempts and the tool.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace ombrix::cli {

class UartCommands {
 public:
  explicit UartCommands(CLI::App& app);
  // After parsing: the exit code of the chosen subcommand, or nothing.
  std::optional<int> run();

 private:
  int run_(bool erase);

  CLI::App& app_;
  CLI::App* program_ = nullptr;
  CLI::App* erase_ = nullptr;
  std::string file_;
  std::optional<int> baud_;
  std::optional<int> tries_;
  std::string tool_;
};

}  // namespace ombrix::cli
