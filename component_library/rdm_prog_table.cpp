#include "component_library/rdm_prog_table.hpp"

#include <wx/stattext.h>

#include <algorithm>
#include <chrono>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/dlg.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "component_library/config_templates/config_names.hpp"

namespace ombrix {

namespace {

using H = DeviceTableHeaderName;

std::string status_str(FWUpdateStatus s) { return std::string(status_text(s)); }

bool listed(const std::vector<std::string>& list, const std::string& uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

// A setting as a number; nothing when it is there and is no number.
std::optional<double> fw_setting(const Json& section, const char* name, double fallback) {
  if (!section.is_object()) return fallback;
  auto it = section.find(name);
  if (it == section.end() || it->is_null()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      std::size_t used = 0;
      const std::string text = it->get<std::string>();
      double v = std::stod(text, &used);
      if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- header ------------------------------------------------------------------

RdmTableHeader::RdmTableHeader()
    : DeviceTableHeaderBase({std::string(H::ID), std::string(H::UID), std::string(H::FIRMWARE), std::string(H::STATUS)},
                            {}, {std::string(H::ID)}) {}

// ---- table -------------------------------------------------------------------

RdmProgDeviceTable::RdmProgDeviceTable(wxWindow* parent)
    : DeviceTableBase(parent, wxSize(COL_WIDTH * 4 + 60, ROW_HEIGHT * VISIBLE_ROWS),
                      std::make_shared<RdmTableHeader>(), "RdmProgDeviceTable") {
  setup_table();
  for (int c = 0; c < grid()->GetNumberCols(); ++c) grid()->SetColSize(c, COL_WIDTH);
  grid()->EnableEditing(false);
}

RdmProgDeviceTable::FwStatus RdmProgDeviceTable::compatibility(const std::string& target, const std::string& fw,
                                                               const std::function<bool()>& compatible) {
  if (target.empty()) return FwStatus::UNKNOWN;
  if (fw == target) return FwStatus::SAME_FW;
  return compatible() ? FwStatus::COMPATIBLE : FwStatus::INCOMPATIBLE;
}

void RdmProgDeviceTable::update_compatibility_status(const std::string& target, const Devices& devices) {
  std::lock_guard work(work_m_);
  for (const auto& dev : devices) {
    stop_point();
    const std::string uid = dev->get_uid_str();
    std::string fw;
    if (auto data = row_data_of(uid)) {
      auto v = data->get_current_col_data(H::FIRMWARE);
      if (v && v->is_string()) fw = v->get<std::string>();
    }
    const FwStatus verdict = compatibility(target, fw, [&] { return dev->_valid_fw_version(target, fw); });
    post_gui([this, uid, verdict] { show_compatibility_(uid, verdict); });
  }
}

void RdmProgDeviceTable::show_compatibility_(const std::string& uid, FwStatus verdict) {
  const int row = row_of_uid(uid);
  if (row < 0) return;
  switch (verdict) {
    case FwStatus::SAME_FW:
      update_status(uid, status_str(verdict));
      set_ticked(row, false);
      add_to_skip_list(uid);
      break;
    case FwStatus::COMPATIBLE:
      update_status(uid, status_str(verdict));
      set_ticked(row, true);
      break;
    default:
      update_status(uid, status_str(verdict), CellState::WARNING);
      set_ticked(row, false);
      break;
  }
}

void RdmProgDeviceTable::update_result_status(const std::string& target, const std::vector<std::string>& uids) {
  std::lock_guard work(work_m_);
  for (const auto& uid : uids) {
    stop_point();
    auto data = row_data_of(uid);
    if (!data) continue;
    const std::string label = data->device()->get_software_version_label(true);
    if (label.empty()) logger->warn("Could not get firmware version for device: {}", uid);
    post_gui([this, uid, label, target] { show_result_(uid, label, target); });
  }
}

void RdmProgDeviceTable::show_result_(const std::string& uid, const std::string& label, const std::string& target) {
  const int row = row_of_uid(uid);
  if (row < 0) return;
  set_cell(row, H::FIRMWARE, label);
  if (label.empty()) {
    update_status(uid, status_str(FwStatus::UNKNOWN), CellState::WARNING);
  } else if (label == target) {
    update_status(uid, status_str(FwStatus::PASSED), CellState::SAVED_SUCCESS);
    add_to_skip_list(uid);
  } else {
    update_status(uid, status_str(FwStatus::FAILED), CellState::SAVED_FAILED);
  }
  fit_row(row);
}

void RdmProgDeviceTable::update_status(const std::string& uid, const std::string& status,
                                       std::optional<CellState> colour) {
  const int row = row_of_uid(uid);
  if (row < 0) return;
  status_colour_[cell(row, H::UID)] = colour.value_or(CellState::NON_EDITABLE);
  set_cell(row, H::STATUS, status);
}

void RdmProgDeviceTable::update_complete_status_for_dev(const std::string& uid) {
  update_status(uid, status_str(FwStatus::COMPLETE));
}
void RdmProgDeviceTable::update_in_progress_status_for_dev(const std::string& uid) {
  update_status(uid, status_str(FwStatus::IN_PROGRESS));
}
void RdmProgDeviceTable::update_skipped_status_for_dev(const std::string& uid) {
  update_status(uid, status_str(FwStatus::SKIPPED));
}

std::vector<std::string> RdmProgDeviceTable::ticked_uids() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows(); ++r)
    if (ticked(r)) out.push_back(cell(r, H::UID));
  return out;
}

std::vector<std::string> RdmProgDeviceTable::get_selected_incompatible_devices() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows(); ++r)
    if (ticked(r) && cell(r, H::STATUS) == status_text(FwStatus::INCOMPATIBLE)) out.push_back(cell(r, H::UID));
  return out;
}

void RdmProgDeviceTable::set_ticked(int row, bool on) {
  if (row < 0 || row >= rows() || ticked(row) == on) return;
  set_cell(row, H::ID, on ? "1" : "");
}

std::string RdmProgDeviceTable::status_of(const std::string& uid) const { return cell(row_of_uid(uid), H::STATUS); }

CellState RdmProgDeviceTable::status_colour_of(const std::string& uid) const {
  const int row = row_of_uid(uid);
  return row < 0 ? CellState::DEFAULT : cell_state(row, H::STATUS);
}

CellState RdmProgDeviceTable::_get_cell_state_color(int row, int col) const {
  if (row >= 0 && row < rows() && col >= 0 && col < static_cast<int>(names_.size()) &&
      names_[static_cast<std::size_t>(col)] == H::STATUS) {
    // A status shown for an earlier fill has gone with its text.
    if (cell(row, H::STATUS).empty()) return CellState::NON_EDITABLE;
    auto it = status_colour_.find(cell(row, H::UID));
    return it == status_colour_.end() ? CellState::NON_EDITABLE : it->second;
  }
  return DeviceTableBase::_get_cell_state_color(row, col);
}

// ---- display -----------------------------------------------------------------

RdmProgDisplay::RdmProgDisplay(wxWindow* parent) : ModularBaseClass(parent, "RdmProgDisplay") {
  setup_gui();
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { show_progress(); });
}

