#pragma once
// The fixture's sensors (a list refreshed on demand or every 30 seconds while
// "Update" is pressed) and its voltage and current monitor values.

#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "component_library/custom_table.hpp"
#include "component_library/functionality/display_info_modular_class.hpp"
#include "component_library/functionality/modular_base_class.hpp"
#include "function_library/basic_func/ombrix_thread.hpp"

namespace ombrix {

class SensorInfoCtrl final : public ModularBaseClass {
 public:
  static constexpr double SENSOR_UPDATE_TIME = 30.0;

  explicit SensorInfoCtrl(wxWindow* parent);
  ~SensorInfoCtrl() override;

  // Reads the current fixture's sensors once, on the line, and lists them.
  // A fixture that does not answer empties the list and shows why.
  void update_data();
  // Releases the auto-refresh toggle and ends the periodic update.
  void update_stop();
  // The toggle's label: "Auto-refresh every 30 s".
  std::string update_label() const;
  // Ends the periodic update, empties the list and disables "Update".
  void reset();
  // Empties the list.
  void clear();
  void enable(bool enable = true) override;

  // The rows as shown: description, low, actual, high, unit.
  std::vector<std::vector<std::string>> rows() const;
  wxToggleButton* update_button() const { return update_; }
  CustomTableCtrl& table() { return *table_; }
  // The error line under the list (empty when the last update worked).
  std::string status() const;
  bool periodic_running() const { return periodic_; }

  // Seconds between two periodic updates (SENSOR_UPDATE_TIME unless changed).
  double update_period_s = SENSOR_UPDATE_TIME;

 protected:
  void _setup_gui() override;

 private:
  // Line worker: the update itself.
  void update_now_(const std::shared_ptr<Device>& device);
  void show_rows_(std::vector<CustomTableCtrl::Row> rows, const std::string& status);
  // The toggle back from "Updating...", the next periodic read timed.
  void show_idle_();
  void on_toggle_();

  wxToggleButton* update_ = nullptr;
  std::unique_ptr<CustomTableCtrl> table_;
  wxStaticText* status_ = nullptr;
  // GUI thread only: the periodic refresh is on.
  bool periodic_ = false;
  wxTimer timer_;
};

// A sensor's unit with its prefix as the list shows it ("\u00b0C", "mV DC"),
// from the codes of its definition; empty for none.
std::string sensor_unit_text(int unit, int prefix);

// A sensor value as the list shows it: "30.0", "-2.5"; empty when absent.
std::string sensor_text(const nlohmann::json& value);

class VoltageCurrentDisplayCtrl final : public DisplayInfoModularClass {
 public:
  explicit VoltageCurrentDisplayCtrl(wxWindow* parent);

 protected:
  std::map<std::string, DisplayValue> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
};

// Monitor bytes as the fields show them: "[1, 244]", "[]".
std::string monitor_text(const Bytes& data);

}  // namespace ombrix
