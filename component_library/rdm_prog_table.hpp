#pragma once
// The fixtures of a firmware update and what became of them: the table of
// fixtures with their firmware and a status each (compatibility with the
// chosen image, the stage the update has reached, the outcome), the
// targeted version, the "Start" button and the broadcast choice.
//
// The update is one long job on a lane of its own on the panel's line: the
// GUI thread reads the ticks when "Start" is pressed and shows what comes
// back; while the job runs, a timer takes the controller's progress entries
// off its tracker and turns them into status cells and gauge values. At the
// end each ticked fixture's firmware is read again on the line.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/fw_programming/fw_status.hpp"
#include "OmbrixLib/fw_programming/fw_update_tracker.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "component_library/device_table_base.hpp"
#include "component_library/functionality/modular_base_class.hpp"

namespace ombrix {

class Network;

// ID (the check boxes), UID, Firmware and Status; nothing is edited.
class RdmTableHeader final : public DeviceTableHeaderBase {
 public:
  RdmTableHeader();
};

class RdmProgDeviceTable final : public DeviceTableBase {
 public:
  using FwStatus = FWUpdateStatus;
  using Devices = std::vector<std::shared_ptr<Device>>;
  static constexpr int COL_WIDTH = 135;
  static constexpr int ROW_HEIGHT = 40;
  static constexpr int VISIBLE_ROWS = 10;

  explicit RdmProgDeviceTable(wxWindow* parent);

  // The verdict on a fixture running `fw` for an image labelled `target`;
  // `compatible` asks the fixture's own rule (only called when needed).
  static FwStatus compatibility(const std::string& target, const std::string& fw,
                                const std::function<bool()>& compatible);

  // ---- line worker --------------------------------------------------------
  // Sets every listed fixture's status from the firmware its row read.
  void update_compatibility_status(const std::string& target, const Devices& devices);
  // Reads the firmware of each fixture of `uids` afresh and shows it with
  // the outcome: "PASSED" (then skipped by later updates), "FAILED", or
  // "Unknown" when no label came.
  void update_result_status(const std::string& target, const std::vector<std::string>& uids);

  // ---- GUI thread -----------------------------------------------------------
  // The status cell of the fixture's row; a UID without a row is ignored.
  void update_status(const std::string& uid, const std::string& status,
                     std::optional<CellState> colour = std::nullopt);
  void update_complete_status_for_dev(const std::string& uid);
  void update_in_progress_status_for_dev(const std::string& uid);
  void update_skipped_status_for_dev(const std::string& uid);
  // The UIDs of ticked rows whose status is "Incompatible".
  std::vector<std::string> get_selected_incompatible_devices() const;
  std::vector<std::string> ticked_uids() const;
  void set_ticked(int row, bool on);
  std::string status_of(const std::string& uid) const;
  CellState status_colour_of(const std::string& uid) const;

  // Fixtures a later "Start" leaves out: those found on the target, and
  // those that passed since the panel was opened.
  bool in_skip_list(const std::string& uid) const { return skip_.count(uid) > 0; }
  void add_to_skip_list(const std::string& uid) { skip_.insert(uid); }
  void remove_from_skip_list(const std::string& uid) { skip_.erase(uid); }

 protected:
  CellState _get_cell_state_color(int row, int col) const override;

 private:
  void show_compatibility_(const std::string& uid, FwStatus verdict);
  void show_result_(const std::string& uid, const std::string& label, const std::string& target);

  std::map<std::string, CellState> status_colour_;
  std::set<std::string> skip_;
};

class RdmProgDisplay final : public ModularBaseClass {
 public:
  static constexpr const char* START = "Start";
  static constexpr const char* STOP = "Stop";
  static constexpr const char* STOPPING = "Stopping...";
  static constexpr const char* TARGET_LABEL = "Targeted Firmware Version: ";
  static constexpr const char* NO_FIRMWARE = "No Firmware Selected";
  static constexpr const char* BROADCAST = "broadcast firmware update";
  static constexpr const char* NOTE = "Note: Click on ID header to select/deselect all devices";
  static constexpr const char* NO_DEVICES = "No devices selected for firmware update";
  static constexpr const char* NO_DEVICES_TITLE = "No Devices Selected";
  static constexpr const char* INCOMPATIBLE_TITLE = "Incompatible Firmware";
  // The update's lane on the panel's line, beside the programming run's.
  static constexpr const char* UPDATE_LANE = "firmware-update";
  // How often the progress entries are taken off the tracker.
  static constexpr int PROGRESS_PERIOD_MS = 100;

