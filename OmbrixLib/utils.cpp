/*
 * Helpers for per-user files, firmware images, spreadsheets, timed delays, value-to-text and child
 * processes. Writes to disk go through write_file_atomically: content goes to a randomly named
 * temporary file beside the target, is flushed, and commit_file renames it over the target. On
 * POSIX the folder is flushed after the rename as well. Most readers log a missing file and return
 * empty or null, and write and commit failures are thrown as std::runtime_error.
 */
#include "OmbrixLib/utils.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/file_formats/xlsx.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "platform/app_data.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix {
namespace fs = std::filesystem;

namespace {

// One logger, created on first use and shared by every IOUtils call.
log::Logger io_logger() {
  static log::Logger l = log::get("IOUtils");
  return l;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The generator and its mutex are shared by all threads, so the lock keeps concurrent callers from
// using the generator at once. A name looks like ".config.json.<16 hex digits>.tmp" in the
// target's folder.
fs::path temp_name_for(const fs::path& target) {
  static std::mt19937_64 gen{std::random_device{}()};
  static std::mutex m;
  std::lock_guard lk(m);
  // A bare file name has an empty parent, so "." keeps the temporary file in the current folder.
  auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return folder / fmt::format(".{}.{:016x}.tmp", target.filename().string(), gen());
}

#if !defined(_WIN32)
void fsync_path(const fs::path& p, bool directory) {
  // A folder is opened read-only to flush its entries, while a file is opened for writing.
  int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    if (directory) return;  // some file systems do not let folders be opened; the rename still stands
    throw std::runtime_error(fmt::format("cannot open '{}': {}", p.string(), std::strerror(errno)));
  }
  int rc = ::fsync(fd);
  // errno is saved before close, which could overwrite it.
  int err = errno;
  ::close(fd);
  // A failed folder flush is ignored; only a file flush failure throws.
  if (rc != 0 && !directory) throw std::runtime_error(fmt::format("cannot flush '{}': {}", p.string(), std::strerror(err)));
}
#endif

std::string number_text(double v) { return fmt::format("{}", v); }

}  // namespace

// ---- per-user files --------------------------------------------------------

fs::path IOUtils::get_appdata_path() {
  fs::path p = platform::user_app_data_folder();
  if (p.empty()) throw std::runtime_error("APPDATA environment variable not found");
  return p;
}

fs::path IOUtils::get_resource_path(std::string_view file_name) {
  std::error_code ec;
  fs::path shipped = platform::resource_folder() / fs::path(std::string(file_name));
  if (fs::exists(shipped, ec)) return shipped;
  // A failure to read the current folder leaves an empty path, so the result is the bare file
  // name.
  return fs::current_path(ec) / fs::path(std::string(file_name));
}

void IOUtils::ensure_directory_exists(const fs::path& folder) {
  std::error_code ec;
  // An existing folder returns early; otherwise errors from creation are reported with the folder
  // name.
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error(fmt::format("cannot create folder '{}': {}", folder.string(), ec.message()));
}

fs::path IOUtils::appdata_file(std::string_view file_name, std::string_view app_folder, const fs::path& root) {
  fs::path base = root.empty() ? get_appdata_path() : root;
  return base / fs::path(std::string(app_folder)) / fs::path(std::string(file_name));
}

std::optional<Json> IOUtils::read_json_from_appdata(std::string_view file_name, std::string_view app_folder,
                                                    const fs::path& root) {
  fs::path path = appdata_file(file_name, app_folder, root);
  // The folder is created even when only reading, so a missing folder throws here instead of being
  // logged as a missing file.
  ensure_directory_exists(path.parent_path());
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    io_logger()->error("File not found: {}", path.string());
    return std::nullopt;
  }
  try {
    // Parse errors are caught below and turned into null.
    Json content = ReadJson(path).read_json_file();
    io_logger()->debug("File read from {}", path.string());
    return content;
  } catch (const std::exception& e) {
    io_logger()->error("Error reading file: {}. Might be incorrect format.", e.what());
    return std::nullopt;
  }
}

void IOUtils::write_json_to_appdata(std::string_view file_name, const Json& content, std::string_view app_folder,
                                    const fs::path& root) {
  fs::path path = appdata_file(file_name, app_folder, root);
  ensure_directory_exists(path.parent_path());
  write_file_atomically(path, dump_json(content));
  io_logger()->debug("File saved to {}", path.string());
}

