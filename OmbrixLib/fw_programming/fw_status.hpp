#pragma once
// What a firmware update says about each fixture: its status (the status
// column of the programming table) and the stage it has reached.

#include <string_view>

namespace ombrix {

enum class FWUpdateStatus { UNKNOWN, PASSED, FAILED, SKIPPED, IN_PROGRESS, COMPLETE, SAME_FW, COMPATIBLE, INCOMPATIBLE };

enum class FWUpdateProgressStage {
  PREPARE,
  PREPARE_DONE,
  PREPARE_FAILED,
  INIT_BOOTLOADER,
  ERASE,
  BOOTLOADER,
  BOOTLOADER_FAILED,
  SEND_DATA,
  VERIFY,
  VERIFY_FAILED,
  FINISH,
};

// "Unknown", "PASSED", "FAILED", "SKIPPED", "In Progress", "Complete",
// "Same Firmware", "Compatible", "Incompatible".
std::string_view status_text(FWUpdateStatus status);
// "Preparing", "Ready to Update", ... "Finish".
std::string_view stage_text(FWUpdateProgressStage stage);

}  // namespace ombrix