  using Devices = std::vector<std::shared_ptr<Device>>;
  using GaugeFn = std::function<void(double progress)>;

  explicit RdmProgDisplay(wxWindow* parent);
  ~RdmProgDisplay() override;

  // ---- line worker --------------------------------------------------------
  // Fills the table with the devices' rows.
  void update_table(const Devices& devices);
  // Reads the image's version label into the targeted version, sets every
  // row's compatibility with it and enables "Start".
  void run_check(const std::string& path);

  // ---- GUI thread -----------------------------------------------------------
  // The update runs (any thread).
  bool is_running() const { return running_.load(); }
  void lock();
  void unlock();
  // "Start" at rest, table and broadcast choice enabled, gauges cleared.
  void set_ready();
  void set_device_count(int n) { discovered_ = n; }
  int device_count() const { return discovered_; }
  void set_gauge_callback(GaugeFn fn) { gauge_ = fn ? std::move(fn) : [](double) {}; }
  // Takes every progress entry off the update's tracker, oldest first, and
  // shows it.
  void show_progress();

  int num_success_devs() const { return static_cast<int>(passed_.size()); }
  int num_failed_devs() const { return static_cast<int>(failed_.size()); }
  int num_skipped_devs() const { return static_cast<int>(skipped_.size()); }
  // Fixtures done with: during an update the skipped ones and those the
  // tracker saw finish (the result lists fill only when it returns), after
  // it the result lists.
  int num_done_devs() const {
    const auto listed = passed_.size() + failed_.size() + skipped_.size();
    return static_cast<int>(std::max(listed, skipped_.size() + finished_in_run_.size()));
  }
  const std::vector<std::string>& passed_uids() const { return passed_; }
  const std::vector<std::string>& skipped_uids() const { return skipped_; }
  const std::vector<std::string>& failed_uids() const { return failed_; }
  const std::string& fw_path() const { return fw_path_; }
  const std::string& fw_version() const { return fw_version_; }

  RdmProgDeviceTable& table() { return *table_; }
  wxButton* start_button() const { return start_; }
  wxCheckBox* broadcast_box() const { return broadcast_; }
  wxTextCtrl* target_field() const { return target_; }

 protected:
  void _setup_gui() override;

 private:
  void on_start_();
  void apply_fw_settings_(Network& nwk);
  // Counts the fixture as skipped only.
  void skip_(const std::string& uid);
  // Line worker: the whole update and the reading of its outcome.
  void run_update_(const std::shared_ptr<Network>& nwk, const std::vector<std::string>& to_check,
                   const std::vector<std::string>& ticked, const std::string& path, const std::string& target,
                   FirmwareUpdateMode mode);
  // GUI thread: the controller's lists added to the display's.
  void take_result_(const FwUpdateResult& result);

  std::unique_ptr<RdmProgDeviceTable> table_;
  wxTextCtrl* target_ = nullptr;
  wxButton* start_ = nullptr;
  wxCheckBox* broadcast_ = nullptr;
  wxTimer timer_;

  std::string fw_path_;
  std::string fw_version_;
  std::vector<std::string> skipped_;
  std::vector<std::string> failed_;
  std::vector<std::string> passed_;
  int discovered_ = 0;
  GaugeFn gauge_ = [](double) {};
  std::atomic<bool> running_{false};

  // The tracker of the update under way and the last entry shown from it.
  std::shared_ptr<FWUpdateProgressTracker> tracker_;
  std::optional<FWUpdateEntry> last_entry_;
  std::set<std::string> finished_in_run_;

  // The devices the table was last filled with (line worker).
  std::mutex listed_m_;
  Devices listed_;
};

}  // namespace ombrix
