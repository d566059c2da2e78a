/*
 * Offers one row per factory-default operation, each a label and a button. A click queues that
 * row's write for all selected fixtures as one job on the line.
 */
#include "component_library/functionality/reset_ctrl.hpp"

#include <wx/stattext.h>

#include "OmbrixLib/dlg.hpp"

namespace ombrix {

const std::vector<DeviceSettingCtrl::Row>& DeviceSettingCtrl::rows() {
  // The table is built on the first call and shared by every instance. Buttons are bound by index,
  // so the order here is the order of the buttons.
  static const std::vector<Row> r{
      {"Erase Factory Default Settings", "Erase", "Erasing factory default...", "Erase Factory default for device",
       [](Device& d) { return d.set_factory_mode(0); }},
      {"Save Settings As Factory Default", "Save", "Saving factory default...",
       "Save current settings as Factory default to device", [](Device& d) { return d.set_factory_mode(1); }},
      {"Apply Factory Default Settings", "Apply", "Setting factory default...", "Applied Factory default to device",
       [](Device& d) { return d.set_factory_default(); }},
      {"Erase to Firmware Default", "Full Erase", "Erasing device...", "Full erase device",
       [](Device& d) { return d.set_reset_config(); }},
  };
  return r;
}

DeviceSettingCtrl::DeviceSettingCtrl(wxWindow* parent) : ModularBaseClass(parent, "DeviceSettingCtrl") {
  TITLE = "Devices Settings";
  setup_gui();
}

void DeviceSettingCtrl::_setup_gui() {
  for (size_t i = 0; i < rows().size(); ++i) {
    add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, rows()[i].label), 0, wxALIGN_CENTER_VERTICAL);
    auto* b = new wxButton(box(), wxID_ANY, rows()[i].button);
    add_content_widget_next_col(b);
    b->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { run_row_(i); });
    buttons_.push_back(b);
  }
}

void DeviceSettingCtrl::run_row_(size_t row) {
  // The selection is copied at click time, so a change of selection while the job waits does not
  // change which fixtures are written.
  write_on_line(rows()[row].log_head, [this, row, devices = current_devices_] {
    const Row& r = rows()[row];
    BusyContext busy(r.busy_text);
    for (const auto& device : devices) {
      // Null entries are skipped. Each other fixture is written and logged on its own, so one
      // failure does not stop the rest.
      if (!device) continue;
      bool ok = r.write(*device);
      logger->info("{} {} : {}", r.log_head, device->get_uid_str(), ok ? "successfully" : "failed");
    }
  }, {}, static_cast<int>(current_devices_.size()));
}

}  // namespace ombrix
