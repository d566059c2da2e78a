#pragma once
// The maker's DALI gateway: the same kind of USB-to-RS-485 adapter as the
// Vantrel device, with two lives. In its application it answers short text
// commands (identify "?", version "v", UID "d", start boot loader "lbt#",
// close "c") and takes no DMX; only its boot loader answers RDM, which is how
// its firmware is updated. The interface keeps what it last learnt of the
// gateway's state and never claims more than the gateway confirmed.

#include <string>
#include <vector>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"

namespace ombrix {

enum class DaliState { Unknown, Application, Bootloader };
std::string dali_state_name(DaliState s);  // "unknown", "application", "bootloader"

class Dali : public Vantrel {
 public:
  using Vantrel::Vantrel;

  static constexpr int IDENTIFY_ATTEMPTS = 15;
  static constexpr int CLOSE_ATTEMPTS = 3;
  static constexpr double BOOTLOADER_START_SEC = 0.2;
  static constexpr const char* IDENTITY = "dali gateway";

  std::string class_name() const override { return "Dali"; }
  std::string USB_STR_DESC() const override { return "DALI GATEWAY"; }

  DaliState state() const { return state_.load(); }
  bool is_close() const { return is_menu_closed(); }
  bool in_bootloader() const { return state_.load() == DaliState::Bootloader; }
  // The gateway's UID as it last told it (application or boot loader); empty before.
  const Bytes& gateway_uid() const { return gateway_uid_; }
  // Why the last state change was not what was asked for; empty when it was.
  const std::string& last_error() const { return last_error_; }

  // Identifies the gateway's application ("?" up to 15 times). A gateway
  // that never answers is taken to be in its boot loader, unless its port is
  // gone, which leaves the state unknown.
  bool start_device_conn() override { return start_device_conn(false); }
  bool start_device_conn(bool debug_mode);
  // The application's version text, asked every time; empty without an answer.
  std::string get_fw_version(bool refresh = true, bool log_msg = false) override;
  // The application's UID ("d"); empty when it did not answer or the answer is no UID.
  std::vector<Bytes> app_get_uids();
  // Starts the boot loader; true only once the application has stopped answering.
  bool launch_bootloader();
  // Ends the application's text connection ("c", 3 attempts).
  bool close_connection();
  // Asks the version: an answer means the application runs.
  bool is_in_bootloader_mode(bool debug_mode = false);
  int discover_devices(bool only_new = false) override;
  // The gateway takes no DMX: nothing is sent, and nothing is claimed sent.
  bool send_dmx(std::span<const uint8_t> data, bool log_msg = false) override;
  InterfaceParams get_params() override;

  // A device answer as text: trimmed, without line ends, zero characters and
  // tabs; `hex` keeps only hexadecimal digits.
  static std::string clean(const Bytes& answer, bool hex = false);

 private:
  // Sends a text command and reads up to `len` bytes; nothing when the
  // command could not be sent (the port is gone) or nothing came.
  std::optional<Bytes> ask(const std::string& command, int len, bool log_msg = false);

  // Shown by other threads while the line works.
  std::atomic<DaliState> state_{DaliState::Unknown};
  bool port_lost_ = false;
  Bytes gateway_uid_;
  std::string last_error_;
};

// The one device behind a DALI gateway: RDM reaches it only while the
// gateway runs its boot loader.
class DaliDevice : public Device {
 public:
  DaliDevice(Bytes uid, Dali* gateway);

  bool unlock() override { return false; }
  bool support_rdm_fw_update(bool refresh = false) override;
  bool is_bootloader_stat(double interval_time = 1, int max_retry = 10) override;
  bool init_bootloader() override;
  bool _pre_update_fw(const std::string& new_fw_ver, bool check_required = true) override;
  bool _post_fw_update(const std::string& targeted_fw_version) override;
  // In the boot loader the RDM label; otherwise the application's version text.
  std::string get_software_version_label(bool fresh = false);

  static constexpr double POST_UPDATE_WAIT_SEC = 2.0;

 protected:
  RETURNVAL _get_cmd_retries(const Op& op, int min_data_len = 1, double delay = 0) override;
  RETURNVAL _set_cmd_retries(const Op& op, double delay = 0) override;

 private:
  Dali* gateway_;
};

}  // namespace ombrix
