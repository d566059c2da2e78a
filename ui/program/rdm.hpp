#pragma once
// Firmware update of the fixtures on the selected interface over RDM (and
// the maker's DMX frames for boot loaders that take them): "Program" checks
// the chosen image, discovers the fixtures and lists them with their
// firmware and a compatibility verdict; "Start" updates the ticked ones
// through the interface's update controller, with a status per fixture and
// two gauges while it runs, and marks each one by the firmware it reports
// afterwards.
//
// Leaving the panel while an update runs is refused: an image half sent
// leaves a fixture in its boot loader. The user may stop it on purpose.

#include <wx/gauge.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "component_library/rdm_prog_table.hpp"
#include "ui/program/program_panel.hpp"

namespace ombrix {

class Network;

// What the two gauges and the "{done}/{total}" label show for one progress
// report: `done` fixtures finished (passed, failed or skipped) of `total`
// discovered, the current one at `progress` (0 to 1; negative clears all).
struct RdmGauges {
  int individual = 0;
  int master = 0;
  std::string label;
  bool operator==(const RdmGauges&) const = default;
};
RdmGauges rdm_gauges(double progress, int done, int total);

class RdmPane final : public ProgramPanel {
 public:
  static constexpr const char* TITLE = "Programming Device via RDM";
  static constexpr const char* FETCHING = "Fetching Device Detail...";
  static constexpr const char* UPDATE_STILL_RUNNING =
      "Firmware update is still running. Please wait for it to finish or stop it.";
  static constexpr const char* FILE_READ_ERROR = "Error reading file content. Please try another file.";
  static constexpr const char* MASTER_LABEL = "Master Progress:";
  static constexpr const char* INDIVIDUAL_LABEL = "Individual Progress:";

  explicit RdmPane(wxWindow* parent);
  ~RdmPane() override;

  // Line worker: the table filled with `devices`, under a busy window.
  void refresh_device_list(const std::vector<std::shared_ptr<Device>>& devices);
  // GUI thread: both gauges and the label for one progress report.
  void update_gauge(double progress);
  // Line worker: every file through the update controller's check.
  bool validate_file_content(const std::vector<std::string>& paths);

  RdmProgDisplay& display() { return *display_; }
  wxGauge* master_gauge() const { return master_; }
  wxGauge* individual_gauge() const { return individual_; }
  wxStaticText* master_count() const { return count_; }

 protected:
  bool on_open() override;
  bool may_close(bool block) override;
  void on_close() override;
  bool _update_running() const override { return display_->is_running(); }
  void _program_started() override;
  bool _perform_program_init(const std::vector<std::string>& paths) override;
  void _do_perform_program(const std::string& path) override;

 private:
  // The selected interface's update controller reports through this
  // panel's boxes.
  void own_message_sink_();
  void release_message_sink_();

  wxGauge* master_ = nullptr;
  wxGauge* individual_ = nullptr;
  wxStaticText* count_ = nullptr;
  std::unique_ptr<RdmProgDisplay> display_;
  // The interface whose controller reports through this panel.
  std::weak_ptr<Network> sink_of_;
};

}  // namespace ombrix
