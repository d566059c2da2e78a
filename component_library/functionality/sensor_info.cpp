/*
 * Shows a fixture's sensor list and its voltage and current monitor values, with helpers that turn
 * values, unit codes and monitor bytes into text. update_data queues update_now_ on the line
 * worker, which asks the fixture and hands the rows and status back to the GUI thread. show_idle_
 * then restores the toggle and, while periodic, starts a one-shot timer whose tick calls
 * update_data again. update_stop clears periodic_ and stops the timer, so neither a queued tick
 * nor a finished read restarts the cycle.
 */
#include "component_library/functionality/sensor_info.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <iterator>

#include "OmbrixLib/device.hpp"

namespace ombrix {

std::string sensor_text(const nlohmann::json& value) {
  if (!value.is_number()) return "";
  double v = value.get<double>();
  // Whole numbers keep one decimal, so 30 gives "30.0", and other numbers use the default form, so
  // -2.5 gives "-2.5". The isfinite test keeps infinity and NaN on the default path.
  if (std::isfinite(v) && v == std::trunc(v)) return fmt::format("{:.1f}", v);
  return fmt::format("{}", v);
}

std::string monitor_text(const Bytes& data) { return fmt::format("[{}]", fmt::join(data, ", ")); }

std::string sensor_unit_text(int unit, int prefix) {
  static const char* const UNITS[] = {"",   "\u00b0C", "V DC", "V AC peak", "V AC rms", "A DC", "A AC peak",
                                      "A AC rms", "Hz", "\u03a9", "W",   "kg",  "m",    "m\u00b2", "m\u00b3",
                                      "kg/m\u00b3", "m/s", "m/s\u00b2", "N", "J", "Pa", "s", "\u00b0", "sr",
                                      "cd", "lm", "lx", "IRE", "B"};
  std::string u;
  if (unit >= 0 && unit < static_cast<int>(std::size(UNITS))) {
    u = UNITS[unit];
  } else {
    // A code past the table still shows, in hex: 0x50 gives "unit 0x50".
    u = fmt::format("unit 0x{:02X}", unit);
  }
  // An empty unit (code 0) gets no prefix either.
  if (u.empty()) return u;
  static const char* const SMALL[] = {"", "d", "c", "m", "\u00b5", "n", "p", "f", "a", "z", "y"};
  static const char* const LARGE[] = {"da", "h", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  std::string p;
  if (prefix >= 0 && prefix < static_cast<int>(std::size(SMALL))) {
    p = SMALL[prefix];
  } else if (prefix >= 0x11 && prefix < 0x11 + static_cast<int>(std::size(LARGE))) {
    p = LARGE[prefix - 0x11];
  }
  return p + u;
}

SensorInfoCtrl::SensorInfoCtrl(wxWindow* parent) : ModularBaseClass(parent, "SensorInfoCtrl") {
  TITLE = "Sensor Info";
  setup_gui();
}

// Stopping the timer first keeps a pending tick from reaching a control that is being destroyed.
SensorInfoCtrl::~SensorInfoCtrl() { timer_.Stop(); }

std::string SensorInfoCtrl::update_label() const {
  return fmt::format("Auto-refresh every {:g} s", update_period_s);
}

void SensorInfoCtrl::_setup_gui() {
  update_ = new wxToggleButton(box(), wxID_ANY, wxString::FromUTF8(update_label()));
  update_->SetToolTip("Reads the sensors now and then again after every period while pressed");
  add_content_widget_next_row(update_);
  table_ = std::make_unique<CustomTableCtrl>(
      box(), std::vector<std::string>{"Sensor", "Low", "Actual", "High", "Unit"}, wxSize(480, 150));
  table_->disable_index();
  table_->initialise(4);
  add_content_widget_next_row(table_->table(), 0, wxEXPAND, wxGBSpan(5, 13));
  status_ = new wxStaticText(box(), wxID_ANY, wxEmptyString);
  status_->SetForegroundColour(*wxRED);
  add_content_widget_next_row(status_, 0, wxALIGN_LEFT, wxGBSpan(1, 13));
  update_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { on_toggle_(); });
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // A tick that arrives after update_stop reads nothing.
    if (periodic_) update_data();
  });
}

void SensorInfoCtrl::on_toggle_() {
  if (update_->GetValue()) {
    periodic_ = true;
    update_data();
  } else {
    update_stop();
  }
}

