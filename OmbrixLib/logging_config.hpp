#pragma once
// Process-wide logging: one logger per class (named after it), all writing
// to the same outputs: the console, the daily file beside the executable and,
// in the GUI, the log view.

#include <spdlog/spdlog.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::log {

using Logger = std::shared_ptr<spdlog::logger>;

// The logger named `name`; created on first use, attached to every output.
Logger get(std::string_view name);

// Upper-case level name as the log lines show it (DEBUG, INFO, WARNING, ERROR, CRITICAL).
std::string_view level_name(spdlog::level::level_enum lvl);

// Console "[{level}][{logger}] {message}" and the daily file
// "[{time}][{level}][{logger}] {message}" in the first of `folders` where it
// can be opened (missing folders are created). The first record names the
// file. Without folders: log_folders().
void setup_logging();
void setup_logging(const std::filesystem::path& folder);
void setup_logging(const std::vector<std::filesystem::path>& folders);

// Where the daily file goes, in order of preference: beside the executable
// when the program runs from a build tree or a self-contained install (a
// Windows folder); then the per-user state folder "OmbrixTool" (the place of
// an installed tree, whose bin/ is no place for logs, and of an executable
// folder that cannot be written); an installed tree's executable folder as a
// last resort, so that a run without a home folder still keeps its log.
std::vector<std::filesystem::path> log_folders();

// Root logger for stand-alone tools: DEBUG, one console output in the file format.
Logger get_basic_logger();

// Adds or removes an output on every logger, present and future.
void add_sink(const spdlog::sink_ptr& sink);
void remove_sink(const spdlog::sink_ptr& sink);

// Removes every output (tests; a fresh start of the logging set-up).
void reset();

// "ombrix_gui_{YYYY-MM-DD}.log" for the given local date.
std::string log_file_name(const std::tm& local_date);

// Daily file output that, at each local midnight, moves the current file to
// "{file}.{date of the day that ended}" and carries on in a new file of the
// same name. Rotated files are never deleted. When the new file cannot be
// opened, records go on into the old one (where the system lets a file be
// renamed while open) and the open is tried again at every record; the
// console output is not affected. `now` is injectable for tests.
class MidnightRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using NowFn = std::function<std::chrono::system_clock::time_point()>;
  explicit MidnightRotatingFileSink(std::filesystem::path file, NowFn now = {});
  ~MidnightRotatingFileSink() override;
  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_();
  void rotate_if_due_(std::chrono::system_clock::time_point now);
  void reopen_();

  std::filesystem::path path_;
  NowFn now_;
  std::FILE* file_ = nullptr;
  bool reopen_due_ = false;        // the day changed and the new file is not open yet
  bool reopen_reported_ = false;   // the failed open was told once
  int current_day_ = -1;  // days since epoch, local, of the open file
  std::tm current_date_{};
};

// Keeps records in memory: tests read what was logged.
struct Record {
  spdlog::level::level_enum level;
  std::string logger;
  std::string message;
};

class MemorySink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> records();
  std::vector<std::string> messages();  // message texts only, in order
  bool contains(std::string_view text);  // any message containing `text`
  void clear();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

// Adds a MemorySink for the life of the scope.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  MemorySink& sink() { return *sink_; }
  bool contains(std::string_view text) { return sink_->contains(text); }
  std::vector<std::string> messages() { return sink_->messages(); }

 private:
  std::shared_ptr<MemorySink> sink_;
};

// Pattern flag %U: the upper-case level name.
std::unique_ptr<spdlog::formatter> make_formatter(const std::string& pattern);
inline constexpr const char* kConsolePattern = "[%U][%n] %v";
inline constexpr const char* kFilePattern = "[%Y-%m-%d %H:%M:%S,%e][%U][%n] %v";

}  // namespace ombrix::log
