#include "OmbrixLib/network_interfaces/enttec.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"
#include "OmbrixLib/network_interfaces/serial_transport.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "OmbrixLib/utils.hpp"

namespace ombrix {

namespace {
constexpr uint8_t LABEL_PROGRAM_FLASH_PAGE = 2;
constexpr int FLASH_PAGE_ATTEMPTS = 3;
constexpr int ENABLE_RDM_ATTEMPTS = 3;
}  // namespace

const Bytes& Enttec::SUCCESS_RESPONSE() {
  static const Bytes b{'T', 'R', 'U', 'E'};
  return b;
}

const Bytes& Enttec::FAILURE_RESPONSE() {
  static const Bytes b{'F', 'A', 'L', 'S'};
  return b;
}

std::unique_ptr<Transport> Enttec::make_transport() {
  if (!comm_port() || comm_port()->empty()) return std::make_unique<NoPortTransport>();
  reader_.set_read_timeout(READ_TIMEOUT());
  return std::make_unique<SerialTransport>(
      std::make_unique<EnttecSerialComm>(*comm_port(), BAUDRATE(), READ_TIMEOUT(), STOP_BITS(), port_factory_));
}

std::filesystem::path Enttec::firmware_folder() const {
  return firmware_folder_ ? *firmware_folder_ : NwkInterfaceFinder::interface_files_folder();
}

void Enttec::set_transport_timeout(double seconds) {
  auto t = protocol();
  if (auto* s = dynamic_cast<SerialTransport*>(t.get())) s->update_timeout(seconds);
  reader_.set_read_timeout(seconds);
}

bool Enttec::send_widget_message(const Bytes& msg, bool log_msg) {
  // The transport drops what waits unread on sending: what an earlier
  // request still owes is collected first, or it would be lost and waited
  // for in vain later.
  if (auto t = protocol()) reader_.settle(*t);
  return transmit(msg, log_msg);
}

bool Enttec::send_widget_query(const Bytes& msg) {
  if (auto t = protocol()) reader_.settle(*t);
  bool ok = transmit(msg, false);
  // The widget answers a query with a message of the query's own label.
  if (ok) reader_.query_sent(msg.at(1));
  return ok;
}

bool Enttec::send_rdm_req(std::span<const uint8_t> data, bool log_msg) {
  if (auto t = protocol()) reader_.settle(*t);
  bool ok = transmit(req_gen_.generate_rdm_req(data), log_msg);
  if (ok) reader_.request_sent(EnttecReplyReader::Request::Rdm, data);
  return ok;
}

bool Enttec::send_disc_req(std::span<const uint8_t> data) {
  auto kind = quiet_after_discovery() ? EnttecReplyReader::Request::QuietDiscovery
                                      : EnttecReplyReader::Request::Discovery;
  if (auto t = protocol()) reader_.settle(*t);
  bool ok = transmit(req_gen_.generate_rdm_disc_req(data));
  if (ok) reader_.request_sent(kind, data);
  return ok;
}

bool Enttec::send_dmx(std::span<const uint8_t> data, bool log_msg) {
  auto line = lock_line();
  return send_widget_message(req_gen_.generate_dmx_send(data), log_msg);
}

void Enttec::stop_dmx(bool on_change) {
  auto line = lock_line();
  if (send_widget_message(on_change ? req_gen_.stop_dmx_req() : req_gen_.recv_dmx_stream())) {
    reader_.request_sent(EnttecReplyReader::Request::OtherLabel7);
    // The widget ends the frame with a time-out message once it has listened;
    // taken here, so that the next sender does not wait for it.
    if (auto t = protocol()) reader_.next(*t);
  }
}

double Enttec::dmx_frame_time_s() {
  if (!params_) read_widget_params(false);
  int rate = params_ ? params_->rate : -1;
  // Rate 0 is the widget's "as fast as the line allows".
  return rate > 0 ? 1.0 / rate : RdmDmxNetworkBase::dmx_frame_time_s();
}

std::pair<int, Bytes> Enttec::receive(int expected_data_length) {
  auto t = protocol();
  if (!t) return {0, {}};
  if (expected_data_length > 0) {
    auto raw = t->recv(expected_data_length);
    if (!raw) return {0, {}};
    Bytes b = std::move(*raw);
    // Empty messages ahead of the answer carry nothing.
    while (b.size() > 5 && b[0] == SOM_VALUE && b[2] == 0 && b[3] == 0 && b[4] == EOM_VALUE)
      b.erase(b.begin(), b.begin() + 5);
    if (b.size() <= 5 || !resp_parser_.process(b)) return {0, {}};
    Bytes d = resp_parser_.data();
    return {static_cast<int>(d.size()), d};
  }
  auto reply = reader_.next(*t);
  if (!reply || reply->label == ENTTEC_LABEL_RDM_TIMEOUT) return {0, {}};
  return {static_cast<int>(reply->data.size()), std::move(reply->data)};
}

WidgetParams Enttec::read_widget_params(bool log_msg) {
  auto line = lock_line();
  logger()->info("Get EntTec widget parameters");
  if (!send_widget_query(req_gen_.get_widget_req())) return {};
  auto [n, data] = receive();
  if (n > 4) {
    WidgetParams p;
    p.fw_minor = data[0];
    p.fw_major = data[1];
    p.firmware_version = fmt::format("{}.{}", p.fw_major, p.fw_minor);
    p.break_time = data[2];
    p.mab_time = data[3];
    p.rate = data[4];
    std::string text = fmt::format(
        "Enttec Parameters:\n\t Firmware version: {}\n\t Break: {} {} us\n\t MAB: {} {} us\n\t Rate: {} Hz\n",
        p.firmware_version, p.break_time, p.break_time * US_PER_TIME_UNIT, p.mab_time,
        p.mab_time * US_PER_TIME_UNIT, p.rate);
    if (log_msg) logger()->info("{}", text);
    else logger()->debug("{}", text);
    params_ = p;
    return p;
  }
  logger()->error("ERROR: Enttec: No widget parameters found");
  logger()->debug("Received: {}", list_hex(data));
  return {};
}

bool Enttec::set_refresh_rate(int new_rate) {
  if (new_rate < 0 || new_rate > 40) {
    // The widget takes 1 to 40 frames per second (0: as fast as it can).
    logger()->error("Refresh rate {} Hz is out of range (0 to 40)", new_rate);
    return false;
  }
  auto line = lock_line();
  WidgetParams p = read_widget_params();
  if (!p.valid()) return false;
  logger()->debug("Set EntTec packet refresh rate to {} Hz", new_rate);
  Bytes data{0x00, 0x00, static_cast<uint8_t>(p.break_time), static_cast<uint8_t>(p.mab_time),
             static_cast<uint8_t>(new_rate)};
  if (!send_widget_message(req_gen_.generate_set_params_req(data))) return false;
  // The widget does not answer a set: keep what it now runs with.
  params_->rate = new_rate;
  return true;
}

InterfaceParams Enttec::get_params() {
  auto line = lock_line();
  if (!params_) read_widget_params();
  if (!params_) return {"", "-1", true, true};
  return {params_->firmware_version, std::to_string(params_->rate), true, true};
}

Bytes Enttec::get_uid() {
  auto line = lock_line();
  // Asked again on every call until the widget has answered, so that a
  // widget that was unplugged or not yet open at the first call still gives
  // its UID; the failure is reported once.
  if (widget_uid_.empty()) {
    if (send_widget_query(req_gen_.serial_no_req())) {
      auto [n, data] = receive();
      if (n >= _SERIAL_ID_SZ) {
        widget_uid_ = {0x45, 0x4E, data[3], data[2], data[1], data[0]};
        logger()->info("Enttec Serial: {}", dump_hex(widget_uid_));
      }
    }
    if (widget_uid_.empty() && !uid_asked_) logger()->error("ERROR: Enttec: No widget uid");
    uid_asked_ = true;
  }
  return widget_uid_.empty() ? _MASTER_UID() : widget_uid_;
}

void Enttec::forget_uid() {
  uid_asked_ = false;
  widget_uid_.clear();
}

bool Enttec::program_flash_page(ByteView page) {
  if (page.size() > FLASH_PAGE_SIZE) throw std::invalid_argument("Flash page data exceeds maximum size.");
  for (int attempt = 1; attempt <= FLASH_PAGE_ATTEMPTS; ++attempt) {
    stop_point();
    auto line = lock_line();
    if (!send_widget_message(req_gen_.generate_program_flash_page(page))) continue;
    // The reply is one whole message: 7E 02 04 00, four letters, E7.
    auto [n, reply] = receive(9);
    if (resp_parser_.label() == LABEL_PROGRAM_FLASH_PAGE && reply == SUCCESS_RESPONSE()) return true;
    line.unlock();
    logger()->warn("-- Flash page programming failed: {} - {}", attempt, get_str_from_bytes(reply));
    sleep_s(0.1);
  }
  return false;
}

WidgetFirmwareResult Enttec::_do_update_firmware(const std::filesystem::path& image_file) {
  auto fail = [this](WidgetFirmwareResult r, std::string text) {
    fw_result_ = r;
    fw_error_ = std::move(text);
    logger()->error("{}", fw_error_);
    return r;
  };
  auto started = process_clock().now();
  // The image is read before the widget is told to reprogram itself: without
  // an image the widget would be left waiting in its reprogramming mode.
  std::error_code ec;
  if (!std::filesystem::exists(image_file, ec)) {
    logger()->error("Error: File '{}' not found.", image_file.string());
    return fail(WidgetFirmwareResult::FileMissing,
                fmt::format("Widget firmware file '{}' is missing. Enttec's widget firmware is not shipped with "
                            "this program: place the file in '{}' or name its folder in OMBRIX_INTERFACE_FILES.",
                            image_file.filename().string(), image_file.parent_path().string()));
  }
  auto image = IOUtils::read_binary_file(image_file);
  if (!image || image->empty())
    return fail(WidgetFirmwareResult::FileUnreadable,
                fmt::format("Widget firmware file '{}' cannot be read or is empty.", image_file.string()));

  bool reprogramming = false;
  {
    auto line = lock_line();
    reprogramming = send_widget_message(req_gen_.reprog_fw_req());
  }
  if (!reprogramming)
    return fail(WidgetFirmwareResult::NotReprogrammed, "The widget did not take the reprogram request.");
  sleep_s(1);
  for (std::size_t off = 0; off < image->size(); off += FLASH_PAGE_SIZE) {
    std::size_t len = std::min(FLASH_PAGE_SIZE, image->size() - off);
    if (!program_flash_page(ByteView(image->data() + off, len))) {
      logger()->error("Failed to program flash page.");
      return fail(WidgetFirmwareResult::PageFailed,
                  fmt::format("The widget refused firmware page {} of {}.", off / FLASH_PAGE_SIZE + 1,
                              (image->size() + FLASH_PAGE_SIZE - 1) / FLASH_PAGE_SIZE));
    }
  }
  double elapsed = std::chrono::duration<double>(process_clock().now() - started).count();
  logger()->info("Configure ENTTEC completed in {:.2f} seconds", elapsed);
  fw_result_ = WidgetFirmwareResult::Ok;
  fw_error_.clear();
  return WidgetFirmwareResult::Ok;
}

// USB Pro ---------------------------------------------------------------

std::string EnttecUSBPro::get_fw_version(bool refresh, bool log_msg) {
  auto line = lock_line();
  if (!params_ || refresh) read_widget_params(log_msg);
  return params_ ? params_->firmware_version : std::string();
}

void EnttecUSBPro::reset_timeout() { set_transport_timeout(READ_TIMEOUT()); }

bool EnttecUSBPro::update_firmware(bool rdm) {
  set_transport_timeout(FLASH_READ_TIMEOUT);
  auto result = _do_update_firmware(firmware_folder() / (rdm ? RDM_FIRMWARE_FILE : DMX_FIRMWARE_FILE));
  reset_timeout();
  {
    auto line = lock_line();
    forget_uid();
    // The version the widget reports now is the one it restarted with.
    params_.reset();
  }
  if (result != WidgetFirmwareResult::FileMissing && result != WidgetFirmwareResult::FileUnreadable) {
    sleep_s(1);
    get_fw_version(true, result == WidgetFirmwareResult::Ok);
  }
  return result == WidgetFirmwareResult::Ok;
}

bool EnttecUSBPro::enable_rdm() {
  auto runs_rdm = [this] { return get_fw_version().starts_with('2'); };
  for (int attempt = 0; attempt < ENABLE_RDM_ATTEMPTS; ++attempt) {
    logger()->info("Enable RDM for Enttec USB Pro");
    if (runs_rdm()) return true;
    if (update_firmware(true)) {
      if (runs_rdm()) return true;
      logger()->error("The widget reports firmware {} after flashing {}", get_fw_version(), RDM_FIRMWARE_FILE);
    }
    logger()->error("Failed to enable RDM.");
    // Without the image another attempt cannot do better.
    if (last_firmware_result() == WidgetFirmwareResult::FileMissing ||
        last_firmware_result() == WidgetFirmwareResult::FileUnreadable)
      return false;
  }
  return false;
}

InterfaceParams EnttecUSBPro::get_params() {
  InterfaceParams p = Enttec::get_params();
  p.rdm_enabled = p.firmware_version.starts_with('2');
  return p;
}

awaitable<void> EnttecUSBPro::activate() {
  co_await Enttec::activate();
  if (is_terminated()) co_return;
  if (!get_fw_version().starts_with('2')) {
    if (!enable_rdm()) logger()->error("Failed to enable RDM.");
  }
}

// USB Pro Mk2 -----------------------------------------------------------

awaitable<void> EnttecUSBProMk2::activate() {
  co_await Enttec::activate();
  if (is_terminated()) co_return;
  read_widget_params(true);
}

bool EnttecUSBProMk2::quiet_after_discovery() {
  // Asked once, so that a discovery on a widget plugged in after activation
  // still knows how the widget ends its discovery requests.
  if (!params_ && !params_asked_) {
    params_asked_ = true;
    read_widget_params(false);
  }
  return params_ && (params_->fw_major > 4 || (params_->fw_major == 4 && params_->fw_minor >= 15));
}

}  // namespace ombrix
