#include "OmbrixLib/fw_programming/fw_update_tracker.hpp"

#include <algorithm>

namespace ombrix {

namespace {
using S = FWUpdateStatus;
using G = FWUpdateProgressStage;

std::vector<FWUpdateEntry> each(const std::vector<std::string>& uids, S status, G stage, double progress) {
  std::vector<FWUpdateEntry> out;
  out.reserve(uids.size());
  for (const auto& uid : uids) out.push_back({uid, status, stage, progress, {}});
  return out;
}
}  // namespace

void FWUpdateProgressTracker::append_(std::vector<FWUpdateEntry> entries, bool clear_first) {
  std::function<void(const FWUpdateEntry&)> listener;
  {
    std::lock_guard lk(mutex_);
    if (clear_first) entries_.clear();
    entries_.insert(entries_.end(), entries.begin(), entries.end());
    listener = listener_;
  }
  // Outside the lock: a listener may read the list.
  if (listener)
    for (const auto& e : entries) listener(e);
}

void FWUpdateProgressTracker::update(const std::string& uid, FWUpdateStatus status, FWUpdateProgressStage stage,
                                     double progress, const std::string& note) {
  append_({{uid, status, stage, progress, note}}, false);
}

void FWUpdateProgressTracker::update_prepare_stage(const std::string& uid) {
  append_({{uid, S::IN_PROGRESS, G::PREPARE, 0.005, {}}}, true);
}
void FWUpdateProgressTracker::update_prepare_done_stage(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::PREPARE_DONE, 0.005);
}
void FWUpdateProgressTracker::update_prepare_failed_stage(const std::string& uid) {
  update(uid, S::FAILED, G::PREPARE_FAILED, 0.005);
}
void FWUpdateProgressTracker::update_bulk_prepare_stage(const std::vector<std::string>& uids) {
  append_(each(uids, S::IN_PROGRESS, G::PREPARE, 0.005), true);
}
void FWUpdateProgressTracker::update_bulk_prepare_done_stage(const std::vector<std::string>& uids) {
  append_(each(uids, S::IN_PROGRESS, G::PREPARE_DONE, 0.005), false);
}
void FWUpdateProgressTracker::update_bulk_prepare_failed_stage(const std::vector<std::string>& uids) {
  append_(each(uids, S::FAILED, G::PREPARE_FAILED, 0.005), false);
}
void FWUpdateProgressTracker::update_init_bootloader_stage(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::INIT_BOOTLOADER, 0.01);
}
void FWUpdateProgressTracker::update_erase_stage(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::ERASE, 0.02);
}
void FWUpdateProgressTracker::update_broadcast_erased_stage(const std::vector<std::string>& uids) {
  append_(each(uids, S::IN_PROGRESS, G::ERASE, 0.02), false);
}
void FWUpdateProgressTracker::update_bootloader_stage(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::BOOTLOADER, 0.03);
}
void FWUpdateProgressTracker::update_bootloader_stage_failed(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::BOOTLOADER_FAILED, 0.03);
}
void FWUpdateProgressTracker::update_send_data_stage(const std::string& uid, double fraction) {
  update(uid, S::IN_PROGRESS, G::SEND_DATA, 0.04 + 0.95 * std::clamp(fraction, 0.0, 1.0));
}
void FWUpdateProgressTracker::update_broadcast_initial_send_data_stage(const std::vector<std::string>& uids) {
  append_(each(uids, S::IN_PROGRESS, G::SEND_DATA, 0.04), false);
}
void FWUpdateProgressTracker::update_verify_stage(const std::string& uid) {
  update(uid, S::IN_PROGRESS, G::VERIFY, 0.99);
}
void FWUpdateProgressTracker::update_failed_verfify_stage(const std::string& uid) {
  update(uid, S::FAILED, G::VERIFY_FAILED, 0.99);
}
void FWUpdateProgressTracker::update_finish_stage(const std::string& uid) {
  update(uid, S::COMPLETE, G::FINISH, 1.0);
}

std::vector<FWUpdateEntry> FWUpdateProgressTracker::drain() {
  std::lock_guard lk(mutex_);
  return std::exchange(entries_, {});
}

std::vector<FWUpdateEntry> FWUpdateProgressTracker::get_status() const {
  std::lock_guard lk(mutex_);
  return entries_;
}

void FWUpdateProgressTracker::set_listener(std::function<void(const FWUpdateEntry&)> listener) {
  std::lock_guard lk(mutex_);
  listener_ = std::move(listener);
}

}  // namespace ombrix