RdmProgDisplay::~RdmProgDisplay() { timer_.Stop(); }

void RdmProgDisplay::_setup_gui() {
  wxWindow* b = box();
  add_content_widget_next_row(new wxStaticText(b, wxID_ANY, TARGET_LABEL), 0, wxALIGN_CENTER_VERTICAL);
  target_ = new wxTextCtrl(b, wxID_ANY, NO_FIRMWARE, wxDefaultPosition, wxSize(200, -1), wxTE_READONLY);
  add_content_widget_next_col(target_);
  start_ = new wxButton(b, wxID_ANY, START);
  start_->Disable();
  add_content_widget_next_col(start_);
  broadcast_ = new wxCheckBox(b, wxID_ANY, BROADCAST);
  add_content_widget_next_row(broadcast_, 0, wxALIGN_LEFT, wxGBSpan(1, 3));
  table_ = std::make_unique<RdmProgDeviceTable>(b);
  add_content_widget_next_row(table_->component(), 0, wxEXPAND, wxGBSpan(1, 3));
  add_content_widget_next_row(new wxStaticText(b, wxID_ANY, NOTE), 0, wxALIGN_LEFT, wxGBSpan(1, 3));
  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_(); });
}

void RdmProgDisplay::update_table(const Devices& devices) {
  {
    std::lock_guard lk(listed_m_);
    listed_ = devices;
  }
  table_->update_table(devices);
}

