#include "ui/program/rdm.hpp"

#include <algorithm>
#include <cmath>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "function_library/basic_func/network_basic_function.hpp"

namespace ombrix {

namespace {
const wxSize GAUGE_SIZE{300, -1};
}  // namespace

RdmGauges rdm_gauges(double progress, int done, int total) {
  RdmGauges g;
  if (progress < 0 || std::isnan(progress)) return g;
  progress = std::min(progress, 1.0);
  g.individual = static_cast<int>(progress * 100);
  // A fixture at its end is counted by the master gauge, not shown full.
  if (g.individual >= 100) g.individual = 0;
  if (total <= 0) return g;
  g.master = std::clamp(static_cast<int>((done + progress) * 100 / total), 0, 100);
  const int counted = std::min(done + (progress == 1.0 ? 1 : 0), total);
  g.label = std::to_string(counted) + "/" + std::to_string(total);
  return g;
}

RdmPane::RdmPane(wxWindow* parent)
    : ProgramPanel(parent, TITLE, "RdmPane",
                   ProgramKind{[] { return OmbrixBackend::instance().config_reader().get_rdm_config(); }, true, true}) {
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, MASTER_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  master_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, GAUGE_SIZE);
  add_content_widget_next_col(master_);
  count_ = new wxStaticText(this, wxID_ANY, "");
  add_content_widget_next_col(count_);
  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, INDIVIDUAL_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  individual_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, GAUGE_SIZE);
  add_content_widget_next_col(individual_);

  display_ = std::make_unique<RdmProgDisplay>(this);
  add_content_widget_next_row(display_->component(), 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));
  display_->set_gauge_callback([this](double progress) { update_gauge(progress); });
}

RdmPane::~RdmPane() { release_message_sink_(); }

void RdmPane::own_message_sink_() {
  auto nwk = _network();
  if (!nwk) return;
  if (auto previous = sink_of_.lock(); previous && previous != nwk) previous->fw_update_ctrl().set_dlg(std::nullopt);
  nwk->fw_update_ctrl().set_dlg(dlg);
  sink_of_ = nwk;
}

void RdmPane::release_message_sink_() {
  if (auto nwk = sink_of_.lock()) nwk->fw_update_ctrl().set_dlg(std::nullopt);
  sink_of_.reset();
}

bool RdmPane::on_open() {
  if (!ProgramPanel::on_open()) return false;
  own_message_sink_();
  return true;
}

bool RdmPane::may_close(bool block) {
  if (display_->is_running()) {
    dlg.warning(UPDATE_STILL_RUNNING);
    return false;
  }
  return ProgramPanel::may_close(block);
}

void RdmPane::on_close() {
  ProgramPanel::on_close();
  // Nothing of this panel runs any more: its boxes go with it.
  release_message_sink_();
}

void RdmPane::_program_started() {
  // The interface may have changed since the panel was opened.
  own_message_sink_();
  display_->lock();
}

void RdmPane::update_gauge(double progress) {
  const RdmGauges g = rdm_gauges(
      progress, display_->num_done_devs(), display_->device_count());
  individual_->SetValue(g.individual);
  master_->SetValue(g.master);
  count_->SetLabel(wxString::FromUTF8(g.label));
}

bool RdmPane::validate_file_content(const std::vector<std::string>& paths) {
  auto nwk = _network();
  if (!nwk) {
    logger->error("No interface is selected: nothing to program");
    return false;
  }
  for (const auto& path : paths) {
    try {
      // Its reasons reach the user through this panel's boxes.
      if (!nwk->fw_update_ctrl().validate_firmware_file(path)) return false;
    } catch (const std::exception& e) {
      logger->error("Error reading {}: {}", path, e.what());
      dlg.error(FILE_READ_ERROR);
      return false;
    }
  }
  return true;
}

bool RdmPane::_perform_program_init(const std::vector<std::string>& paths) { return validate_file_content(paths); }

void RdmPane::refresh_device_list(const std::vector<std::shared_ptr<Device>>& devices) {
  BusyContext busy(FETCHING);
  display_->update_table(devices);
}

void RdmPane::_do_perform_program(const std::string& path) {
  NetworkBasicFunction::instance(logger, dlg).discovery();
  // A stopped run leaves between its steps: no table, no verdicts.
  if (stop_requested()) return;
  std::vector<std::shared_ptr<Device>> devices;
  if (auto nwk = _network()) devices = nwk->get_devices();
  logger->info("Found devices: {} to program.\n", devices.size());
  refresh_device_list(devices);
  if (stop_requested()) return;
  const int count = static_cast<int>(devices.size());
  line().on_gui([this, count] { display_->set_device_count(count); });
  display_->run_check(path);
}

}  // namespace ombrix
