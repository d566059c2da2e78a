#include "tools/ombrix_cli/table_commands.hpp"

#include <fmt/format.h>

#include <iostream>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/device_table/table_exchange.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "tools/ombrix_cli/cli_output.hpp"
#include "tools/ombrix_cli/cli_parse.hpp"
#include "tools/ombrix_cli/cli_session.hpp"

namespace ombrix::cli {

namespace {

using nlohmann::json;

const auto kColumns = std::make_shared<LuminareTableHeader>();

// The exported columns: every column of the luminaire table but its check box.
std::vector<std::string> exported_columns() {
  std::vector<std::string> out;
  for (const auto& c : kColumns->get_headers())
    if (!kColumns->is_checkbox_col(c)) out.push_back(c);
  return out;
}

// The activated interface with its fixtures discovered and their rows read.
class TableSession {
 public:
  explicit TableSession(const Global& g) : g_(g) {}
  ~TableSession() {
    rows.clear();
    if (network_) close_artnet(*network_);
  }
  // False with the exit code set.
  bool open(int& code) {
    network_ = open_network(g_, factory_, code);
    return network_ != nullptr;
  }
  // Discovers the line and reads every fixture's row, showing progress on
  // standard error. The reads block on a worker while this thread runs the
  // loop (Art-Net answers come through it).
  void read_line() {
    run_blocking([&] {
      network_->perform_discovery(false);
      auto devices = network_->get_devices();
      for (std::size_t i = 0; i < devices.size(); ++i) {
        auto row = std::make_unique<DeviceRowData>(devices[i], kColumns);
        row->fetch_latest_data();
        if (!g_.json) std::cerr << fmt::format("Read {}/{} {}\n", i + 1, devices.size(), row->uid()) << std::flush;
        rows.push_back(std::move(row));
      }
    });
  }

  std::vector<std::unique_ptr<DeviceRowData>> rows;

 private:
  const Global& g_;
  NetworkFactory factory_;
  std::shared_ptr<Network> network_;
};

int cmd_export(const Global& g, const std::string& file) {
  TableSession s(g);
  int code = EXIT_OK;
  if (!s.open(code)) return code;
  s.read_line();
  if (s.rows.empty()) return fail(g, EXIT_FAILED, "No fixture answered discovery: nothing to export");
  std::vector<RowValues> rows;
  for (const auto& r : s.rows) rows.push_back(r->current_data());
  try {
    write_table_file(file, exported_columns(), rows);
  } catch (const std::exception& e) {
    return fail(g, EXIT_FAILED, e.what());
  }
  print(g, json{{"ok", true}, {"file", file}, {"rows", rows.size()}},
        fmt::format("Exported {} fixture{} to {}\n", rows.size(), rows.size() == 1 ? "" : "s", file));
  return EXIT_OK;
}

int cmd_import(const Global& g, const std::string& file, bool dry_run) {
  // A file that cannot be used is refused before the line is touched.
  TableFile table;
  try {
    table = read_table_file(file);
  } catch (const std::exception& e) {
    return fail(g, EXIT_BAD_INPUT, e.what());
  }
  TableSession s(g);
  int code = EXIT_OK;
  if (!s.open(code)) return code;
  s.read_line();
  std::vector<LineFixture> line;
  std::map<std::string, DeviceRowData*> row_of;
  for (const auto& r : s.rows) {
    line.push_back(line_fixture_of(*r));
    row_of[r->uid()] = r.get();
  }
  ImportPlan plan = plan_import(table, line, *kColumns);
  if (plan.file_error) return fail(g, EXIT_BAD_INPUT, *plan.file_error);
  json j = plan.to_json();
  j["ok"] = !plan.anything_refused();
  j["dry_run"] = dry_run;
  std::string text;
  for (const auto& l : plan.report()) text += l + "\n";
  if (dry_run || plan.changes.empty()) {
    print(g, j, text);
    return plan.anything_refused() ? EXIT_FAILED : EXIT_OK;
  }
  // Row by row: a fixture that stops answering fails its own row only.
  json written = json::array();
  int failed = 0;
  run_blocking([&] {
    for (const auto& change : plan.changes) {
      DeviceRowData& row = *row_of.at(change.uid);
      std::string invalid;
      auto result = row.save(change.values, &invalid);
      json cols = json::object();
      std::vector<std::string> bad;
      if (!result) {
        bad.push_back(invalid);
      } else {
        for (const auto& [col, ok] : *result) {
          cols[col] = ok;
          if (!ok) bad.push_back(col);
        }
      }
      bool ok = bad.empty();
      failed += ok ? 0 : 1;
      std::string failed_cols;
      for (const auto& b : bad) failed_cols += (failed_cols.empty() ? "" : ", ") + b;
      written.push_back({{"row", change.sheet_row}, {"uid", change.uid}, {"ok", ok}, {"columns", cols}});
      text += ok ? fmt::format("Written row {} ({})\n", change.sheet_row, change.uid)
                 : fmt::format("FAILED row {} ({}): {} not written\n", change.sheet_row, change.uid, failed_cols);
    }
  });
  j["written"] = written;
  j["ok"] = failed == 0 && !plan.anything_refused();
  if (failed)
    text += fmt::format("{} row{} failed; importing the file again retries what is still different\n", failed,
                        failed == 1 ? "" : "s");
  print(g, j, text);
  return j["ok"].get<bool>() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

TableCommands::TableCommands(CLI::App& app) : app_(app) {
  auto* table = app.add_subcommand("table", "The luminaire table of the line to a workbook and back");
  table->require_subcommand(1);
  export_ = table->add_subcommand("export", "Discover, read every fixture and write the table to an xlsx file");
  export_->add_option("file", file_, "Workbook to write (replaced if it exists)")->required();
  import_ = table->add_subcommand(
      "import", "Check an xlsx file against the line and write its changed Label, DMX Addr, Personality and Response");
  import_->add_option("file", file_, "Workbook to read")->required();
  import_->add_flag("--dry-run", dry_run_, "Only report what would change and what is refused");
}

std::optional<int> TableCommands::run() {
  Global g = globals(app_);
  if (*export_) return cmd_export(g, file_);
  if (*import_) return cmd_import(g, file_, dry_run_);
  return std::nullopt;
}

}  // namespace ombrix::cli
