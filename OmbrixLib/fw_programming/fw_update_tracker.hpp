#pragma once
// The progress of a firmware update as a list of entries, one per report:
// the fixture (UID text), its status, the stage and the progress of that
// fixture's update (0 to 1, −1 when not given). The update's worker appends;
// whoever shows the progress takes the entries off, oldest first, from its
// own thread. The first preparation report of a run empties the list.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixLib/device_engine.hpp"
#include "OmbrixLib/fw_programming/fw_status.hpp"

namespace ombrix {

struct FWUpdateEntry {
  std::string uid;  // twelve lower-case hex digits
  FWUpdateStatus status = FWUpdateStatus::UNKNOWN;
  FWUpdateProgressStage stage = FWUpdateProgressStage::PREPARE;
  double progress = -1;
  std::string note;
  bool operator==(const FWUpdateEntry&) const = default;
};

class FWUpdateProgressTracker final : public FwStageSink {
 public:
  void update_prepare_stage(const std::string& uid) override;  // empties the list first
  void update_prepare_done_stage(const std::string& uid);
  void update_prepare_failed_stage(const std::string& uid);
  void update_bulk_prepare_stage(const std::vector<std::string>& uids);  // empties the list first
  void update_bulk_prepare_done_stage(const std::vector<std::string>& uids);
  void update_bulk_prepare_failed_stage(const std::vector<std::string>& uids);
  void update_init_bootloader_stage(const std::string& uid) override;
  void update_erase_stage(const std::string& uid) override;
  void update_broadcast_erased_stage(const std::vector<std::string>& uids);
  void update_bootloader_stage(const std::string& uid);
  void update_bootloader_stage_failed(const std::string& uid);
  void update_send_data_stage(const std::string& uid, double fraction) override;
  void update_broadcast_initial_send_data_stage(const std::vector<std::string>& uids);
  void update_verify_stage(const std::string& uid) override;
  void update_failed_verfify_stage(const std::string& uid) override;
  void update_finish_stage(const std::string& uid) override;
  void update(const std::string& uid, FWUpdateStatus status, FWUpdateProgressStage stage, double progress = -1,
              const std::string& note = "");

  // Takes every entry off the list, oldest first.
  std::vector<FWUpdateEntry> drain();
  // A copy of the list as it is.
  std::vector<FWUpdateEntry> get_status() const;
  // Hears every entry as it is appended (on the update's thread), besides
  // the list; for a terminal's progress bar. Empty to stop.
  void set_listener(std::function<void(const FWUpdateEntry&)> listener);

 private:
  void append_(std::vector<FWUpdateEntry> entries, bool clear_first);

  mutable std::mutex mutex_;
  std::vector<FWUpdateEntry> entries_;
  std::function<void(const FWUpdateEntry&)> listener_;
};

}  // namespace ombrix
