#include "tools/ombrix_cli/uart_commands.hpp"

#include <filesystem>

#include "OmbrixLib/programming.hpp"
#include "component_library/config_templates/config_names.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "platform/utf8_path.hpp"
#include "tools/ombrix_cli/cli_output.hpp"

namespace ombrix::cli {

namespace {
using nlohmann::json;
}  // namespace

UartCommands::UartCommands(CLI::App& app) : app_(app) {
  program_ = app.add_subcommand("uart-program",
                                "Program an image (.bin or .hex) through an NXP LPC boot loader on --port with lpc21isp "
                                "(a Vantrel device in its mode 9)");
  erase_ = app.add_subcommand("uart-erase", "Erase the NXP LPC part on --port with lpc21isp (its blank image)");
  program_->add_option("file", file_, "Firmware image, .bin or .hex")->required();
  for (auto* c : {program_, erase_}) {
    // "--port" and the other global options may follow the subcommand.
    c->fallthrough();
    c->add_option("--baud", baud_, "Rate for the tool (default: the settings' rate for the action)")
        ->check(CLI::PositiveNumber);
    c->add_option("--sync-tries", tries_, "Synchronisation attempts (default 1)")->check(CLI::Range(1, 100));
    c->add_option("--lpc21isp", tool_, "The lpc21isp program (default: the system's)");
  }
}

std::optional<int> UartCommands::run() {
  if (*program_) return run_(false);
  if (*erase_) return run_(true);
  return std::nullopt;
}

int UartCommands::run_(bool erase) {
  const Global g = globals(app_);
  if (g.port.empty()) return fail(g, EXIT_BAD_INPUT, "Give the port of the part's boot loader: --port P");
  if (!erase) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::path_from_utf8(file_), ec))
      return fail(g, EXIT_BAD_INPUT, "No file found in the provided path '" + file_ + "'");
  }
  Json settings = DefaultSettings::get_config(ConfigReaderKey::UART_PROGRAMMING);
  if (baud_) settings[erase ? UartProgAttrName::BAUDRATE_ERASE : UartProgAttrName::BAUDRATE_PROG] = *baud_;
  if (tries_) settings[UartProgAttrName::SYNC_RETRIES] = *tries_;
  if (!tool_.empty()) settings[UartTool::TOOL_PATH_SETTING] = tool_;

  UartProgramming uart(g.port, settings);
  bool launched = false;
  try {
    launched = uart.perform_program(erase ? UartOperation::ERASE : UartOperation::PROGRAM,
                                    erase ? std::nullopt : std::optional<std::string>(file_));
  } catch (const std::invalid_argument& e) {
    return fail(g, EXIT_BAD_INPUT, e.what());
  }
  const std::string image = platform::path_to_utf8(uart.last_image());
  if (uart.last_output().empty() && !uart.last_error().empty()) {
    if (erase && uart.last_error().starts_with("No file found"))
      return fail(g, EXIT_FAILED, "Couldn't locate the erase bin file.");
    return fail(g, EXIT_FAILED, "Error: " + uart.last_error());
  }
  const UartOutcome outcome = uart.last_outcome();
  const std::string message = uart_outcome_message(outcome, erase, g.port);
  const bool ok = launched && !uart_outcome_is_error(outcome);
  json j{{"ok", ok},
         {"operation", erase ? UartOperation::ERASE : UartOperation::PROGRAM},
         {"port", g.port},
         {"image", image},
         {"message", message},
         {"output", uart.last_output()}};
  if (!ok) {
    if (g.json) {
      j["error"] = message;
      print(g, j, "");
    } else {
      std::cerr << "ombrix-cli: " << message << std::endl;
    }
    return EXIT_FAILED;
  }
  print(g, j, message + "\n");
  return EXIT_OK;
}

}  // namespace ombrix::cli
