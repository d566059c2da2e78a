#pragma once
// The timing and retry settings of a fixture firmware update, as the RDM
// programming settings give them ("firmware_update").

namespace ombrix {

struct FwUpdateSettings {
  static constexpr int DEFAULT_FW_ERASE_CNT = 5;
  static constexpr int DEFAULT_FW_DATA_RESEND_CNT = 3;
  static constexpr double DEFAULT_FW_SEND_DATA_DELAY_SEC = 0.5;
  static constexpr double DEFAULT_FW_LAUNCH_BT_ERASE_DELAY_SEC = 0.5;
  static constexpr double DEFAULT_FW_ERASE_FLASH_DELAY_SEC = 1;

  int erase_retry_count = DEFAULT_FW_ERASE_CNT;
  int data_resend_count = DEFAULT_FW_DATA_RESEND_CNT;
  double send_data_delay = DEFAULT_FW_SEND_DATA_DELAY_SEC;
  double launch_bt_erase_delay = DEFAULT_FW_LAUNCH_BT_ERASE_DELAY_SEC;
  double erase_flash_delay = DEFAULT_FW_ERASE_FLASH_DELAY_SEC;

  // A value that is not above 0 (NaN included) takes its default.
  static FwUpdateSettings from(int erase_retry_count, int data_resend_count, double send_data_delay,
                               double launch_bt_erase_delay, double erase_flash_delay) {
    FwUpdateSettings s;
    if (erase_retry_count > 0) s.erase_retry_count = erase_retry_count;
    if (data_resend_count > 0) s.data_resend_count = data_resend_count;
    if (send_data_delay > 0) s.send_data_delay = send_data_delay;
    if (launch_bt_erase_delay > 0) s.launch_bt_erase_delay = launch_bt_erase_delay;
    if (erase_flash_delay > 0) s.erase_flash_delay = erase_flash_delay;
    return s;
  }
};

}  // namespace ombrix
