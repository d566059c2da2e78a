#include "OmbrixLib/logging_config.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/app_data.hpp"
#include "platform/utf8_path.hpp"

namespace ombrix::log {
namespace {

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    auto name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

struct Registry {
  std::mutex mutex;
  // Every logger writes to this one sink, which hands each record to the
  // sinks of the moment. Sinks come and go (the log view with its window, a
  // test's capture) while other threads log: the fan-out's own lock covers
  // both, where changing each logger's sink list would race with a record
  // being written through it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fan_out = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, Logger, std::less<>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &tt);
#else
  localtime_r(&tt, &tm);
#endif
  return tm;
}

int day_number(const std::tm& tm) {
  // Days since a fixed origin from the local calendar date, so that the day
  // changes exactly at local midnight.
  using namespace std::chrono;
  auto ymd = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
             day{static_cast<unsigned>(tm.tm_mday)};
  return sys_days{ymd}.time_since_epoch().count();
}

std::string date_text(const std::tm& tm) { return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday); }

}  // namespace

std::string_view level_name(spdlog::level::level_enum lvl) {
  switch (lvl) {
    case spdlog::level::trace: return "DEBUG";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "NOTSET";
  }
}

std::unique_ptr<spdlog::formatter> make_formatter(const std::string& pattern) {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<UpperLevelFlag>('U').set_pattern(pattern);
  return f;
}

Logger get(std::string_view name) {
  auto& r = registry();
  std::lock_guard lk(r.mutex);
  if (auto it = r.loggers.find(name); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), r.fan_out);
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::debug);
  r.loggers.emplace(std::string(name), logger);
  return logger;
}

void add_sink(const spdlog::sink_ptr& sink) { registry().fan_out->add_sink(sink); }

// Waits for a record being written through the sink: once this returns, the
// sink is used no more and its owner may go.
void remove_sink(const spdlog::sink_ptr& sink) { registry().fan_out->remove_sink(sink); }

void reset() { registry().fan_out->set_sinks({}); }

std::string log_file_name(const std::tm& local_date) { return "ombrix_gui_" + date_text(local_date) + ".log"; }

std::vector<std::filesystem::path> log_folders() {
  std::vector<std::filesystem::path> folders;
  auto exe = platform::executable_folder();
  bool installed_tree = platform::resource_folder() != exe;
  if (!installed_tree) folders.push_back(exe);
  if (auto state = platform::user_state_folder(); !state.empty()) folders.push_back(state / "OmbrixTool");
  // Nothing shared with other users (a temporary folder) is ever used.
  if (installed_tree) folders.push_back(exe);
  return folders;
}

void setup_logging() { setup_logging(log_folders()); }

void setup_logging(const std::filesystem::path& folder) { setup_logging(std::vector{folder}); }

void setup_logging(const std::vector<std::filesystem::path>& folders) {
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_formatter(make_formatter(kConsolePattern));
  console->set_level(spdlog::level::debug);
  add_sink(console);
  auto name = log_file_name(local_tm(std::chrono::system_clock::now()));
  std::vector<std::string> failures;
  for (const auto& folder : folders) {
    try {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      auto file = std::make_shared<MidnightRotatingFileSink>(folder / name);
      file->set_formatter(make_formatter(kFilePattern));
      file->set_level(spdlog::level::debug);
      add_sink(file);
      get("logging_config")->info("Log file: {}", platform::path_to_utf8(file->path()));
      for (const auto& f : failures) get("logging_config")->debug("Log file cannot be written: {}", f);
      return;
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
  }
  for (const auto& f : failures) get("logging_config")->warn("Log file cannot be written: {}", f);
}

Logger get_basic_logger() {
  static Logger root = [] {
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_formatter(make_formatter(kFilePattern));
    add_sink(console);
    return get("root");
  }();
  return root;
}

// ---- MidnightRotatingFileSink ----

MidnightRotatingFileSink::MidnightRotatingFileSink(std::filesystem::path file, NowFn now)
    : path_(std::move(file)), now_(now ? std::move(now) : NowFn([] { return std::chrono::system_clock::now(); })) {
  current_date_ = local_tm(now_());
  current_day_ = day_number(current_date_);
  open_();
}

MidnightRotatingFileSink::~MidnightRotatingFileSink() {
  if (file_) std::fclose(file_);
}

void MidnightRotatingFileSink::open_() {
  // The state folder holds the user's name, which may be outside the ANSI
  // code page on Windows.
  file_ = platform::open_file(path_, "ab");
  if (!file_) throw spdlog::spdlog_ex("cannot open log file " + platform::path_to_utf8(path_), errno);
}

void MidnightRotatingFileSink::rotate_if_due_(std::chrono::system_clock::time_point now) {
  auto tm = local_tm(now);
  int day = day_number(tm);
  if (day > current_day_) {
    auto rotated = path_;
    rotated += "." + date_text(current_date_);
#if defined(_WIN32)
    // Windows cannot rename an open file.
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
#endif
    std::error_code ec;
    std::filesystem::rename(path_, rotated, ec);
    current_day_ = day;
    current_date_ = tm;
    reopen_due_ = true;
  }
  if (reopen_due_) reopen_();
}

// The old file stays in use until the new one is open, so a failed open
// (full disk, folder gone, no handles left) neither stops the file output nor
// leaves it without a file; the next record tries again.
void MidnightRotatingFileSink::reopen_() {
  std::FILE* fresh = platform::open_file(path_, "ab");
  if (!fresh) {
    if (!reopen_reported_) {
      int err = errno;
      std::fprintf(stderr, "Log file %s cannot be opened (%s); trying again with the next record\n",
                   platform::path_to_utf8(path_).c_str(), std::strerror(err));
      reopen_reported_ = true;
    }
    return;
  }
  if (file_) std::fclose(file_);
  file_ = fresh;
  reopen_due_ = false;
  reopen_reported_ = false;
}

void MidnightRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  rotate_if_due_(now_());
  if (!file_) return;  // between a failed open and the next one only the console has the record
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  std::fwrite(buf.data(), 1, buf.size(), file_);
}

void MidnightRotatingFileSink::flush_() {
  if (file_) std::fflush(file_);
}

// ---- MemorySink ----

std::vector<Record> MemorySink::records() {
  std::lock_guard lk(mutex_);
  return records_;
}

std::vector<std::string> MemorySink::messages() {
  std::lock_guard lk(mutex_);
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (auto& r : records_) out.push_back(r.message);
  return out;
}

bool MemorySink::contains(std::string_view text) {
  std::lock_guard lk(mutex_);
  return std::any_of(records_.begin(), records_.end(),
                     [&](const Record& r) { return r.message.find(text) != std::string::npos; });
}

void MemorySink::clear() {
  std::lock_guard lk(mutex_);
  records_.clear();
}

void MemorySink::sink_it_(const spdlog::details::log_msg& msg) {
  records_.push_back(Record{msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                            std::string(msg.payload.data(), msg.payload.size())});
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<MemorySink>()) { add_sink(sink_); }
ScopedCapture::~ScopedCapture() { remove_sink(sink_); }

}  // namespace ombrix::log
