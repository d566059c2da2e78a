#pragma once
// Programming a controller chip directly, outside RDM, by running the outside
// tools that do it and reading what they print: lpc21isp through an NXP LPC
// part's serial boot loader (the Vantrel device in its mode 9 passes its
// port through to one), and NXP's LPCXpresso tools through an LPC-Link probe.
//
// The tools run from an argument vector, never through a shell: a file or
// port name is one argument whatever it holds (spaces, quotes, "$", ";"),
// and nothing else can run. What they print to standard output and error is
// captured here and kept in the run's log file, as the shell redirection
// people know from the tools' documentation would; that command line is
// still what the log shows, so a person can repeat a run by hand.
//
// UartProgramming is lpc21isp without a window (production scripts); the
// UART and LPC panels build on the same pieces.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

// The program's folder of shipped helper files ("blank.bin", and on Windows
// "lpc21isp.exe"), inside its resource folder.
std::filesystem::path extras_folder();

// An outside tool's run as argument vector, with the command line a person
// reads in the log.
struct ToolCommand {
  std::vector<std::string> argv;
  std::string text;
};

// What a run of an outside tool gave. `started` is false when the tool could
// not be run at all (`error` says why).
struct ToolRun {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;
  std::string output;  // standard output and error, merged
  std::string error;
};

// Runs `command` without a shell, with standard output and error merged.
ToolRun run_tool(const ToolCommand& command, std::chrono::seconds timeout);

// The run's output kept in `log_file` (a relative name is taken in the
// working folder), read back as UTF-8 and the file deleted, as the tools'
// own log redirection would leave it. The captured text stands in when the
// file cannot be written.
std::string keep_in_log_file(const std::string& output, const std::filesystem::path& log_file,
                             const log::Logger& logger);

// ---- lpc21isp -----------------------------------------------------------------

struct UartOperation {
  static constexpr const char* PROGRAM = "program";
  static constexpr const char* ERASE = "erase";
};

// Where lpc21isp is and how it names ports on this system.
struct UartTool {
  std::filesystem::path program;
  // Ports are written after the Windows device prefix "\\.\".
  bool device_prefix = false;
  // The lowest rate the tool takes; lower configured rates are raised to it.
  int min_baud = 0;

  // The setting that names the program ("uart_programming" section).
  static constexpr const char* TOOL_PATH_SETTING = "tool_path";
  // The crystal frequency of the maker's boards, in kHz.
  static constexpr int CRYSTAL_KHZ = 12000;
  // lpc21isp synchronises and writes a whole part well within this; a run
  // that takes longer has hung.
  static constexpr std::chrono::seconds RUN_LIMIT{180};

  // The rate to give the tool for a configured one. The boot loader follows
  // the host's rate (auto-baud), so a raised rate changes only the speed.
  int usable_baud(int configured) const { return std::max(configured, min_baud); }

  // Windows: "lpc21isp.exe" in the extras folder, with the device prefix.
  // Elsewhere: the system's lpc21isp (Debian's takes no rate below 9600)
  // found on the PATH. A non-empty "tool_path" setting names the program
  // on any system.
  static UartTool for_this_system(const Json& settings);
  static UartTool windows(const std::filesystem::path& extras);
  static UartTool posix(const std::filesystem::path& program);
};

// "-bin" for a path ending in "bin" (any case), "-hex" otherwise.
std::string uart_image_option(const std::string& image);

// `"{tool}" -control -wipe -verify -{type} -try{retries} "{image}" {port} {baud} 12000`,
// with " > {log file} 2>&1" in the text when a log file is given. The image
// is passed as an absolute path, so no file name reads as an option.
// Throws std::invalid_argument for a port name that would read as an option.
ToolCommand uart_command(const UartTool& tool, const std::string& image, const std::string& port, int baud,
                         int sync_retries, const std::string& log_file = {});

// How an lpc21isp run ended, from its output (any case).
enum class UartOutcome {
  NoAnswer,        // "no answer on '?'"
  Done,            // "finished and verified correct"
  CannotOpenPort,  // "can't open com-port"
  Failed,          // anything else
};
UartOutcome classify_uart_output(std::string_view output);
bool uart_outcome_is_error(UartOutcome outcome);
// The message for the user: "Programming Successfully." or "Erasing
// Successfully." for `erase`, and the reasons of the failures.
std::string uart_outcome_message(UartOutcome outcome, bool erase, const std::string& port);

class UartProgramming {
 public:
  static constexpr const char* LAUNCHED = "Now launching the brand new code";

  // `settings`: the UART programming section of the configuration.
  UartProgramming(std::string com_port, Json settings);

  void update_settings(Json settings);

  // Programs `binary_file` ("program") or the erase image ("erase") into the
  // chip on the port. True when the tool launched the new code. Throws
  // std::invalid_argument for another operation, or "program" without a
  // file.
  bool perform_program(const std::string& operation, const std::optional<std::string>& binary_file = std::nullopt);

  // The last run: what the tool printed, why it could not run, and how it
  // ended.
  const std::string& last_output() const { return last_output_; }
  const std::string& last_error() const { return last_error_; }
  UartOutcome last_outcome() const { return last_outcome_; }
  const std::filesystem::path& last_image() const { return last_image_; }

  // The erase image of `settings` in the extras folder.
  static std::filesystem::path erase_image(const Json& settings);

 private:
  std::string com_port_;
  Json settings_;
  log::Logger logger_;
  std::string last_output_;
  std::string last_error_;
  UartOutcome last_outcome_ = UartOutcome::Failed;
  std::filesystem::path last_image_;
};

// Two names of the same serial port: equal names (any case on Windows), or
// links to the same device file.
bool same_serial_port(const std::string& a, const std::string& b);

// ---- LPCXpresso ---------------------------------------------------------------

// A controller the LPC-Link probe can flash, with the part name and flash
// driver that crt_emu takes for it.
struct LpcController {
  std::string choice;
  std::string part;
  std::string flash_driver;
};
const std::vector<LpcController>& lpc_controllers();
// Nothing for a name not in the list.
std::optional<LpcController> lpc_controller(const std::string& choice);

// The two LPCXpresso tools in an installation's tools folder.
struct LpcLinkTools {
  std::filesystem::path folder;

  std::filesystem::path boot_script() const;  // Scripts/bootLPCXpresso.cmd
  std::filesystem::path flash_tool() const;   // crt_emu_lpc11_13_nxp(.exe)
  // The first of the two that is not there; nothing when both are.
  std::optional<std::filesystem::path> missing() const;

  // `"{boot script}" hid`.
  ToolCommand boot_command() const;
  // `{flash tool} -flash-load-exec "{image}" -g -2 -vendor=NXP -p{part}
  // -wire=hid -s250 -flash-driver={driver} --debug 4 > {log file} 2>&1`.
  ToolCommand program_command(const std::string& image, const LpcController& controller,
                              const std::string& log_file) const;

  // Booting the probe and flashing a part take well under this.
  static constexpr std::chrono::seconds RUN_LIMIT{120};
};

}  // namespace ombrix
