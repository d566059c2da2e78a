#include "component_library/functionality/sensor_info.hpp"

#include <fmt/format.h>
#include <wx/thread.h>

#include <chrono>
#include <cmath>

#include "OmbrixLib/device.hpp"

namespace ombrix {

std::string sensor_text(const nlohmann::json& value) {
  if (!value.is_number()) return "";
  double v = value.get<double>();
  if (std::isfinite(v) && v == std::trunc(v)) return fmt::format("{:.1f}", v);
  return fmt::format("{}", v);
}

std::string monitor_text(const Bytes& data) { return fmt::format("[{}]", fmt::join(data, ", ")); }

// The periodic update: a thread that asks for an update, waits until it is
// done, then waits the period or until stopped. It never touches the line
// or the windows itself.
struct SensorInfoCtrl::Periodic {
  ThreadEvent stop;
  ThreadEvent wake;  // the update asked for is over, or the stop came
  std::optional<OmbrixThread> thread;
};

namespace {
// Wakes the periodic thread when the last holder lets go: an update that
// ran, or one that was dropped before it could.
struct Signal {
  std::shared_ptr<ThreadEvent> event;
  ~Signal() { event->set(); }
};
constexpr double FOREVER_S = 1e6;
}  // namespace

SensorInfoCtrl::SensorInfoCtrl(wxWindow* parent) : ModularBaseClass(parent, "SensorInfoCtrl") {
  TITLE = "Sensor Info";
  setup_gui();
}

SensorInfoCtrl::~SensorInfoCtrl() { update_stop(true); }

void SensorInfoCtrl::_setup_gui() {
  update_ = new wxToggleButton(box(), wxID_ANY, "Update");
  add_content_widget_next_row(update_);
  table_ = std::make_unique<CustomTableCtrl>(box(), std::vector<std::string>{"Sensor", "Low", "Actual", "High"},
                                             wxSize(420, 150));
  table_->disable_index();
  table_->initialise(4);
  add_content_widget_next_row(table_->table(), 0, wxEXPAND, wxGBSpan(5, 13));
  status_ = new wxStaticText(box(), wxID_ANY, wxEmptyString);
  status_->SetForegroundColour(*wxRED);
  add_content_widget_next_row(status_, 0, wxALIGN_LEFT, wxGBSpan(1, 13));
  update_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { on_toggle_(); });
}

void SensorInfoCtrl::on_toggle_() {
  if (update_->GetValue()) {
    start_periodic_();
  } else {
    update_stop(false);
  }
}

void SensorInfoCtrl::start_periodic_() {
  auto p = std::make_shared<Periodic>();
  {
    std::lock_guard lk(periodic_m_);
    if (periodic_) periodic_->stop.set();
    periodic_ = p;
  }
  const double period = update_period_s;
  p->thread.emplace(
      [this, p, period, post = gui_poster()] {
        auto wake = std::shared_ptr<ThreadEvent>(p, &p->wake);
        while (!p->stop.is_set()) {
          p->wake.clear();
          auto signal = std::make_shared<Signal>(Signal{wake});
          // The current fixture belongs to the GUI thread: the update is
          // asked for there.
          post([this, signal, p] {
            if (!p->stop.is_set()) update_data_then_(signal);
          });
          signal.reset();
          p->wake.wait(FOREVER_S);
          if (p->stop.wait(period)) break;
        }
      },
      "SensorUpdate");
  p->thread->start();
}

void SensorInfoCtrl::update_data() { update_data_then_(nullptr); }

void SensorInfoCtrl::update_data_then_(std::shared_ptr<void> on_done) {
  run_on_line([this, device = current_device_, on_done] { update_now_(device); });
}

void SensorInfoCtrl::update_now_(const std::shared_ptr<Device>& device) {
  std::unique_lock lk(update_lock_, std::defer_lock);
  if (!lk.try_lock_for(std::chrono::duration<double>(UPDATE_LOCK_WAIT_S))) return;
  call_on_gui([this] {
    update_->SetLabel("Updating...");
    update_->Disable();
  });
  std::vector<CustomTableCtrl::Row> rows;
  std::string status;
  if (device) {
    try {
      const std::string uid = device->get_uid_str();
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
                          sensor_text(s.value("high_detect", nlohmann::json()))});
        }
        int count = device->get_attribute(DeviceAttr::SENSOR_COUNT).get<int>();
        if (count > 0 && !any_value) {
          rows.clear();
          status = "uid:" + uid + " - no answer from the fixture: sensors not updated";
        }
      }
    } catch (const std::exception& e) {
      logger->debug("Error occurred while updating sensor values {}", e.what());
      rows.clear();
    }
    if (!status.empty()) logger->error("{}", status);
  }
  call_on_gui([this, rows = std::move(rows), status] {
    show_rows_(rows, status);
    update_->SetLabel("Update");
    update_->Enable();
  });
}

void SensorInfoCtrl::show_rows_(std::vector<CustomTableCtrl::Row> rows, const std::string& status) {
  table_->update_table(rows);
  status_->SetLabel(wxString::FromUTF8(status));
}

void SensorInfoCtrl::update_stop(bool block) {
  std::shared_ptr<Periodic> p;
  {
    std::lock_guard lk(periodic_m_);
    p = std::move(periodic_);
  }
  if (wxThread::IsMain()) {
    update_->SetValue(false);
  } else {
    call_on_gui([this] { update_->SetValue(false); });
  }
  if (!p) return;
  p->stop.set();
  p->wake.set();
  if (block && p->thread) p->thread->join();
}

bool SensorInfoCtrl::periodic_running() const {
  std::lock_guard lk(periodic_m_);
  return periodic_ != nullptr;
}

void SensorInfoCtrl::reset() {
  update_stop(true);
  clear();
  status_->SetLabel(wxEmptyString);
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
