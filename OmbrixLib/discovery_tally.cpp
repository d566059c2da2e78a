#include "OmbrixLib/discovery_tally.hpp"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"
#include "platform/app_data.hpp"

namespace ombrix {

namespace {
std::string fixtures(int n) { return fmt::format("{} fixture{}", n, n == 1 ? "" : "s"); }
}  // namespace

std::string DiscoveryTally::text() const {
  if (!previous || *previous == found) return fixtures(found) + " found";
  if (found < *previous)
    return fmt::format("{} found, {} fewer than the previous discovery on this line ({})", fixtures(found),
                       *previous - found, *previous);
  return fmt::format("{} found, {} more than the previous discovery on this line ({})", fixtures(found),
                     found - *previous, *previous);
}

DiscoveryHistory::DiscoveryHistory(std::filesystem::path file) : file_(std::move(file)) {}

DiscoveryHistory& DiscoveryHistory::instance() {
  static DiscoveryHistory history([] {
    auto state = platform::user_state_folder();
    return state.empty() ? std::filesystem::path() : state / "OmbrixTool" / "discovery_counts.json";
  }());
  return history;
}

void DiscoveryHistory::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  if (file_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  try {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) throw std::runtime_error("read failed");
    auto j = nlohmann::json::parse(text.str());
    for (auto& [line, count] : j.items())
      if (count.is_number_integer()) counts_[line] = count.get<int>();
  } catch (const std::exception& e) {
    file_unusable_ = true;
    log::get("DiscoveryHistory")
        ->warn("Discovery counts in '{}' cannot be read ({}); they are left as they are", file_.string(), e.what());
  }
}

void DiscoveryHistory::save_locked() {
  if (file_.empty() || file_unusable_) return;
  try {
    std::filesystem::create_directories(file_.parent_path());
    nlohmann::json j = nlohmann::json::object();
    for (auto& [line, count] : counts_) j[line] = count;
    IOUtils::write_file_atomically(file_, j.dump(2));
  } catch (const std::exception& e) {
    log::get("DiscoveryHistory")->warn("Discovery counts not saved to '{}': {}", file_.string(), e.what());
  }
}

DiscoveryTally DiscoveryHistory::record(const std::string& line, int found) {
  std::lock_guard lk(mutex_);
  load_locked();
  DiscoveryTally t;
  t.found = found;
  if (auto it = counts_.find(line); it != counts_.end()) t.previous = it->second;
  counts_[line] = found;
  save_locked();
  return t;
}

}  // namespace ombrix
