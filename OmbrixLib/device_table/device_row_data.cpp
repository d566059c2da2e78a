/*
 * Holds one fixture's row of the table. fetch_latest_data fills current_ from RDM reads and clears
 * written_. save checks every differing editable cell with check_cell_value against limits()
 * before it sends anything, then sends the edits one by one through write, which copies each
 * accepted value into both current_ and written_. differs, limits and is_updated all read
 * current_, so their answers follow the last fetch and the writes since. value_problem runs save's
 * check and sends nothing. typed_cell_value gives the typed form the grid shows and sorts by.
 */
#include "OmbrixLib/device_table/device_row_data.hpp"

#include <limits>
#include <stdexcept>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/pids/pid_loader.hpp"
#include "OmbrixLib/pids/pid_param_desc.hpp"

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;

// An absent optional becomes null, which cell_text shows as "None" and is_no_value treats as no
// value.
Json opt(const std::optional<int>& v) { return v ? Json(*v) : Json(); }

}  // namespace

// Text columns: a string is trimmed and any other JSON type passes unchanged. Integer columns:
// "25", 25.0 and 25 all give 25, while "abc", "2.5" and 3000000000 give -1.
Json typed_cell_value(std::string_view col, const Json& value) {
  if (DeviceTableHeaderName::data_type(col) != ColDataType::INTEGER) {
    return value.is_string() ? Json(trimmed_text(value.get<std::string>())) : value;
  }
  // Callers take the result as an int: a wider number would wrap there.
  auto n = whole_number(value);
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(*n);
}

// uid_ reads device_ after the move. This works only because device_ is declared before uid_, so
// reordering those members would read a moved-from pointer.
DeviceRowData::DeviceRowData(std::shared_ptr<Device> device, std::shared_ptr<const DeviceTableHeaderBase> columns)
    : device_(std::move(device)),
      uid_(device_->get_uid_str()),
      columns_(std::move(columns)),
      logger_(log::get("DeviceRowData")) {}

bool DeviceRowData::set_device(std::shared_ptr<Device> device) {
  // A null device or one with another UID leaves the device, current_ and written_ as they were.
  if (!device || device->get_uid_str() != uid_) return false;
  device_ = std::move(device);
  return true;
}

bool DeviceRowData::set_identify(bool on) { return device_->set_identify(on ? 1 : 0); }

RowValues DeviceRowData::fetch_latest_data() {
  current_.clear();
  written_.clear();
  // One DEVICE_INFO gives the address, the personality and the footprint.
  std::optional<bool> info;
  // get_basic_info runs at most once per fetch, and only when a table has one of the three
  // DEVICE_INFO columns. When it fails, each of those columns gets null, with no retry.
  auto info_attr = [&](std::string_view key) -> Json {
    if (!info) info = device_->get_basic_info();
    if (!*info) return nullptr;
    return device_->get_attribute(key);
  };
  // Each column is read inside its own try, so a throwing read nulls only that column and the rest
  // are still read.
  for (const auto& col : columns_->get_headers()) {
    Json v;
    try {
      if (col == H::UID) v = device_->get_uid_str();
      else if (col == H::MODEL_ID) v = device_->get_model_description();
      else if (col == H::LABEL) v = device_->get_device_label(true);
      else if (col == H::DMX_ADDR) v = info_attr(DeviceAttr::START_ADDR);
      else if (col == H::PERSONALITY) v = info_attr(DeviceAttr::CURRENT_PERSONALITY);
      else if (col == H::FOOTPRINT) v = info_attr(DeviceAttr::FOOTPRINT);
      else if (col == H::RESPONSE_TIME) v = opt(device_->get_output_response_time());
      else if (col == H::FIRMWARE) v = device_->get_software_version_label(true);
      else v = "";  // ID, Status
    } catch (const std::exception& e) {
      logger_->debug("Failed to fetch data for {}: {}", col, e.what());
      v = nullptr;
    }
    current_[col] = std::move(v);
  }
  return current_;
}

// Compares shown texts. Current 25 and cell "25" do not differ, and a null current and a "None"
// cell do not differ either. Cell " 25" does differ, because the cell text is not trimmed here.
bool DeviceRowData::differs(std::string_view col, const Json& value) const {
  auto it = current_.find(std::string(col));
  std::string now = it == current_.end() ? std::string() : cell_text(it->second);
  return cell_text(value) != now;
}

bool DeviceRowData::is_updated(std::string_view col) const {
  auto c = current_.find(std::string(col));
  auto w = written_.find(std::string(col));
  if (c == current_.end() || w == written_.end()) return false;
  // Null, "" and 0 count as empty, so writing 0 or an empty label never reports the column as
  // updated.
  auto empty = [](const Json& v) {
    return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_number() && v == 0);
  };
  return !empty(c->second) && !empty(w->second) && c->second == w->second;
}

std::optional<Json> DeviceRowData::get_current_col_data(std::string_view col) const {
  auto it = current_.find(std::string(col));
  if (it == current_.end()) return std::nullopt;
  return it->second;
}

