#include "OmbrixLib/device_table/device_row_data.hpp"

#include <charconv>
#include <stdexcept>

#include "OmbrixLib/device.hpp"

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;

std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

Json opt(const std::optional<int>& v) { return v ? Json(*v) : Json(); }

}  // namespace

Json typed_cell_value(std::string_view col, const Json& value) {
  if (DeviceTableHeaderName::data_type(col) != ColDataType::INTEGER) {
    return value.is_string() ? Json(trimmed(value.get<std::string>())) : value;
  }
  if (value.is_number_integer()) return value;
  std::string text = trimmed(cell_text(value));
  int n = 0;
  const char* first = text.data();
  if (!text.empty() && text.front() == '+') ++first;
  auto [end, ec] = std::from_chars(first, text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return n;
}

DeviceRowData::DeviceRowData(std::shared_ptr<Device> device, std::shared_ptr<const DeviceTableHeaderBase> columns)
    : device_(std::move(device)),
      uid_(device_->get_uid_str()),
      columns_(std::move(columns)),
      logger_(log::get("DeviceRowData")) {}

bool DeviceRowData::set_device(std::shared_ptr<Device> device) {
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
  auto info_attr = [&](std::string_view key) -> Json {
    if (!info) info = device_->get_basic_info();
    if (!*info) return nullptr;
    return device_->get_attribute(key);
  };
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

bool DeviceRowData::differs(std::string_view col, const Json& value) const {
  auto it = current_.find(std::string(col));
  std::string now = it == current_.end() ? std::string() : cell_text(it->second);
  return cell_text(value) != now;
}

bool DeviceRowData::is_updated(std::string_view col) const {
  auto c = current_.find(std::string(col));
  auto w = written_.find(std::string(col));
  if (c == current_.end() || w == written_.end()) return false;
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

std::optional<std::map<std::string, bool>> DeviceRowData::save(const RowValues& row, std::string* invalid_column) {
  std::map<std::string, bool> result;
  for (const auto& col : columns_->get_headers()) {
    if (!columns_->is_editable_col(col)) continue;
    auto it = row.find(col);
    if (it == row.end()) continue;
    // A cell showing what the fixture gave ("None" for nothing) is not an
    // edit, even where its text does not read as a number.
    Json value = typed_cell_value(col, it->second);
    if (!differs(col, it->second) || !differs(col, value)) continue;
    try {
      if (!value.is_string() && !value.is_number_integer()) throw std::invalid_argument("not a text or a number");
      result[col] = write(col, value);
    } catch (const std::exception& e) {
      logger_->error("Invalid {} for device {}: {}", col, uid_, e.what());
      if (invalid_column) *invalid_column = col;
      return std::nullopt;
    }
    if (col == H::PERSONALITY && columns_->has_col(H::FOOTPRINT)) {
      Json before = current_.count(std::string(H::FOOTPRINT)) ? current_[std::string(H::FOOTPRINT)] : Json();
      Json now = device_->get_basic_info() ? Json(device_->get_attribute(DeviceAttr::FOOTPRINT)) : Json();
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
