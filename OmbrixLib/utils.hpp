#pragma once
// Small utilities shared by the configuration store and the panels: the
// per-user file layer, firmware images and spreadsheets (IOUtils), a logged
// delay (Utils), and a few helpers of the library's miscellany.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixLib/json_parser.hpp"

namespace ombrix {

inline constexpr const char* APP_FOLDER_NAME = "OmbrixTool";

class IOUtils {
 public:
  // The per-user application-data folder: APPDATA where it is set, otherwise
  // the platform's per-user configuration folder (XDG on Linux). Throws
  // std::runtime_error("APPDATA environment variable not found") when there is none.
  static std::filesystem::path get_appdata_path();

  // A data file shipped with the program: in the program's resource folder
  // when it is there (beside the executable in a build tree, the data folder
  // of an installed tree), otherwise in the current working folder.
  static std::filesystem::path get_resource_path(std::string_view file_name);

  static void ensure_directory_exists(const std::filesystem::path& folder);

  // "{root}/{app_folder}/{file_name}"; an empty root means get_appdata_path().
  static std::filesystem::path appdata_file(std::string_view file_name, std::string_view app_folder = APP_FOLDER_NAME,
                                            const std::filesystem::path& root = {});

  // Null when the file is missing or is not JSON (logged at ERROR). Throws
  // when the folder cannot be found or created.
  static std::optional<Json> read_json_from_appdata(std::string_view file_name,
                                                    std::string_view app_folder = APP_FOLDER_NAME,
                                                    const std::filesystem::path& root = {});

  // Writes the content (4-space indentation, stored member order, non-ASCII
  // escaped). The previous file stays intact until the new one is complete
  // on disk, so a crash or a full disk never leaves a damaged file. Throws
  // std::runtime_error on failure.
  static void write_json_to_appdata(std::string_view file_name, const Json& content,
                                    std::string_view app_folder = APP_FOLDER_NAME,
                                    const std::filesystem::path& root = {});

  // Copies the shipped file over the user copy (when the source exists).
  static void copy_configs_to_appdata(const std::filesystem::path& source_path,
                                      std::string_view app_folder = APP_FOLDER_NAME,
                                      std::string_view file_name = "configs.json",
                                      const std::filesystem::path& root = {});

  static bool is_file_exists(const std::filesystem::path& path);
  static bool check_file_exists(const std::filesystem::path& path);

  // ".bin" byte for byte; ".hex" as Intel HEX, one contiguous image from the
  // lowest to the highest address with gaps holding 0xFF (see intel_hex.hpp).
  // Null on any failure (logged at ERROR).
  static std::optional<std::vector<std::uint8_t>> read_binary_file(const std::filesystem::path& path);

  // Appends rows to the active sheet of an xlsx workbook; a new workbook gets
  // a bold header row first. Every value is written as text. Throws
  // std::runtime_error when the workbook cannot be read or written; the old
  // file is then left as it was.
  static void export_to_excel_file(const std::filesystem::path& output_file, const std::vector<std::string>& headers,
                                   const std::vector<Json>& rows);

  // Rows 2.. of the active sheet as maps header -> value (text, number,
  // boolean, or null for an empty cell). Empty list for a missing file.
  // Throws std::runtime_error for a file that is not a readable workbook.
  static std::vector<Json> import_from_excel_file(const std::filesystem::path& file);

  // Replaces `path` with `content` so that the file always holds either the
  // old or the new content: a temporary file in the same folder, flushed to
  // disk, then renamed over the old one.
  static void write_file_atomically(const std::filesystem::path& path, std::string_view content);

  // Flushes the finished file `tmp` to disk and renames it over `target`
  // (both in the same folder). Throws std::runtime_error.
  static void commit_file(const std::filesystem::path& tmp, const std::filesystem::path& target);
};

class Utils {
 public:
  // Logged wait on the caller's thread, one line per whole second. False
  // (and no wait) for zero or negative seconds.
  static bool delay(double seconds);
};

// The empty text for zero, false, null or an empty value; otherwise the
// value's text form (texts unquoted, other values in their JSON form).
std::string GetTxt(const Json& value);

// Options of run_command.
struct CommandOptions {
  // When set, standard output and standard error also go to this file, as a
  // "> file 2>&1" redirection would send them.
  std::filesystem::path output_file;
  std::filesystem::path working_dir;
};

// Runs a program with its arguments (argv[0] is the program), waits for it
// and returns what it wrote to standard output; standard error is not
// captured. With an output file, output and errors go to the file and both
// are returned. No shell is involved: arguments are passed as they are, so
// file names or other outside text cannot change what runs. Empty when the
// program cannot be started (logged at ERROR).
std::string run_command(const std::vector<std::string>& argv, const CommandOptions& opts = {});

// SIP statistics of one fixture.
struct SipInfo {
  std::uint32_t dmx_pkts = 0;
  std::uint32_t dmx_chksum_errs = 0;
  std::uint32_t sip_pkts = 0;
  std::uint32_t sip_chksum_errs = 0;
  std::uint32_t sip_len_errs = 0;
  bool operator==(const SipInfo&) const = default;
};

// The last SIP errors of one fixture.
struct SipError {
  std::uint8_t dmx_chksum_seq = 0;
  std::uint8_t dmx_chksum = 0;
  std::uint8_t sip_chksum_seq = 0;
  std::uint8_t sip_chksum = 0;
  std::uint8_t dmx_len = 0;
  std::uint8_t sip_len = 0;
  bool operator==(const SipError&) const = default;
};

}  // namespace ombrix