void RdmProgDisplay::run_check(const std::string& path) {
  auto nwk = _network();
  const bool dali = nwk && nwk->is_dali();
  const std::string label = FixtureFwUpdateCtrl::get_fw_vers_and_content(path, dali).first;
  call_on_gui([this, path, label] {
    fw_path_ = path;
    fw_version_ = label;
    target_->ChangeValue(wxString::FromUTF8(label));
  });
  Devices devices;
  {
    std::lock_guard lk(listed_m_);
    devices = listed_;
  }
  table_->update_compatibility_status(label, devices);
  call_on_gui([this] { set_ready(); });
}

void RdmProgDisplay::lock() { start_->Disable(); }

void RdmProgDisplay::unlock() { start_->Enable(); }

void RdmProgDisplay::set_ready() {
  timer_.Stop();
  running_.store(false);
  start_->SetLabel(START);
  start_->Enable();
  table_->enable(true);
  broadcast_->Enable();
  gauge_(-1);
}

void RdmProgDisplay::skip_(const std::string& uid) {
  if (!listed(skipped_, uid)) skipped_.push_back(uid);
  std::erase(passed_, uid);
  std::erase(failed_, uid);
}

void RdmProgDisplay::apply_fw_settings_(Network& nwk) {
  using A = RDMProgAttrName;
  const Json config = backend.config_reader().get_rdm_config();
  const Json section = config.is_object() && config.contains(A::FIRMWARE_UPDATE) ? config[A::FIRMWARE_UPDATE]
                                                                                 : Json::object();
  using C = FixtureFwUpdateCtrl;
  auto erase = fw_setting(section, A::FW_ERASE_RETRY_COUNT, C::DEFAULT_FW_ERASE_CNT);
  auto resend = fw_setting(section, A::DATA_RESEND_COUNT, C::DEFAULT_FW_DATA_RESEND_CNT);
  auto send = fw_setting(section, A::FW_SEND_DATA_DELAY, C::DEFAULT_FW_SEND_DATA_DELAY_SEC);
  auto launch = fw_setting(section, A::FW_LAUNCH_ERASE_DELAY, C::DEFAULT_FW_LAUNCH_BT_ERASE_DELAY_SEC);
  auto flash = fw_setting(section, A::FW_ERASE_FLASH_DELAY, C::DEFAULT_FW_ERASE_FLASH_DELAY_SEC);
  if (!erase || !resend || !send || !launch || !flash) {
    logger->error("Invalid firmware update settings. Skip settings..");
    // Values that are not above 0 take their defaults.
    nwk.update_fixture_fw_settings(0, 0, 0, 0, 0);
    return;
  }
  // A count beyond what an int holds is no count: the default then.
  auto count = [](double v) { return v >= 1 && v < 1e6 ? static_cast<int>(v) : 0; };
  nwk.update_fixture_fw_settings(count(*erase), count(*resend), *send, *launch, *flash);
}

