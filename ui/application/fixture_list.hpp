#pragma once
// The Device List panel: discover the fixtures behind the selected
// interface, list them in the Network's order, pick one to read and edit its
// basic settings, watch its sensors, and identify it from the row's context
// menu. All line work runs in order on the panel's worker; the GUI thread
// only shows what it brought.

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/listctrl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "component_library/custom_table.hpp"
#include "component_library/functionality/artnet_device_disc_selection.hpp"
#include "component_library/functionality/device_config.hpp"
#include "component_library/functionality/output_resp_time.hpp"
#include "component_library/functionality/sensor_info.hpp"
#include "component_library/functionality/start_up_mode.hpp"
#include "function_library/basic_func/line_worker.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

class FixtureListPane final : public OmbrixThreadPanel {
 public:
  static constexpr const char* TITLE = "Device Discovery";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  static const int ID_DMENU_IDTY_ON;
  static const int ID_DMENU_IDTY_OFF;

  explicit FixtureListPane(wxWindow* parent);

  // Rebuilds the list from the Network's device list (no discovery).
  bool open() override;
  // Stops the worker and the sensors' periodic update.
  bool close(bool block = false) override;
  // Idle again: "Discovery" enabled, the list enabled.
  void after_thread_stops() override;
  // The four device modules together.
  void enable_items(bool on);

  // Sets identify on or off on the current fixture (the context menu's choice).
  void identify(bool on);

  wxButton* discovery_button() const { return discovery_; }
  // The last discovery's count against the previous one on the line.
  wxString discovery_summary() const { return found_->GetLabel(); }
  CustomTableCtrl& device_list() { return *list_; }
  ArtnetDeviceDiscSelection& artnet_selection() { return *artnet_; }
  DeviceConfigCtrl& device_info() { return *device_info_; }
  SensorInfoCtrl& sensor_info() { return *sensors_; }
  StartUpModeCtrl& startup_mode() { return *startup_; }
  OutputRespCtrl& output_response() { return *output_; }
  LineWorker& line_worker() { return line_; }
  const std::shared_ptr<Device>& current_fixture() const { return current_; }
  // The devices behind the rows, as the last list refresh found them.
  const std::vector<std::shared_ptr<Device>>& listed_devices() const { return listed_; }
  // The rows as shown (UID, model, firmware), without the index.
  std::vector<std::vector<std::string>> rows() const;

 private:
  void on_discovery_button_();
  // Any thread: "Discovery" and the list back to idle once discovery `run`
  // is over, unless a newer one has started by then.
  void show_idle_(std::uint64_t run);
  // Line worker.
  void discovery_run_(std::uint64_t run);
  void list_refresh_();
  // GUI thread.
  void empty_list_();
  void on_row_selected_(long row);
  void on_row_right_click_(long row);
  void post_gui_(std::function<void()> fn);

  // Declared before the modules, so that it outlives them: they queue on it.
  // Its worker is the panel's own, which the panel's teardown stops and
  // joins before any member goes.
  LineWorker line_;
  wxButton* discovery_ = nullptr;
  wxStaticText* found_ = nullptr;
  std::unique_ptr<ArtnetDeviceDiscSelection> artnet_;
  std::unique_ptr<CustomTableCtrl> list_;
  std::unique_ptr<DeviceConfigCtrl> device_info_;
  std::unique_ptr<SensorInfoCtrl> sensors_;
  std::unique_ptr<StartUpModeCtrl> startup_;
  std::unique_ptr<OutputRespCtrl> output_;
  std::vector<std::shared_ptr<Device>> listed_;
  std::shared_ptr<Device> current_;
  // Discoveries started (GUI thread), and the latest one when a stop was asked for.
  std::atomic<std::uint64_t> discoveries_{0};
  std::atomic<std::uint64_t> stopped_run_{0};
};

}  // namespace ombrix