void SensorInfoCtrl::update_data() {
  // A read on demand cancels any pending periodic tick. show_idle_ arms the timer again once the
  // read ends.
  timer_.Stop();
  update_->SetLabel("Updating...");
  update_->Disable();
  // The next periodic read is timed from the end of this one, so reads
  // never pile up on a slow line; a dropped one ends the refresh.
  run_on_line([this, device = current_device_] { update_now_(device); },
              [this] {
                // When the job is dropped, the toggle is released and periodic_ cleared before
                // show_idle_ runs, so the timer is not armed again.
                periodic_ = false;
                update_->SetValue(false);
                show_idle_();
              });
}

void SensorInfoCtrl::show_idle_() {
  update_->SetLabel(wxString::FromUTF8(update_label()));
  // The toggle is re-enabled only when the module is enabled, so a finished read does not wake a
  // disabled control.
  update_->Enable(enabled());
  // StartOnce arms exactly one next tick per read; 30 s becomes 30000 ms.
  if (periodic_ && update_->GetValue()) timer_.StartOnce(static_cast<int>(update_period_s * 1000));
}

void SensorInfoCtrl::update_now_(const std::shared_ptr<Device>& device) {
  std::vector<CustomTableCtrl::Row> rows;
  std::string status;
  if (device) {
    try {
      const std::string uid = device->get_uid_str();
      // Without basic info the fixture is taken as silent, and its definitions and values are not
      // asked for.
      if (!device->get_basic_info()) {
        status = "uid:" + uid + " - no answer from the fixture: sensors not updated";
      } else {
        device->get_sensors_definition();
        auto sensors = device->get_sensors_value();
        bool any_value = false;
        for (const auto& s : sensors) {
          any_value = any_value || s.value("curr_val", nlohmann::json()).is_number();
          rows.push_back({s.value("description", std::string()), sensor_text(s.value("low_detect", nlohmann::json())),
                          sensor_text(s.value("curr_val", nlohmann::json())),
                          sensor_text(s.value("high_detect", nlohmann::json())),
                          sensor_unit_text(s.value("unit", 0), s.value("prefix", 0))});
        }
        int count = device->get_attribute(DeviceAttr::SENSOR_COUNT).get<int>();
        // Sensors exist, but none reported a numeric current value: the partial rows are dropped
        // and the status explains why.
        if (count > 0 && !any_value) {
          rows.clear();
          status = "uid:" + uid + " - no answer from the fixture: sensors not updated";
        }
      }
    } catch (const std::exception& e) {
      logger->debug("Error occurred while updating sensor values {}", e.what());
      // An exception empties the list with no status line, only a debug log.
      rows.clear();
    }
    if (!status.empty()) logger->error("{}", status);
  }
  // The rows are moved into the closure, and the widgets are touched only on the GUI thread.
  call_on_gui([this, rows = std::move(rows), status] {
    show_rows_(rows, status);
    show_idle_();
  });
}

void SensorInfoCtrl::show_rows_(std::vector<CustomTableCtrl::Row> rows, const std::string& status) {
  table_->update_table(rows);
  status_->SetLabel(wxString::FromUTF8(status));
}

void SensorInfoCtrl::update_stop() {
  periodic_ = false;
  timer_.Stop();
  update_->SetValue(false);
}

void SensorInfoCtrl::reset() {
  update_stop();
  clear();
  status_->SetLabel(wxEmptyString);
  // After a reset the toggle stays disabled until enable is called.
  update_->Disable();
}

void SensorInfoCtrl::clear() { table_->reset(); }

void SensorInfoCtrl::enable(bool enable) {
  ModularBaseClass::enable(enable);
  update_->Enable(enable);
}

std::vector<std::vector<std::string>> SensorInfoCtrl::rows() const { return table_->texts(); }

std::string SensorInfoCtrl::status() const { return status_->GetLabel().utf8_string(); }

VoltageCurrentDisplayCtrl::VoltageCurrentDisplayCtrl(wxWindow* parent)
    : DisplayInfoModularClass(parent, "VoltageCurrentDisplayCtrl") {
  TITLE = "Voltage and Current Info";
  LABELS = {"Voltage", "Current"};
  IS_COMBO_BOX = {false, false};
  IS_READ_ONLY = {true, true};
  VERTICAL = false;
  setup_gui();
}

std::map<std::string, DisplayValue> VoltageCurrentDisplayCtrl::_fetch_latest_values(
    const std::shared_ptr<Device>& device) {
  if (!device) return {};
  return {{"Voltage", monitor_text(device->get_voltage_value())},
          {"Current", monitor_text(device->get_current_value())}};
}

}  // namespace ombrix