void RdmProgDisplay::on_start_() {
  if (running_.load()) {
    start_->SetLabel(STOPPING);
    start_->Disable();
    line().stop_lane(UPDATE_LANE);
    return;
  }
  auto nwk = _network();
  if (!nwk || fw_path_.empty()) return;
  Dlg dlg(parent);
  const auto incompatible = table_->get_selected_incompatible_devices();
  if (!incompatible.empty() &&
      !dlg.yesno(fmt::format("{} of selected devices have incompatible firmware. Do you want to continue?",
                             incompatible.size()),
                 INCOMPATIBLE_TITLE, false)) {
    set_ready();
    return;
  }

  passed_.clear();
  failed_.clear();
  skipped_.clear();
  finished_in_run_.clear();
  gauge_(-1);
  table_->enable(false);
  broadcast_->Disable();
  apply_fw_settings_(*nwk);

  const auto ticked = table_->ticked_uids();
  if (ticked.empty()) {
    dlg.showmsgbox(NO_DEVICES_TITLE, NO_DEVICES, DlgIcon::Warning);
    set_ready();
    return;
  }
  std::vector<std::string> to_check;
  for (const auto& uid : ticked) {
    if (table_->in_skip_list(uid)) {
      // Already on the target: skipped this time, checked again next time.
      table_->update_skipped_status_for_dev(uid);
      table_->remove_from_skip_list(uid);
      skip_(uid);
    } else {
      to_check.push_back(uid);
    }
  }

  running_.store(true);
  start_->SetLabel(STOP);
  start_->Enable();
  tracker_ = nwk->fw_update_ctrl().tracker_ptr();
  // Entries of an earlier update are no news.
  tracker_->drain();
  last_entry_.reset();
  timer_.Start(PROGRESS_PERIOD_MS);
  const auto mode = broadcast_->GetValue() ? FirmwareUpdateMode::BROADCAST : FirmwareUpdateMode::INDIVIDUAL;
  line().run_lane(
      UPDATE_LANE,
      [this, nwk, to_check, ticked, path = fw_path_, target = fw_version_, mode] {
        run_update_(nwk, to_check, ticked, path, target, mode);
      },
      [this] { set_ready(); }, this);
}

void RdmProgDisplay::run_update_(const std::shared_ptr<Network>& nwk, const std::vector<std::string>& to_check,
                                 const std::vector<std::string>& ticked, const std::string& path,
                                 const std::string& target, FirmwareUpdateMode mode) {
  Devices chosen;
  std::vector<std::string> same;
  const Devices all = nwk->get_devices();
  for (const auto& dev : all) {
    if (!listed(to_check, dev->get_uid_str())) continue;
    stop_point();
    if (dev->get_software_version_label(true) == target) {
      same.push_back(dev->get_uid_str());
    } else {
      chosen.push_back(dev);
    }
  }
  if (!same.empty())
    call_on_gui([this, same] {
      for (const auto& uid : same) skip_(uid);
    });

  const auto started = std::chrono::steady_clock::now();
  FwUpdateResult result = nwk->update_devices_firmware(chosen, path, mode, false);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  logger->info("Firmware update completed in {} seconds", took.count());
  call_on_gui([this, result] { take_result_(result); });

  table_->update_result_status(target, ticked);
  call_on_gui([this] { set_ready(); });
}

void RdmProgDisplay::take_result_(const FwUpdateResult& result) {
  // What the update reported last is shown before its outcome.
  show_progress();
  for (const auto& uid : result.passed) {
    const std::string text = uid_str(uid);
    if (!listed(passed_, text)) passed_.push_back(text);
  }
  for (const auto& dev : result.failed)
    if (dev && !listed(failed_, dev->get_uid_str())) failed_.push_back(dev->get_uid_str());
  for (const auto& dev : result.skipped)
    if (dev) skip_(dev->get_uid_str());
  logger->info(
      "========== Firmware Update Completed ==========\nTotal discovered: {}\nSuccessful: {}\nFailed: {}\nSkipped: {}",
      discovered_, passed_.size(), failed_.size(), skipped_.size());
  for (const auto& uid : failed_) logger->info("Failed Device: {}", uid);
  for (const auto& uid : skipped_) logger->info("Skipped Device: {}", uid);
}

void RdmProgDisplay::show_progress() {
  if (!tracker_) return;
  for (const auto& entry : tracker_->drain()) {
    // Reports under the maker's broadcast UID belong to no row.
    const bool broadcast = entry.uid.find("ffffffff") != std::string::npos;
    const bool repeated = last_entry_ && last_entry_->uid == entry.uid && last_entry_->stage == entry.stage;
    if (!broadcast && !repeated) table_->update_status(entry.uid, std::string(stage_text(entry.stage)));
    if (!last_entry_ || last_entry_->progress != entry.progress) gauge_(entry.progress);
    // From then on the master gauge counts the fixture as done (its own
    // report of 1.0 counted it already).
    if (!broadcast && entry.stage == FWUpdateProgressStage::FINISH) finished_in_run_.insert(entry.uid);
    last_entry_ = entry;
  }
}

}  // namespace ombrix
