#include "OmbrixLib/programming.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "component_library/config_templates/config_names.hpp"
#include "platform/app_data.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with_no_case(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && lower_text(text.substr(text.size() - tail.size())) == tail;
}

int int_setting(const Json& settings, const char* name, int fallback) {
  if (!settings.is_object()) return fallback;
  auto it = settings.find(name);
  if (it == settings.end() || !it->is_number_integer()) return fallback;
  return it->get<int>();
}

std::string text_setting(const Json& settings, const char* name, const std::string& fallback) {
  if (!settings.is_object()) return fallback;
  auto it = settings.find(name);
  if (it == settings.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

// Bytes that are not UTF-8 become U+FFFD: the log view and the boxes take
// UTF-8 only, and a tool may print anything.
std::string as_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    // Overlong forms and surrogates are not UTF-8 either.
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90) && c <= 0xF4;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes, i, len);
    i += len;
  }
  return out;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string absolute_utf8(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(platform::path_from_utf8(path), ec);
  return ec ? path : platform::path_to_utf8(abs);
}

}  // namespace

fs::path extras_folder() { return platform::resource_folder() / "extras"; }

ToolRun run_tool(const ToolCommand& command, std::chrono::seconds timeout) {
  ToolRun run;
  auto r = platform::run_process(command.argv, {.timeout = timeout, .merge_stderr = true});
  run.started = r.started;
  run.timed_out = r.timed_out;
  run.exit_code = r.exit_code;
  run.output = std::move(r.output);
  if (!r.started)
    run.error = fmt::format("cannot run '{}': {}", command.argv.empty() ? "" : command.argv.front(), r.error);
  else if (r.timed_out)
    run.error = fmt::format("'{}' did not finish within {} s and was stopped", command.argv.front(), timeout.count());
  return run;
}