void IOUtils::copy_configs_to_appdata(const fs::path& source_path, std::string_view app_folder,
                                      std::string_view file_name, const fs::path& root) {
  fs::path dest = appdata_file(file_name, app_folder, root);
  ensure_directory_exists(dest.parent_path());
  std::error_code ec;
  // A missing source is logged at debug level, not as an error, and leaves the user copy
  // untouched.
  if (!fs::exists(source_path, ec)) {
    io_logger()->debug("Source configs.json not found at {}", source_path.string());
    return;
  }
  std::ifstream in(source_path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot read '{}'", source_path.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  // The copy is read whole into memory, then written through the same atomic path as JSON saves.
  write_file_atomically(dest, ss.str());
  io_logger()->debug("Moved configs.json to {}", dest.string());
}

bool IOUtils::is_file_exists(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  io_logger()->error("File not found: {}", path.string());
  return false;
}

// Same result and the same logging as is_file_exists.
bool IOUtils::check_file_exists(const fs::path& path) { return is_file_exists(path); }

void IOUtils::write_file_atomically(const fs::path& path, std::string_view content) {
  fs::path tmp = temp_name_for(path);
  try {
    std::FILE* f = platform::open_file(tmp, "wb");
    if (!f) throw std::runtime_error(fmt::format("cannot create '{}': {}", platform::path_to_utf8(tmp), std::strerror(errno)));
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Each step runs even after an earlier one failed, so the file is always flushed and closed;
    // ok keeps the first failure.
    ok = (std::fflush(f) == 0) && ok;
#if defined(_WIN32)
    ok = (_commit(_fileno(f)) == 0) && ok;
#else
    ok = (::fsync(fileno(f)) == 0) && ok;
#endif
    // Taken before fclose, so the message shows the write or flush error rather than one from
    // closing.
    int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw std::runtime_error(fmt::format("cannot write '{}': {}", platform::path_to_utf8(tmp), std::strerror(err)));
    commit_file(tmp, path);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
}

void IOUtils::commit_file(const fs::path& tmp, const fs::path& target) {
#if defined(_WIN32)
  if (!MoveFileExW(tmp.wstring().c_str(), target.wstring().c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw std::runtime_error(fmt::format("cannot replace '{}' (error {})", target.string(), GetLastError()));
  }
#else
  // The data must be on disk before the rename makes it visible under the target name.
  fsync_path(tmp, false);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    throw std::runtime_error(fmt::format("cannot replace '{}': {}", target.string(), std::strerror(errno)));
  }
  // The rename itself must reach the disk too, or a power cut could bring back the old name.
  fsync_path(target.parent_path().empty() ? fs::path(".") : target.parent_path(), true);
#endif
}

// ---- firmware images -------------------------------------------------------

std::optional<std::vector<std::uint8_t>> IOUtils::read_binary_file(const fs::path& path) {
  try {
    // The extension is lowercased, so "IMAGE.HEX" is read as Intel HEX.
    std::string ext = lower(path.extension().string());
    if (ext != ".hex" && ext != ".bin") {
      // Thrown inside the try, so a wrong extension is logged and returns null rather than
      // escaping.
      throw std::invalid_argument("Invalid file extension. Supported extensions are .bin and .hex.");
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      io_logger()->error("Error: File '{}' not found.", path.string());
      return std::nullopt;
    }
    if (ext == ".hex") return intel_hex::read_file(path).data;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot open '{}'", path.string()));
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a stream failure counts as an error here; reaching end of file is the normal stop.
    if (in.bad()) throw std::runtime_error(fmt::format("cannot read '{}'", path.string()));
    return data;
  } catch (const std::exception& e) {
    io_logger()->error("Error: {}", e.what());
    return std::nullopt;
  }
}

// ---- spreadsheets ----------------------------------------------------------

namespace {
// Text form of a value written to a spreadsheet cell.
std::string cell_text(const Json& v) {
  // Strings go in unquoted and floats in their shortest text; other values go in their JSON form,
  // for example true or 42.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return number_text(v.get<double>());
  return v.dump();
}
}  // namespace

void IOUtils::export_to_excel_file(const fs::path& output_file, const std::vector<std::string>& headers,
                                   const std::vector<Json>& rows) {
  xlsx::Workbook wb;
  std::error_code ec;
  // An existing workbook is reused as it stands; its header row is not checked against headers.
  if (fs::exists(output_file, ec)) {
    wb = xlsx::read_workbook(output_file);
  } else {
    wb.sheets.emplace_back();
    // Header cells are set in row 1, columns 1 onward, with the last argument true.
    for (std::size_t c = 0; c < headers.size(); ++c) wb.sheets[0].set(1, static_cast<int>(c) + 1, headers[c], true);
  }
  auto& sheet = wb.active_sheet();
  // r is the last used row, at least 1 (the header). For example, with rows up to 5 used, rows[0]
  // lands in row 6.
  int r = std::max(sheet.max_row(), 1);
  for (std::size_t c = 0; c < headers.size(); ++c) {
    for (std::size_t j = 0; j < rows.size(); ++j) {
      const Json& row = rows[j];
      // A row that is not an object, a missing key and a null value each leave the cell empty; the
      // row's place is still kept.
      if (!row.is_object()) continue;
      auto it = row.find(headers[c]);
      if (it == row.end() || it->is_null()) continue;
      // The row comes from j, not from how many rows were written, so every input row keeps its
      // own line across columns.
      sheet.set(r + static_cast<int>(j) + 1, static_cast<int>(c) + 1, cell_text(*it));
    }
  }
  xlsx::write_workbook(output_file, wb);
}

std::vector<Json> IOUtils::import_from_excel_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    io_logger()->error("File not found: {}", file.string());
    return {};
  }
  auto wb = xlsx::read_workbook(file, true);
  const auto& sheet = wb.active_sheet();
  // Header cells are turned into text the same way values are written, so exported tables read
  // back under the same names.
  auto headers = xlsx::table_headers(sheet, [](const Json& h) { return cell_text(h); });
  std::vector<Json> out;
  // A sheet without headers gives no rows, even when later rows hold data.
  if (headers.empty()) return out;
  // Every row from 2 to the last one holding a value (a gap row as nulls);
  // a far cell must not make a million rows of them.
  auto used = sheet.used_rows();
  // used_rows is taken as ascending, so its last entry is the lowest row below which nothing is
  // set.
  int last_row = used.empty() ? 0 : used.back();
  if (last_row > xlsx::MAX_TABLE_ROWS)
    throw xlsx::XlsxError(fmt::format("sheet '{}' reaches row {}; a table holds at most {} rows", sheet.name, last_row,
                                      xlsx::MAX_TABLE_ROWS));
  // Row 1 holds the headers, so data starts at row 2. Each row maps every header name to its cell,
  // so empty cells come back as whatever sheet.value returns for them.
  for (int r = 2; r <= last_row; ++r) {
    Json row = Json::object();
    for (const auto& [c, name] : headers) row[name] = sheet.value(r, c);
    out.push_back(std::move(row));
  }
  return out;
}

