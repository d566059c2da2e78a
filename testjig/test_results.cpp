/*
 * Keeps one result record per DUT, with columns named after the configured tests and steps, and
 * appends those records to a CSV file. Step verdicts move each DUT's record from "Not tested" to
 * Passed, Failed or Not Tested, and per-DUT overrides are laid over the records when they are
 * read. GuiTable forwards colours and cell text to an optional table view and does nothing when
 * that view is null. LoadPCBSpecificConfig copies board-specific measurement limits into the step
 * parameters.
 */
#include "testjig/test_results.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace ombrix::testjig {

namespace {

// This text is also compared against GUI cell contents.
constexpr const char* kNotTestedYet = "Not tested";

// The step lists of a configuration that carry measurement limits.
std::vector<Json*> step_lists_of(Json& config) {
  // Returns pointers into config, valid only while those arrays stay in place. The lists are each
  // test's test_steps plus four top-level lists.
  std::vector<Json*> lists;
  if (config.contains("test_names") && config["test_names"].is_array()) {
    for (auto& test : config["test_names"]) {
      if (!test.is_object()) continue;
      for (auto& [name, body] : test.items()) {
        (void)name;
        if (body.is_object() && body.contains("test_steps") && body["test_steps"].is_array())
          lists.push_back(&body["test_steps"]);
      }
    }
  }
  for (const char* member : {"test_start", "test_completion", "reset_state", "idle_state"}) {
    if (config.contains(member) && config[member].is_array()) lists.push_back(&config[member]);
  }
  return lists;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
  // Embedded quotes are doubled inside the quotes, e.g. a"b becomes "a""b" and a,b becomes "a,b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_text(const Json& value) {
  // Null gives an empty field, strings are written raw, and anything else is written as JSON text,
  // e.g. true or 3.5.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace

// For example, 3 gives DUT3.
std::string dut_name(int number) { return fmt::format("DUT{}", number); }

// DUTs are numbered from 1; a count of zero or less gives an empty list.
DutStatus make_dut_status(int number_of_dut, bool value) {
  DutStatus status;
  for (int i = 1; i <= number_of_dut; ++i) status.emplace_back(dut_name(i), value);
  return status;
}

namespace {

// A limit widened by a tolerance, cleared of binary fractions (0.2 - 0.01
// is 0.19000000000000003): a reading equal to the written limit passes, and
// the log shows the limit as a person wrote it.
double widened_limit(double limit, double by) { return std::round((limit + by) * 1e9) / 1e9; }

}  // namespace

// A missing bound is not checked. With minimum 4.5 and tolerance 0.1 the lower limit is 4.4, so
// 4.4 passes and 4.39 fails; the maximum is raised by the tolerance in the same way.
bool validate_return_values(std::optional<double> minimum, double actual, std::optional<double> maximum,
                            double tolerance) {
  static log::Logger logger = log::get("validate_return_values");
  if (minimum) {
    double low = widened_limit(*minimum, -tolerance);
    if (actual < low) {
      logger->error("actual:{}. Expected more than {} after '+/-{}'", actual, low, tolerance);
      return false;
    }
  }
  if (maximum) {
    double high = widened_limit(*maximum, tolerance);
    if (actual > high) {
      logger->error("actual:{}. Expected less than {} after '+/-{}'", actual, high, tolerance);
      return false;
    }
  }
  logger->info("actual:{} is within the expected range [{}, {}] after adding '+/-{}' tolerance", actual,
               minimum ? fmt::format("{}", widened_limit(*minimum, -tolerance)) : std::string("None"),
               maximum ? fmt::format("{}", widened_limit(*maximum, tolerance)) : std::string("None"), tolerance);
  return true;
}

// Formats local time as day/month name/year, hours:minutes:seconds, with two-digit day and time
// fields and a four-digit year.
std::string format_test_time(std::chrono::system_clock::time_point t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &tt);
#else
  localtime_r(&tt, &tm);
#endif
  return fmt::format("{:02}/{}/{:04}, {:02}:{:02}:{:02}", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---------------------------------------------------------------- DutTestResult

DutTestResult::DutTestResult(const Json& config, std::filesystem::path csv_file)
    : config_(config), csv_file_(std::move(csv_file)), logger_(log::get("DutTestResult")) {
  // A missing or non-integer number_of_dut leaves the member's default; values below 1 become 1.
  if (config_.contains("number_of_dut") && config_["number_of_dut"].is_number_integer())
    number_of_dut_ = std::max(1, config_["number_of_dut"].get<int>());
  initialize_test_results();
}

// Columns are numbered by position. The i-th test gets "i name" and its j-th step gets "i.j name":
// for example, step three measure_5V of test two Power gives "2 Power" and "2.3 measure_5V".
// Non-object steps still use up a number, and each key of a test object counts as its own test.
Json DutTestResult::template_record(int dut_number) const {
  Json rec = Json::object();
  rec["DUT Number"] = dut_number;
  rec["Test start time"] = "";
  rec["Test completed time"] = "";
  rec["Test Result"] = "";
  rec["Fail Reason"] = "";
  if (!config_.contains("test_names") || !config_["test_names"].is_array()) return rec;
  int i = 0;
  for (const auto& test : config_["test_names"]) {
    if (!test.is_object()) continue;
    for (const auto& [test_name, body] : test.items()) {
      ++i;
      rec[fmt::format("{} {}", i, test_name)] = kNotTestedYet;
      if (!body.is_object() || !body.contains("test_steps") || !body["test_steps"].is_array()) continue;
      int j = 0;
      for (const auto& step : body["test_steps"]) {
        ++j;
        if (!step.is_object()) continue;
        for (const auto& [step_name, params] : step.items()) {
          (void)params;
          rec[fmt::format("{}.{} {}", i, j, step_name)] = kNotTestedYet;
        }
      }
    }
  }
  return rec;
}

void DutTestResult::initialize_test_results() {
  records_.clear();
  // Reset together with the records so that each index still refers to the same DUT.
  overrides_.assign(number_of_dut_, {});
  has_failed_.assign(number_of_dut_, false);
  for (int n = 1; n <= number_of_dut_; ++n) records_.push_back(template_record(n));
}

void DutTestResult::update_dut_number() {
  for (int n = 0; n < number_of_dut_; ++n) records_[n]["DUT Number"] = n + 1;
}

void DutTestResult::update_test_start_time(const std::string& text) {
  for (auto& rec : records_) rec["Test start time"] = text;
}

void DutTestResult::update_test_finish_time(const std::string& text) {
  for (auto& rec : records_) rec["Test completed time"] = text;
}

// Only a DUT's first failure reads Failed; later failing keys read Not Tested. For example, fail,
// pass, fail gives Failed, Passed, Not Tested.
void DutTestResult::update_test_results(const std::string& key, const DutStatus& results) {
  for (std::size_t n = 0; n < results.size() && n < records_.size(); ++n) {
    if (results[n].second) {
      records_[n][key] = "Passed";
    } else if (has_failed_[n]) {
      records_[n][key] = "Not Tested";
    } else {
      records_[n][key] = "Failed";
      has_failed_[n] = true;
    }
  }
}

void DutTestResult::update_failed_reason(const std::string& text, const DutStatus& results) {
  for (std::size_t n = 0; n < results.size() && n < records_.size(); ++n) {
    if (results[n].second) continue;
    auto& reason = records_[n]["Fail Reason"];
    // Keeps the first reason, so a later failure does not overwrite it.
    if (!reason.is_string() || reason.get<std::string>().empty()) reason = text;
  }
}

void DutTestResult::update_overall_test_result_for_all_boards(const DutStatus& results) {
  for (std::size_t n = 0; n < results.size() && n < records_.size(); ++n)
    records_[n]["Test Result"] = results[n].second ? "Passed" : "Failed";
}

void DutTestResult::update_result_override(int dut_number, const std::string& key, const Json& value) {
  // DUT numbers are 1-based; out-of-range numbers are ignored.
  if (dut_number < 1 || dut_number > number_of_dut_) return;
  overrides_[dut_number - 1][key] = value;
}

// Overrides are applied to a copy, so records_ keeps the raw values and an override wins over any
// later update.
std::vector<Json> DutTestResult::get_test_results() const {
  std::vector<Json> out = records_;
  for (std::size_t n = 0; n < out.size(); ++n) {
    for (const auto& [key, value] : overrides_[n]) out[n][key] = value;
  }
  return out;
}

bool DutTestResult::write_test_results_to_csv() {
  logger_->info("Writing test results to CSV file: {}", csv_file_.string());
  std::vector<Json> rows = get_test_results();
  // Columns come from the first row's keys, and a row lacking a key gets an empty field. The
  // header is written only when the file did not exist before this call.
  if (rows.empty()) return true;
  bool existed = static_cast<bool>(std::ifstream(csv_file_));

  std::vector<std::string> keys;
  for (const auto& [key, value] : rows.front().items()) {
    (void)value;
    keys.push_back(key);
  }
  auto line_of = [&](auto&& field_of) {
    std::string line;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k) line += ',';
      line += csv_field(field_of(keys[k]));
    }
    line += "\r\n";
    return line;
  };

  // Unbuffered, so each line reaches the file in one append write: a crash
  // leaves whole rows only.
  std::FILE* f = std::fopen(csv_file_.string().c_str(), "ab");
  if (!f) {
    logger_->error("Test result writing failed due to {}: '{}'", std::strerror(errno), csv_file_.string());
    return false;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  auto put = [&](const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0;
  };
  bool ok = true;
  if (!existed) ok = put(line_of([](const std::string& key) { return key; }));
  for (const auto& row : rows) {
    if (!ok) break;
    ok = put(line_of([&](const std::string& key) { return row.contains(key) ? csv_text(row[key]) : ""; }));
  }
  // A failed close also fails the write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) logger_->error("Test result writing failed due to {}: '{}'", std::strerror(errno), csv_file_.string());
  return ok;
}

// ---------------------------------------------------------------- GuiTable

GuiTable::GuiTable(TestCaseTableView* table, int number_of_dut) : table_(table), number_of_dut_(number_of_dut) {}

void GuiTable::reset_table_index() { current_row_ = 0; }

void GuiTable::reset_table_content() {
  if (table_) table_->reset_table_content();
}

void GuiTable::update_running_test_colour() {
  set_colour(current_row_, RUNNING_STEP_COL, CellColour::cyan);
  for (int n = 0; n < number_of_dut_; ++n) set_colour(current_row_, FIRST_DUT_COL + n, CellColour::cyan);
}

void GuiTable::set_colour(int row, int column, CellColour colour) {
  if (table_) table_->set_cell_colour(row, column, colour);
}

void GuiTable::update_cell(int row, int column, const std::string& text) {
  if (table_) table_->update_cell(row, column, text);
}

std::string GuiTable::read_cell(int row, int column) { return table_ ? table_->read_cell(row, column) : ""; }

// Passes always write Passed. A failure is marked red and Failed only when the cell does not read
// "Not tested".
void GuiTable::update_test_results(const DutStatus& results) {
  for (std::size_t n = 0; n < results.size(); ++n) {
    int col = FIRST_DUT_COL + static_cast<int>(n);
    if (results[n].second) {
      update_cell(current_row_, col, "Passed");
    } else if (read_cell(current_row_, col) != kNotTestedYet) {
      set_colour(current_row_, col, CellColour::red);
      update_cell(current_row_, col, "Failed");
    }
  }
}

void GuiTable::update_gui_colours(const DutStatus& results) {
  (void)results;
  // Colours only the rows before current_row_ green, from the test number column to the running
  // step column.
  for (int row = 0; row < current_row_; ++row) {
    for (int col = TEST_NUMBER_COL; col <= RUNNING_STEP_COL; ++col) set_colour(row, col, CellColour::green);
  }
}

// ---------------------------------------------------------------- LoadPCBSpecificConfig

LoadPCBSpecificConfig::LoadPCBSpecificConfig(Json configuration)
    : config_(std::move(configuration)), logger_(log::get("LoadPCBSpecificConfig")) {}

// Handles three step names only. For each, it copies minimum and maximum from the entry named
// after the board, otherwise from "default"; other keys of that entry are ignored. config_ itself
// is changed, and a copy of it is returned.
Json LoadPCBSpecificConfig::load_board_specific_config_values(const std::string& board) {
  for (Json* list : step_lists_of(config_)) {
    for (auto& step : *list) {
      if (!step.is_object()) continue;
      for (auto& [step_name, params] : step.items()) {
        if (step_name != "measure_3v3_current" && step_name != "measure_48v_current" &&
            step_name != "measure_led_voltage")
          continue;
        if (!params.is_object()) continue;
        const Json* source = nullptr;
        if (params.contains(board) && params[board].is_object()) {
          logger_->info("Modifying testvalue with board value for board '{}', step_name: '{}'  ", board, step_name);
          source = &params[board];
        } else if (params.contains("default") && params["default"].is_object()) {
          logger_->warn("Modifying testvalue with default value for board '{}', step_name: '{}'  ", board,
                        step_name);
          source = &params["default"];
        }
        if (!source) continue;
        // Copied before params is written, so nothing is read through source after params changes.
        Json limits = *source;
        for (const char* m : {"minimum", "maximum"}) {
          if (limits.contains(m)) params[m] = limits[m];
        }
      }
    }
  }
  return config_;
}

}  // namespace ombrix::testjig
