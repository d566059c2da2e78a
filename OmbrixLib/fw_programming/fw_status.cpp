#include "OmbrixLib/fw_programming/fw_status.hpp"

namespace ombrix {

std::string_view status_text(FWUpdateStatus status) {
  using S = FWUpdateStatus;
  switch (status) {
    case S::UNKNOWN: return "Unknown";
    case S::PASSED: return "PASSED";
    case S::FAILED: return "FAILED";
    case S::SKIPPED: return "SKIPPED";
    case S::IN_PROGRESS: return "In Progress";
    case S::COMPLETE: return "Complete";
    case S::SAME_FW: return "Same Firmware";
    case S::COMPATIBLE: return "Compatible";
    case S::INCOMPATIBLE: return "Incompatible";
  }
  return "Unknown";
}

std::string_view stage_text(FWUpdateProgressStage stage) {
  using S = FWUpdateProgressStage;
  switch (stage) {
    case S::PREPARE: return "Preparing";
    case S::PREPARE_DONE: return "Ready to Update";
    case S::PREPARE_FAILED: return "Failed to Prepare";
    case S::INIT_BOOTLOADER: return "Initializing Bootloader";
    case S::ERASE: return "Erasing Application";
    case S::BOOTLOADER: return "In Bootloader Mode";
    case S::BOOTLOADER_FAILED: return "Failed to Launch Bootloader";
    case S::SEND_DATA: return "Receiving Data";
    case S::VERIFY: return "Verifying";
    case S::VERIFY_FAILED: return "Failed to Verify";
    case S::FINISH: return "Finish";
  }
  return "";
}

}  // namespace ombrix