// ---- delay -------------------------------------------------------------------

bool Utils::delay(double seconds) {
  static log::Logger logger = log::get("Utils");
  // Written as a negation so NaN also fails the check.
  if (!(seconds > 0)) {
    logger->error("Time to wait is not valid: {}", seconds);
    return false;
  }
  logger->info("Waiting for {} seconds", seconds);
  // Under a second there is one sleep and no per-second lines.
  if (seconds < 1) {
    sleep_s(seconds);
    return true;
  }
  double whole = std::floor(seconds);
  // For example, 2.3 logs and sleeps "1" and "2" one second apart, then 0.3. Each sleep_s is a
  // stop point, so a forced stop can end the delay between steps.
  for (long t = 1; t <= static_cast<long>(whole); ++t) {
    logger->info(".... {} second", t);
    sleep_s(1);
  }
  // Rounded to the microsecond, so 2.3 waits and logs 0.3, not 0.2999999999999998.
  double frac = std::round((seconds - whole) * 1e6) / 1e6;
  if (frac > 0) {
    logger->info(".... {} second", frac);
    sleep_s(frac);
  }
  return true;
}

// ---- miscellany -------------------------------------------------------------

std::string GetTxt(const Json& value) {
  if (value.is_null()) return "";
  // false becomes "" and true becomes "true".
  if (value.is_boolean()) return value.get<bool>() ? "true" : "";
  if (value.is_number()) {
    // Any zero number, integer or float, gives the empty text.
    if (value.get<double>() == 0) return "";
    return value.is_number_float() ? number_text(value.get<double>()) : value.dump();
  }
  if (value.is_string()) return value.get<std::string>();
  // Reached only for arrays and objects, so [] and {} give "" while other containers give their
  // JSON text.
  if (value.empty()) return "";
  return value.dump();
}

std::string run_command(const std::vector<std::string>& argv, const CommandOptions& opts) {
  static log::Logger logger = log::get("run_command");
  platform::ProcessOptions po;
  po.working_dir = opts.working_dir;
  // Standard error is merged only when there is an output file.
  po.merge_stderr = !opts.output_file.empty();
  auto res = platform::run_process(argv, po);
  // A program that started and then failed still returns its output; only a failure to start
  // returns empty.
  if (!res.started) {
    logger->error("Cannot run '{}': {}", argv.empty() ? std::string() : argv[0], res.error);
    return {};
  }
  if (!opts.output_file.empty()) {
    // The file is truncated and written after the process ends; a write failure is logged but
    // still returns the output.
    std::ofstream out(opts.output_file, std::ios::binary | std::ios::trunc);
    out << res.output;
    if (!out) logger->error("Cannot write '{}'", opts.output_file.string());
  }
  return res.output;
}

}  // namespace ombrix
