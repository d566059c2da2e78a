#pragma once
// The Device List panel: discover the fixtures behind the selected
// interface, list them in the Network's order, pick one to read and edit its
// basic settings, watch its sensors, and identify it from the row's context
// menu. All line work runs in order on the panel's worker; the GUI thread
// only shows what it brought.

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/listctrl.h>
#include <wx/tglbtn.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "component_library/custom_table.hpp"
#include "component_library/functionality/artnet_device_disc_selection.hpp"
#include "component_library/functionality/device_config.hpp"
#include "component_library/functionality/output_resp_time.hpp"
#include "component_library/functionality/sensor_info.hpp"
#include "component_library/functionality/start_up_mode.hpp"
#include "ui/common/ombrix_panel.hpp"

namespace ombrix {

class Device;

class FixtureListPane final : public OmbrixPanel {
 public:
  static constexpr const char* TITLE = "Device Discovery";
  static constexpr const char* DISCOVERY = "Discovery";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* IDENTIFY = "Identify";
  static const wxColour IDENTIFY_COLOUR;
  static const int ID_DMENU_IDTY_ON;
  static const int ID_DMENU_IDTY_OFF;

  explicit FixtureListPane(wxWindow* parent);

  // The four device modules together.
  void enable_items(bool on);

  // Sets identify on or off on the current fixture (the toggle's and the
  // context menu's choice), on the line.
  void identify(bool on);
  // The fixture's identify was turned on from this panel and not off since.
  bool identifying(const std::shared_ptr<Device>& device) const;

  wxButton* discovery_button() const { return discovery_; }
  wxToggleButton* identify_button() const { return identify_; }
  // The last discovery's count against the previous one on the line.
  wxString discovery_summary() const { return found_->GetLabel(); }
  CustomTableCtrl& device_list() { return *list_; }
  ArtnetDeviceDiscSelection& artnet_selection() { return *artnet_; }
  DeviceConfigCtrl& device_info() { return *device_info_; }
  SensorInfoCtrl& sensor_info() { return *sensors_; }
  StartUpModeCtrl& startup_mode() { return *startup_; }
  OutputRespCtrl& output_response() { return *output_; }
  const std::shared_ptr<Device>& current_fixture() const { return current_; }
  // The devices behind the rows, as the last list refresh found them.
  const std::vector<std::shared_ptr<Device>>& listed_devices() const { return listed_; }
  // The rows as shown (UID, model, firmware), without the index.
  std::vector<std::vector<std::string>> rows() const;

 private:
  // Rebuilds the list from the Network's device list (no discovery).
  bool on_open() override;
  // Controls back to idle, the sensors' refresh stopped.
  void on_close() override;
  // Identify off on the fixtures this panel turned it on for.
  PanelLine::Work farewell() override;

  void on_discovery_button_();
  // GUI thread: "Discovery" and the list back to idle.
  void show_idle_();
  // GUI thread: the toggle and the row marks as identify stands.
  void show_identify_();
  // Line worker.
  void discovery_run_();
  void list_refresh_();
  bool identify_now_(const std::shared_ptr<Device>& device, bool on);
  // GUI thread.
  void empty_list_();
  void on_row_selected_(long row);
  void on_row_right_click_(long row);
  void post_gui_(std::function<void()> fn);

  wxButton* discovery_ = nullptr;
  wxToggleButton* identify_ = nullptr;
  wxStaticText* found_ = nullptr;
  std::unique_ptr<ArtnetDeviceDiscSelection> artnet_;
  std::unique_ptr<CustomTableCtrl> list_;
  std::unique_ptr<DeviceConfigCtrl> device_info_;
  std::unique_ptr<SensorInfoCtrl> sensors_;
  std::unique_ptr<StartUpModeCtrl> startup_;
  std::unique_ptr<OutputRespCtrl> output_;
  std::vector<std::shared_ptr<Device>> listed_;
  std::shared_ptr<Device> current_;
  mutable std::mutex identifying_m_;
  std::set<std::shared_ptr<Device>> identifying_;
};

}  // namespace ombrix
