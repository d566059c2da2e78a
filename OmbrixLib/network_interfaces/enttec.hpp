#pragma once
// Enttec DMX USB Pro and USB Pro Mk2 widgets: every RDM request, discovery
// request and DMX frame goes out wrapped in a widget message; answers come
// back as widget messages and are unwrapped here. The widget's serial number
// is the controller UID, its DMX timing parameters can be read and set, and a
// USB Pro is made to run Enttec's RDM firmware, reflashed page by page when
// it does not.

#include <filesystem>
#include <optional>
#include <string>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"
#include "OmbrixLib/network_interfaces/enttec_reply_reader.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

// What the widget reported for its parameters; `valid()` false when it did not answer.
struct WidgetParams {
  std::string firmware_version;  // "major.minor", e.g. "2.4"
  int break_time = -1;           // units of 10.67 us
  int mab_time = -1;
  int rate = -1;                 // frames per second
  int fw_major = -1;
  int fw_minor = -1;
  bool valid() const { return rate >= 0; }
};

// Why a widget reprogramming failed, for callers that tell the user.
enum class WidgetFirmwareResult {
  Ok,
  FileMissing,      // the image is not in the interface files folder
  FileUnreadable,   // there, but empty or unreadable
  NotReprogrammed,  // the widget did not take the reprogram request
  PageFailed,       // a page was refused three times
};

class Enttec : public RdmDmxNetworkBase {
 public:
  using RdmDmxNetworkBase::RdmDmxNetworkBase;

  static constexpr uint8_t SOM_VALUE = 0x7E;
  static constexpr uint8_t EOM_VALUE = 0xE7;
  static constexpr int _SERIAL_ID_SZ = 4;
  static constexpr std::size_t FLASH_PAGE_SIZE = 64;
  static const Bytes& SUCCESS_RESPONSE();  // "TRUE"
  static const Bytes& FAILURE_RESPONSE();  // "FALS"
  static constexpr const char* RDM_FIRMWARE_FILE = "fw_rdm_204.bin";
  static constexpr const char* DMX_FIRMWARE_FILE = "fw_dmx_144.bin";
  static constexpr double US_PER_TIME_UNIT = 10.67;

  std::string class_name() const override { return "Enttec"; }
  double MIN_DMX_SEND_DELAY() const override { return 0.8; }

  // The widget UID (45 4E and the serial number), read from the widget until
  // it has answered. Meanwhile requests carry the master UID.
  Bytes get_uid() override;
  // The UID as read from the widget; empty when it did not answer.
  const Bytes& widget_uid() const { return widget_uid_; }

  bool send_rdm_req(std::span<const uint8_t> data, bool log_msg = false) override;
  bool send_disc_req(std::span<const uint8_t> data) override;
  bool send_dmx(std::span<const uint8_t> data, bool log_msg = false) override;
  void stop_dmx(bool on_change = true) override;
  // One period of the widget's output rate (asks the widget once when its
  // parameters are not known yet); a full frame when it runs as fast as it can.
  double dmx_frame_time_s() override;
  // (data bytes, data) of the next widget answer, status byte of labels 5 and
  // 7 removed; (0, empty) for a time-out message or no answer. With a length,
  // reads that many raw bytes and unwraps the message in them.
  std::pair<int, Bytes> receive(int expected_data_length = -1) override;

  bool set_refresh_rate(int new_rate) override;
  InterfaceParams get_params() override;

  // Reads the parameters from the widget and stores them; an invalid result
  // when it did not answer (the stored ones then stay).
  WidgetParams read_widget_params(bool log_msg = true);
  const std::optional<WidgetParams>& widget_params() const { return params_; }

  // A Mk2 runs RDM firmware as shipped: nothing to flash.
  bool update_firmware(bool rdm = true) override { (void)rdm; return true; }
  bool enable_rdm() override { return true; }

  // Sends one page of widget firmware (at most FLASH_PAGE_SIZE bytes,
  // otherwise std::invalid_argument), 3 attempts; true when the widget said TRUE.
  bool program_flash_page(ByteView page);
  // Puts the widget into its reprogramming mode and sends the image page by page.
  WidgetFirmwareResult _do_update_firmware(const std::filesystem::path& image_file);
  WidgetFirmwareResult last_firmware_result() const { return fw_result_; }
  // Text for the user about the last failed reprogramming; empty after success.
  const std::string& last_firmware_error() const { return fw_error_; }

  // Where the widget firmware images are looked for: the interface files
  // folder unless set here.
  std::filesystem::path firmware_folder() const;
  void set_firmware_folder(std::filesystem::path folder) { firmware_folder_ = std::move(folder); }
  // The port object the transport opens (tests hand in scripted ports).
  void set_port_factory(SerialCommBase::PortFactory factory) { port_factory_ = std::move(factory); }

  const EnttecReplyReader& reply_reader() const { return reader_; }

 protected:
  std::unique_ptr<Transport> make_transport() override;
  // Whether the widget sends no time-out message after a discovery answer.
  virtual bool quiet_after_discovery() { return false; }
  // Sets the serial transport's read time-out (the port is reopened).
  void set_transport_timeout(double seconds);
  void forget_uid();

  EnttecReqGenerator req_gen_;
  EnttecRespParser resp_parser_;
  std::optional<WidgetParams> params_;

 private:
  bool send_widget_message(const Bytes& msg, bool log_msg = false);
  // A widget message the widget answers (parameters, serial number): what
  // earlier requests still owe is collected first, or a late time-out message
  // of a DMX stop or an RDM request would be taken for this answer.
  bool send_widget_query(const Bytes& msg);

  EnttecReplyReader reader_{resp_parser_};
  Bytes widget_uid_;
  bool uid_asked_ = false;  // the missing UID has been reported
  WidgetFirmwareResult fw_result_ = WidgetFirmwareResult::Ok;
  std::string fw_error_;
  std::optional<std::filesystem::path> firmware_folder_;
  SerialCommBase::PortFactory port_factory_;
};

class EnttecUSBPro : public Enttec {
 public:
  using Enttec::Enttec;
  static constexpr double FLASH_READ_TIMEOUT = 0.5;

  std::string class_name() const override { return "EnttecUSBPro"; }
  std::string USB_STR_DESC() const override { return "DMX USB PRO"; }

  std::string get_fw_version(bool refresh = false, bool log_msg = false) override;
  void reset_timeout();
  bool update_firmware(bool rdm = true) override;
  bool enable_rdm() override;
  InterfaceParams get_params() override;
  awaitable<void> activate() override;
};

class EnttecUSBProMk2 : public Enttec {
 public:
  using Enttec::Enttec;
  std::string class_name() const override { return "EnttecUSBProMk2"; }
  std::string USB_STR_DESC() const override { return "DMX USB PRO MK2"; }
  awaitable<void> activate() override;

 protected:
  bool quiet_after_discovery() override;

 private:
  bool params_asked_ = false;
};

}  // namespace ombrix
