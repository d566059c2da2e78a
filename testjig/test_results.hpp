#pragma once
// What a run of a test jig produces: the pass rule for measurements, the
// per-DUT result records with their CSV file, the bridge to the panel's test
// table, and the per-board-variant limits.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/json_parser.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "testjig/gui_table.hpp"

namespace ombrix::testjig {

// "DUT1" .. "DUT{n}" -> still passing. Ordered by DUT number (DUT10 after DUT9).
using DutStatus = std::vector<std::pair<std::string, bool>>;

DutStatus make_dut_status(int number_of_dut, bool value = true);
std::string dut_name(int number);  // "DUT{number}"

// The pass rule: both limits widened by `tolerance`; an absent limit is not
// tested; equality passes.
bool validate_return_values(std::optional<double> minimum, double actual, std::optional<double> maximum,
                            double tolerance = 0.0);

// "05/Mar/2024, 14:02:11" in local time.
std::string format_test_time(std::chrono::system_clock::time_point t);

// One ordered record per DUT; keys in the order of the configuration's tests
// and steps.
class DutTestResult {
 public:
  DutTestResult(const Json& config, std::filesystem::path csv_file);

  void initialize_test_results();
  void update_dut_number();
  void update_test_start_time(const std::string& text);
  void update_test_finish_time(const std::string& text);
  // "Passed" / "Failed", or "Not Tested" after an earlier "Failed" of the DUT.
  void update_test_results(const std::string& key, const DutStatus& results);
  // The first reason of a DUT wins.
  void update_failed_reason(const std::string& text, const DutStatus& results);
  void update_overall_test_result_for_all_boards(const DutStatus& results);
  void update_result_override(int dut_number, const std::string& key, const Json& value);
  // The records with the measured values applied.
  std::vector<Json> get_test_results() const;
  // Appends one row per DUT (with a header row when the file is new). False
  // when the file could not be written (logged; never raised).
  bool write_test_results_to_csv();

  int number_of_dut() const { return number_of_dut_; }
  const std::filesystem::path& csv_file() const { return csv_file_; }

 private:
  Json template_record(int dut_number) const;

  Json config_;
  std::filesystem::path csv_file_;
  int number_of_dut_ = 1;
  std::vector<Json> records_;
  std::vector<std::map<std::string, Json>> overrides_;
  std::vector<bool> has_failed_;
  log::Logger logger_;
};

// The jig's side of the panel's table. Without a table every call does
// nothing (reads give "").
class GuiTable {
 public:
  static constexpr int TEST_NUMBER_COL = 0;
  static constexpr int TEST_NAME_COL = 1;
  static constexpr int RUNNING_STEP_COL = 2;
  static constexpr int FIRST_DUT_COL = 3;

  GuiTable(TestCaseTableView* table, int number_of_dut);

  void reset_table_index();
  void reset_table_content();
  void update_running_test_colour();
  void set_colour(int row, int column, CellColour colour);
  void update_cell(int row, int column, const std::string& text);
  std::string read_cell(int row, int column);
  void update_test_results(const DutStatus& results);
  void update_gui_colours(const DutStatus& results);

  int current_row() const { return current_row_; }
  void next_row() { ++current_row_; }
  void set_current_row(int row) { current_row_ = row; }

 private:
  TestCaseTableView* table_;
  int number_of_dut_;
  int current_row_ = 0;
};

// Limits per board variant: every "measure_3v3_current", "measure_48v_current"
// and "measure_led_voltage" step takes "minimum"/"maximum" from its member
// named after the board, else from "default". The held configuration keeps
// the last board's values.
class LoadPCBSpecificConfig {
 public:
  explicit LoadPCBSpecificConfig(Json configuration);
  Json load_board_specific_config_values(const std::string& board);

 private:
  Json config_;
  log::Logger logger_;
};

}  // namespace ombrix::testjig
