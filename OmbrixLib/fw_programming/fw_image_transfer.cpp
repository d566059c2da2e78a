#include "OmbrixLib/fw_programming/fw_image_transfer.hpp"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

namespace {
using P = PidLoader;

// "[122, 112, 0, 0, 0, 1]": how the boot-loader messages name bytes.
std::string decimal_list(ByteView bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", bytes[i]);
  return out + "]";
}
}  // namespace

FwImageTransfer::FwImageTransfer(RdmDmxProtocolBase& protocol)
    : protocol_(protocol), logger_(log::get("FwImageTransfer")) {}

std::string FwImageTransfer::date_text(std::chrono::system_clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &secs);
#else
  gmtime_r(&secs, &utc);
#endif
  // Names written out here: the C library's would follow the user's locale.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} -0000", kDays[utc.tm_wday], utc.tm_mday,
                     kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Bytes FwImageTransfer::date_bytes(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.resize(DATE_TEXT_SZ, 0);
  return out;
}

Bytes FwImageTransfer::_get_date_time() const {
  std::string text = date_text(now_ ? now_() : std::chrono::system_clock::now());
  logger_->debug("Flash Datetime is: {}", text);
  return date_bytes(text);
}

bool FwImageTransfer::send_rdm_fw_image(ByteView uid, ByteView data, int max_retries) {
  Bytes date = _get_date_time();
  Bytes size = add_u32(data.size());
  for (int attempt = 1; attempt <= max_retries; ++attempt) {
    if (protocol_.set_fw_upgrade_info(uid, size, date).ok()) {
      logger_->info("Firmware info sent successfully.");
      return true;
    }
    if (attempt < max_retries) logger_->debug("Retry setting firmware datetime info.");
  }
  logger_->error("Failed to send firmware info.");
  return false;
}

void FwImageTransfer::send_rdm_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function,
                                       int max_retries) {
  send_fw_data(uid, fw_data, RDM::FW_DATA_PACKET_SZ, update_function, max_retries, true);
}

RETURNVAL FwImageTransfer::send_dmx_fw_image(ByteView uid, ByteView data) {
  // A size cut to 16 bits would announce a different image to the boot loader.
  if (data.size() > DMX_MAX_IMAGE_SZ) {
    logger_->error("Firmware image of {} bytes is too large for an update over DMX frames (at most {} bytes)",
                   data.size(), DMX_MAX_IMAGE_SZ);
    return RETURNVAL(EC_ERROR);
  }
  auto sent = sendAppData(uid, 0, static_cast<uint16_t>(data.size()), _get_date_time());
  return RETURNVAL(sent ? EC_NO_ERROR : EC_ERROR);
}

void FwImageTransfer::send_dmx_fw_data(ByteView uid, ByteView fw_data, const FwProgressFn& update_function) {
  send_fw_data(uid, fw_data, DMX::FW_DATA_SZ, update_function, 3, false);
}

void FwImageTransfer::send_fw_data(ByteView uid, ByteView fw_data, std::size_t packet_sz,
                                   const FwProgressFn& update_function, int max_retries, bool rdm_supported) {
  logger_->info("Sending firmware data ... ");
  std::string closing = fmt::format("Finished sending {} bytes", fw_data.size());
  std::string uid_text = uid_str(uid);
  acked_packets_ = 0;

  if (packet_sz == 0) {
    // Would never get past the first byte.
    logger_->error("Firmware packet size must be positive");
    return;
  }

  std::size_t offset = 0;
  while (offset < fw_data.size()) {
    stop_point();
    if (update_function) update_function(uid_text, static_cast<double>(offset) / static_cast<double>(fw_data.size()));
    std::size_t n = std::min(packet_sz, fw_data.size() - offset);
    ByteView chunk = fw_data.subspan(offset, n);
    auto address = static_cast<uint32_t>(IMAGE_BASE_ADDRESS + offset);
    if (!rdm_supported) {
      sendAppData(uid, address, static_cast<uint16_t>(n), chunk);
    } else if (!_do_send_rdm_fw_data(uid, add_u32(address), chunk, max_retries)) {
      closing = fmt::format("{}: Failed to send firmware data. Terminating...", decimal_list(uid));
      break;
    }
    offset += n;
  }
  if (update_function) update_function(uid_text, 1.0);
  logger_->info("{}", closing);
  if (!rdm_supported) protocol_.stopDmx();
}

bool FwImageTransfer::_do_send_rdm_fw_data(ByteView uid, ByteView addr, ByteView data, int max_retries) {
  for (int attempt = 0; attempt < max_retries; ++attempt) {
    if (protocol_.set_fw_upgrade_data(uid, addr, data).ok()) {
      // Boot loaders write flash between packets; a short breath every few
      // packets keeps them from falling behind.
      if (++acked_packets_ % ACKS_PER_PAUSE == 0) sleep_s(ACK_PAUSE_SEC);
      return true;
    }
    logger_->debug("Retry sending firmware data for address: {} ...", decimal_list(addr));
  }
  return false;
}

std::optional<RETURNVAL> FwImageTransfer::sendAppData(ByteView uid, uint32_t address, uint16_t length,
                                                       ByteView data) {
  try {
    protocol_._wait_send_gate();
    if (data.size() > DMX::FW_DATA_SZ)
      throw std::length_error(
          fmt::format("{} data bytes do not fit one firmware frame of {}", data.size(), DMX::FW_DATA_SZ));
    Bytes body = add_u32(address);
    auto len = add_u16(length);
    body.insert(body.end(), len.begin(), len.end());
    body.insert(body.end(), data.begin(), data.end());
    body.resize(DMX::FW_ADD_LEN_DATA_SZ, 0);
    return protocol_._sendMfrFrame(uid, P::BOOT_SC_MODE::DATA, body, false, true, false, protocol_.debug_mode());
  } catch (const std::exception& e) {
    logger_->error("Error sending data: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace ombrix
