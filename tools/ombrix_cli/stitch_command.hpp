#pragma once
// "stitch" of ombrix-cli: a boot loader and an application joined into one
// production image for an LPC1114 or ATSAM fixture, written with its HEX
// form, the application alone and the hash files of both, as the stitcher
// panel writes them. Needs no interface.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace ombrix::cli {

class StitchCommand {
 public:
  explicit StitchCommand(CLI::App& app);
  // After parsing: the exit code when "stitch" was chosen.
  std::optional<int> run();

 private:
  CLI::App& app_;
  CLI::App* cmd_ = nullptr;
  std::string type_;
  std::string bootloader_;
  std::string application_;
  std::string out_;
};

}  // namespace ombrix::cli