std::string keep_in_log_file(const std::string& output, const fs::path& log_file, const log::Logger& logger) {
  std::error_code ec;
  fs::path file = log_file.is_absolute() ? log_file : fs::current_path(ec) / log_file;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(output.data(), static_cast<std::streamsize>(output.size()));
    if (!out) {
      logger->warn("Cannot keep the tool's output in {}; using it as captured",
                      platform::path_to_utf8(file));
      return as_utf8(output);
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(file, ec);
  return as_utf8(text);
}

// ---- lpc21isp -----------------------------------------------------------------

UartTool UartTool::windows(const fs::path& extras) { return UartTool{extras / "lpc21isp.exe", true, 0}; }

UartTool UartTool::posix(const fs::path& program) { return UartTool{program, false, 9600}; }

UartTool UartTool::for_this_system(const Json& settings) {
  const std::string configured = text_setting(settings, UartTool::TOOL_PATH_SETTING, "");
#if defined(_WIN32)
  UartTool tool = windows(extras_folder());
#else
  UartTool tool = posix("lpc21isp");
#endif
  if (!configured.empty()) tool.program = platform::path_from_utf8(configured);
  return tool;
}

std::string uart_image_option(const std::string& image) { return ends_with_no_case(image, "bin") ? "-bin" : "-hex"; }

ToolCommand uart_command(const UartTool& tool, const std::string& image, const std::string& port, int baud,
                         int sync_retries, const std::string& log_file) {
  // The tool reads an argument that starts with "-" as an option.
  if (port.empty() || port.front() == '-') throw std::invalid_argument(fmt::format("Invalid COM port '{}'", port));
  const std::string program = platform::path_to_utf8(tool.program);
  const std::string image_arg = absolute_utf8(image);
  const std::string port_arg = tool.device_prefix ? "\\\\.\\" + port : port;
  const std::string type = uart_image_option(image);
  const std::string tries = "-try" + std::to_string(sync_retries);
  ToolCommand cmd;
  cmd.argv = {program,   "-control", "-wipe",  "-verify", type, tries, image_arg, port_arg, std::to_string(baud),
              std::to_string(UartTool::CRYSTAL_KHZ)};
  cmd.text = fmt::format("{} -control -wipe -verify {} {} {} {} {} {}", quoted(program), type, tries, quoted(image_arg),
                         port_arg, baud, UartTool::CRYSTAL_KHZ);
  if (!log_file.empty()) cmd.text += " > " + log_file + " 2>&1";
  return cmd;
}

UartOutcome classify_uart_output(std::string_view output) {
  const std::string text = lower_text(output);
  if (text.find("no answer on '?'") != std::string::npos) return UartOutcome::NoAnswer;
  if (text.find("finished and verified correct") != std::string::npos) return UartOutcome::Done;
  if (text.find("can't open com-port") != std::string::npos) return UartOutcome::CannotOpenPort;
  return UartOutcome::Failed;
}

bool uart_outcome_is_error(UartOutcome outcome) { return outcome != UartOutcome::Done; }

std::string uart_outcome_message(UartOutcome outcome, bool erase, const std::string& port) {
  switch (outcome) {
    case UartOutcome::NoAnswer:
      return "No Response.\nNote: If Vantrel, ensure it is set to mode 9.";
    case UartOutcome::Done:
      return erase ? "Erasing Successfully." : "Programming Successfully.";
    case UartOutcome::CannotOpenPort:
      return fmt::format(
          "Can't open COM-Port. Please check the connection. Make sure no other program is using the {}.", port);
    case UartOutcome::Failed:
      break;
  }
  return "Failed to program. Please reset the connection and try again.";
}

UartProgramming::UartProgramming(std::string com_port, Json settings)
    : com_port_(std::move(com_port)), settings_(std::move(settings)), logger_(log::get("UartProgramming")) {}

void UartProgramming::update_settings(Json settings) { settings_ = std::move(settings); }

fs::path UartProgramming::erase_image(const Json& settings) {
  return extras_folder() / platform::path_from_utf8(text_setting(settings, UartProgAttrName::ERASE_BIN, "blank.bin"));
}

bool UartProgramming::perform_program(const std::string& operation, const std::optional<std::string>& binary_file) {
  const bool program = operation == UartOperation::PROGRAM;
  if (!program && operation != UartOperation::ERASE)
    throw std::invalid_argument(
        fmt::format("Invalid operation. Supported operations are 'program' and 'erase', provided '{}'", operation));
  if (program && (!binary_file || binary_file->empty())) throw std::invalid_argument("Provide binary file for program");
  last_output_.clear();
  last_error_.clear();
  last_outcome_ = UartOutcome::Failed;
  last_image_ = program ? platform::path_from_utf8(*binary_file) : erase_image(settings_);
  std::error_code ec;
  if (!fs::is_regular_file(last_image_, ec)) {
    last_error_ = fmt::format("No file found in the provided path '{}'", platform::path_to_utf8(last_image_));
    logger_->error("{}", last_error_);
    return false;
  }
  const UartTool tool = UartTool::for_this_system(settings_);
  const int configured = program ? int_setting(settings_, UartProgAttrName::BAUDRATE_PROG, 57600)
                                 : int_setting(settings_, UartProgAttrName::BAUDRATE_ERASE, 2400);
  const int baud = tool.usable_baud(configured);
  if (baud != configured)
    logger_->warn("lpc21isp on this system takes no rate below {}: {} at {} instead of {}", tool.min_baud,
                     operation, baud, configured);
  const ToolCommand cmd = uart_command(tool, platform::path_to_utf8(last_image_), com_port_, baud,
                                       int_setting(settings_, UartProgAttrName::SYNC_RETRIES, 1));
  logger_->info("uart_cmd to program {}", cmd.text);
  const ToolRun run = run_tool(cmd, UartTool::RUN_LIMIT);
  if (!run.started) {
    last_error_ = run.error;
    logger_->error("{}", last_error_);
    return false;
  }
  last_error_ = run.error;
  last_output_ = as_utf8(run.output);
  logger_->info("status '{}'", last_output_);
  last_outcome_ = classify_uart_output(last_output_);
  return last_output_.find(LAUNCHED) != std::string::npos;
}

// ---- serial ports ------------------------------------------------------------

bool same_serial_port(const std::string& a, const std::string& b) {
#if defined(_WIN32)
  if (lower_text(a) == lower_text(b)) return true;
#else
  if (a == b) return true;
#endif
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(platform::path_from_utf8(a), ea);
  const fs::path cb = fs::canonical(platform::path_from_utf8(b), eb);
  return !ea && !eb && ca == cb;
}

// ---- LPCXpresso ---------------------------------------------------------------

const std::vector<LpcController>& lpc_controllers() {
  static const std::vector<LpcController> list{
      {"LPC1114", "LPC1114/333", "LPC11_12_13_56K_8K.cfx"},
      {"LPC1112", "LPC1112FD/102", "LPC11_12_13_16K_2K.cfx"},
      {"LPC1768", "LPC1768", "LPC175x_6x_512.cfx"},
  };
  return list;
}

std::optional<LpcController> lpc_controller(const std::string& choice) {
  for (const auto& c : lpc_controllers())
    if (c.choice == choice) return c;
  return std::nullopt;
}

fs::path LpcLinkTools::boot_script() const { return folder / "Scripts" / "bootLPCXpresso.cmd"; }

fs::path LpcLinkTools::flash_tool() const {
#if defined(_WIN32)
  return folder / "crt_emu_lpc11_13_nxp.exe";
#else
  return folder / "crt_emu_lpc11_13_nxp";
#endif
}

std::optional<fs::path> LpcLinkTools::missing() const {
  std::error_code ec;
  for (const auto& p : {boot_script(), flash_tool()})
    if (!fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

ToolCommand LpcLinkTools::boot_command() const {
  const std::string script = platform::path_to_utf8(boot_script());
  ToolCommand cmd;
#if defined(_WIN32)
  // A batch file runs only inside the command interpreter; its one argument
  // is fixed here, and the path comes from the settings.
  cmd.argv = {"cmd.exe", "/d", "/c", script, "hid"};
#else
  cmd.argv = {script, "hid"};
#endif
  cmd.text = quoted(script) + " hid";
  return cmd;
}

ToolCommand LpcLinkTools::program_command(const std::string& image, const LpcController& controller,
                                          const std::string& log_file) const {
  const std::string tool = platform::path_to_utf8(flash_tool());
  const std::string image_arg = absolute_utf8(image);
  ToolCommand cmd;
  cmd.argv = {tool,
              "-flash-load-exec",
              image_arg,
              "-g",
              "-2",
              "-vendor=NXP",
              "-p" + controller.part,
              "-wire=hid",
              "-s250",
              "-flash-driver=" + controller.flash_driver,
              "--debug",
              "4"};
  cmd.text = fmt::format("{} -flash-load-exec {} -g -2 -vendor=NXP -p{} -wire=hid -s250 -flash-driver={} --debug 4",
                         tool, quoted(image_arg), controller.part, controller.flash_driver);
  if (!log_file.empty()) cmd.text += " > " + log_file + " 2>&1";
  return cmd;
}

}  // namespace ombrix
