#include "tools/ombrix_cli/stitch_command.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/utf8_path.hpp"
#include "tools/ombrix_cli/cli_output.hpp"
#include "ui/program/stitch_files.hpp"

namespace ombrix::cli {

StitchCommand::StitchCommand(CLI::App& app) : app_(app) {
  cmd_ = app.add_subcommand("stitch", "Join a boot loader and an application into one production image");
  cmd_->footer(
      "Writes OUT_with_bootloader.bin/.hex/.SHA1/.SHA256 and OUT_without_bootloader.bin/.SHA1/.SHA256 (a .bin or "
      ".hex ending of OUT is dropped), all of them or, when an input does not fit, none.");
  cmd_->add_option("--type", type_, "Controller of the fixture")
      ->required()
      ->check(CLI::IsMember({"lpc1114", "atsam"}));
  cmd_->add_option("bootloader", bootloader_, "Boot-loader image (.bin or .hex)")->required();
  cmd_->add_option("application", application_, "Application image (.bin or .hex)")->required();
  cmd_->add_option("out", out_, "Base name of the output files")->required();
}

std::optional<int> StitchCommand::run() {
  if (!cmd_ || !*cmd_) return std::nullopt;
  const Global g = globals(app_);
  StitchRequest request;
  request.type = type_ == "atsam" ? FirmwareType::ATSAM : FirmwareType::LPC_1114;
  request.bootloader = platform::path_from_utf8(bootloader_);
  request.application = platform::path_from_utf8(application_);
  request.base = stitch_base_name(platform::path_from_utf8(out_));
  StitchResult result;
  try {
    result = stitch_files(request, log::get("stitch"));
  } catch (const StitchError& e) {
    return fail(g, EXIT_BAD_INPUT, fmt::format("Nothing written: {}", e.what()));
  } catch (const std::exception& e) {
    return fail(g, EXIT_FAILED, fmt::format("Nothing written: {}", e.what()));
  }
  nlohmann::json files = nlohmann::json::array();
  std::string text = fmt::format("{} image of {} bytes: bootloader {} bytes, application {} bytes, CRC 0x{:04X}\n",
                                 firmware_type_name(request.type), result.image_size, result.bootloader_size,
                                 result.application_size, result.crc);
  for (const auto& f : result.outputs.all()) {
    files.push_back(platform::path_to_utf8(f));
    text += platform::path_to_utf8(f) + "\n";
  }
  print(g,
        {{"ok", true},
         {"type", type_},
         {"bootloader_size", result.bootloader_size},
         {"application_size", result.application_size},
         {"image_size", result.image_size},
         {"crc", fmt::format("0x{:04X}", result.crc)},
         {"files", files}},
        text);
  return EXIT_OK;
}

}  // namespace ombrix::cli