// A value it cannot use leaves its field at 0 or empty, which narrows nothing. A personality count
// must be positive and fit an int, and a footprint must lie within 1..512.
FixtureLimits DeviceRowData::limits() const {
  FixtureLimits l;
  auto count = device_->get_attribute(DeviceAttr::PERSONALITY_COUNT);
  if (auto n = whole_number(count); n && *n > 0 && *n <= std::numeric_limits<int>::max()) l.personality_count = static_cast<int>(*n);
  // The footprint the row shows is the one last read (or re-read after a
  // personality write); the device's own is the fallback.
  auto fp = current_.find(std::string(H::FOOTPRINT));
  auto footprint = whole_number(fp != current_.end() ? fp->second : Json());
  if (!footprint) footprint = whole_number(device_->get_attribute(DeviceAttr::FOOTPRINT));
  if (footprint && *footprint > 0 && *footprint <= 512) l.footprint = static_cast<int>(*footprint);
  // When several records carry the response-time PID, the last one that has both a min and a max
  // wins.
  for (const auto& rec : device_->parameter_information()) {
    if (rec.value("pid", -1) != PidLoader::E137_1_OUTPUT_RESPONSE_TIME) continue;
    auto lo = whole_number(rec.value(std::string(ParamDescIndexKey::MIN_VAL), Json()));
    auto hi = whole_number(rec.value(std::string(ParamDescIndexKey::MAX_VAL), Json()));
    if (lo && hi) l.response_time = std::pair{*lo, *hi};
  }
  return l;
}

std::optional<std::string> DeviceRowData::value_problem(std::string_view col, const Json& value) const {
  // Because of the differs test, a value equal to the current one is never refused, even when
  // check_cell_value alone would refuse it.
  if (!columns_->is_editable_col(col) || !differs(col, value)) return std::nullopt;
  auto checked = check_cell_value(col, value, limits());
  if (checked.kind != CellCheck::Kind::REFUSED) return std::nullopt;
  return checked.reason;
}

// Only the four settable columns reach the device; any other name leaves ok false and is logged.
// save calls this inside a try, so a throw from a setter or from value.get stops the save.
bool DeviceRowData::write(const std::string& col, const Json& value) {
  bool ok = false;
  if (col == H::LABEL) ok = device_->set_device_label(value.get<std::string>());
  else if (col == H::DMX_ADDR) ok = device_->set_start_address(value.get<int>());
  else if (col == H::PERSONALITY) ok = device_->set_personality(value.get<int>());
  else if (col == H::RESPONSE_TIME) ok = device_->set_output_response_time(value.get<int>());
  if (ok) {
    current_[col] = value;
    written_[col] = value;
  } else {
    logger_->error("Failed to update {} for device {}", col, uid_);
  }
  return ok;
}

std::optional<std::map<std::string, bool>> DeviceRowData::save(const RowValues& row, std::string* invalid_column,
                                                               std::string* reason) {
  // Every edit is checked before the first is sent: a row is written whole
  // or not at all as far as its values go.
  std::vector<std::pair<std::string, Json>> edits;
  // Read once before any write. A personality change made earlier in this save does not narrow the
  // later columns.
  const FixtureLimits fixture = limits();
  for (const auto& col : columns_->get_headers()) {
    if (!columns_->is_editable_col(col)) continue;
    auto it = row.find(col);
    // A cell showing what the fixture gave ("None" for nothing) is not an
    // edit, even where its text does not read as a number.
    if (it == row.end() || !differs(col, it->second)) continue;
    auto checked = check_cell_value(col, it->second, fixture);
    if (checked.kind == CellCheck::Kind::NO_VALUE) continue;
    if (checked.kind == CellCheck::Kind::REFUSED) {
      logger_->error("Invalid {} for device {}: {}", col, uid_, checked.reason);
      if (invalid_column) *invalid_column = col;
      if (reason) *reason = checked.reason;
      return std::nullopt;
    }
    // The checked value may read differently from the cell, for example " 25" becomes 25. It can
    // then equal the current value and is skipped.
    if (!differs(col, checked.value)) continue;
    edits.emplace_back(col, std::move(checked.value));
  }
  std::map<std::string, bool> result;
  // Writes go in column order. A write that returns false is recorded and the loop goes on. An
  // exception returns nothing, although the columns before it have already been sent.
  for (const auto& [col, value] : edits) {
    try {
      result[col] = write(col, value);
    } catch (const std::exception& e) {
      logger_->error("Invalid {} for device {}: {}", col, uid_, e.what());
      if (invalid_column) *invalid_column = col;
      if (reason) *reason = e.what();
      return std::nullopt;
    }
    if (col == H::PERSONALITY && columns_->has_col(H::FOOTPRINT)) {
      Json before = current_.count(std::string(H::FOOTPRINT)) ? current_[std::string(H::FOOTPRINT)] : Json();
      // When get_basic_info fails, now is null and no new footprint is reported.
      Json now = device_->get_basic_info() ? Json(device_->get_attribute(DeviceAttr::FOOTPRINT)) : Json();
      // The footprint is reported only when the re-read gives a value that differs from the one
      // the row showed.
      if (!now.is_null() && now != before) {
        current_[std::string(H::FOOTPRINT)] = now;
        written_[std::string(H::FOOTPRINT)] = now;
        result[std::string(H::FOOTPRINT)] = true;
      }
    }
  }
  return result;
}

}  // namespace ombrix
