/*
 * Drives a DALI gateway over a serial line with short text commands ("?", "v", "d", "c", "lbt#")
 * and tracks whether it runs its application or its boot loader. Each public operation takes
 * lock_line() and talks through ask, which records in port_lost_ whether the last transmit failed.
 * Later steps read port_lost_ to tell an unreachable gateway from a silent one. An answer to "v"
 * means application, silence means boot loader, and a lost port means unknown. DaliDevice wraps a
 * gateway UID and passes firmware-update steps to the gateway, allowing RDM get and set only while
 * it is in its boot loader.
 */
#include "OmbrixLib/network_interfaces/dali.hpp"

#include <algorithm>
#include <cctype>

#include "OmbrixLib/network_interfaces/interface_protocol.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

std::string dali_state_name(DaliState s) {
  switch (s) {
    case DaliState::Application: return "application";
    case DaliState::Bootloader: return "bootloader";
    // Unknown falls through to the final return.
    case DaliState::Unknown: break;
  }
  return "unknown";
}

// Drops CR, LF, NUL and tab; in hex mode it drops every non-hex character too. It then trims
// spaces at both ends. Example: "\r 0a1B \n" gives "0a1B".
std::string Dali::clean(const Bytes& answer, bool hex) {
  std::string out;
  for (auto b : answer) {
    char c = static_cast<char>(b);
    if (c == '\r' || c == '\n' || c == '\0' || c == '\t') continue;
    if (hex && !std::isxdigit(static_cast<unsigned char>(c))) continue;
    out += c;
  }
  auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  auto last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// port_lost_ is true only when the transmit fails and is reset by a successful one. nullopt covers
// both a failed send and an empty reply, and callers tell them apart through port_lost_.
std::optional<Bytes> Dali::ask(const std::string& command, int len, bool log_msg) {
  Bytes b(command.begin(), command.end());
  if (!transmit(b, log_msg)) {
    port_lost_ = true;
    return std::nullopt;
  }
  port_lost_ = false;
  auto [n, bytes] = receive(len);
  if (n <= 0) return std::nullopt;
  return bytes;
}

bool Dali::start_device_conn(bool debug_mode) {
  // An open connection that still answers a version is kept; otherwise it is closed and the
  // gateway identified again.
  auto line = lock_line();
  if (!is_close()) {
    if (!get_fw_version().empty()) return true;
    close_connection();
  }
  for (int attempt = 0; attempt < IDENTIFY_ATTEMPTS; ++attempt) {
    stop_point();
    logger()->debug("sending ?.......");
    auto answer = ask("?", 1024, debug_mode);
    // A failed transmit ends the attempts at once; a silent reply only moves to the next attempt.
    if (port_lost_) break;
    if (!answer) continue;
    std::string text = clean(*answer);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // The reply is lowercased and searched for IDENTITY; a match means the application is running.
    if (text.find(IDENTITY) != std::string::npos) {
      state_ = DaliState::Application;
      set_menu_closed(false);
      return true;
    }
  }
  if (port_lost_) {
    // Nothing can be said of a gateway that cannot be reached.
    state_ = DaliState::Unknown;
    last_error_ = "The DALI gateway cannot be reached (unplugged?)";
    logger()->error("{}", last_error_);
    return false;
  }
  logger()->debug("Could not get response from device after 15 attempts.");
  // A gateway that is reachable but never identifies itself is taken to be in its boot loader.
  state_ = DaliState::Bootloader;
  return false;
}

std::string Dali::get_fw_version(bool, bool) {
  auto line = lock_line();
  if (is_close()) {
    // Identification asks the version itself once the connection is open.
    if (!start_device_conn() && port_lost_) return "";
  }
  logger()->debug("sending v.......");
  auto answer = ask("v", 15);
  if (!answer) return "";
  set_menu_closed(false);
  std::string text = clean(*answer);
  logger()->debug("RECV data : {}", text);
  return text;
}

std::vector<Bytes> Dali::app_get_uids() {
  auto line = lock_line();
  logger()->debug("\nSending d.......");
  auto answer = ask("d", 15);
  if (!answer) return {};
  std::string hex = clean(*answer, true);
  logger()->debug("RECV data : {}", hex);
  // A UID is 6 bytes: anything else is an answer that lost or gained digits.
  if (hex.size() != 12) {
    logger()->error("The gateway's UID answer '{}' is not 12 hexadecimal digits", hex);
    return {};
  }
  Bytes uid;
  // clean in hex mode left only hex digits, so each two-character slice parses as one byte.
  for (std::size_t i = 0; i < hex.size(); i += 2) uid.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  gateway_uid_ = uid;
  return {uid};
}

bool Dali::launch_bootloader() {
  auto line = lock_line();
  last_error_.clear();
  // Already in the boot loader counts as success without sending "lbt#". The "v" probe also
  // updates port_lost_ before the check below.
  if (is_in_bootloader_mode()) return true;
  if (port_lost_) {
    last_error_ = "The DALI gateway cannot be reached (unplugged?)";
    return false;
  }
  logger()->debug("sending lbt#...");
  auto answer = ask("lbt#", 5);
  if (!answer) {
    last_error_ = "The DALI gateway did not take the request to start its boot loader";
    return false;
  }
  // Waits BOOTLOADER_START_SEC, then probes again, because the acknowledgement alone is not proof.
  sleep_s(BOOTLOADER_START_SEC);
  // The acknowledgement alone does not prove it: a gateway whose application
  // still answers has not started its boot loader.
  if (!is_in_bootloader_mode()) {
    last_error_ = port_lost_ ? "The DALI gateway cannot be reached (unplugged?)"
                             : "The DALI gateway acknowledged but stays in its application";
    logger()->error("{}", last_error_);
    return false;
  }
  set_menu_closed(false);
  return true;
}

bool Dali::close_connection() {
  auto line = lock_line();
  // Up to CLOSE_ATTEMPTS tries. Any reply counts as closed, and a lost port stops at once.
  for (int attempt = 0; attempt < CLOSE_ATTEMPTS; ++attempt) {
    stop_point();
    logger()->debug("sending c.......");
    auto answer = ask("c", 11);
    if (port_lost_) break;
    if (answer) {
      set_menu_closed(true);
      logger()->debug("Connection closed.");
      return true;
    }
  }
  return false;
}

bool Dali::is_in_bootloader_mode(bool debug_mode) {
  auto line = lock_line();
  logger()->debug("sending v.......");
  auto answer = ask("v", 15, debug_mode);
  // Any reply to "v" means the application is running.
  if (answer) {
    set_menu_closed(false);
    state_ = DaliState::Application;
    logger()->info("Device is in application mode");
    return false;
  }
  if (port_lost_) {
    state_ = DaliState::Unknown;
    return false;
  }
  state_ = DaliState::Bootloader;
  logger()->info("Device is in bootloader mode");
  return true;
}

// With only_new false the list is emptied first; otherwise known devices stay and only unknown
// UIDs are appended. In the boot loader the UIDs come from the interface protocol, if there is
// one. In application mode the gateway's own UID comes from "d". With state Unknown there are
// none. gateway_uid_ ends as the last UID listed.
int Dali::discover_devices(bool only_new) {
  auto& list = device_list();
  if (!only_new) list.clear();
  start_device_conn();
  std::vector<Bytes> uids;
  // This probes again after start_device_conn, so state_ follows the latest "v" reply.
  if (is_in_bootloader_mode()) {
    if (auto* p = interface_protocol()) uids = p->discover_devices(only_new);
  } else if (state_ == DaliState::Application) {
    uids = app_get_uids();
  }
  for (auto& uid : uids) {
    bool known = std::any_of(list.begin(), list.end(), [&](auto& d) { return d->get_uid() == uid; });
    if (!known) list.push_back(std::make_shared<DaliDevice>(uid, this));
    gateway_uid_ = uid;
  }
  if (list.empty()) logger()->warn("No fixtures connected");
  return static_cast<int>(list.size());
}

// DMX is not sent through this gateway; the call always returns false.
bool Dali::send_dmx(std::span<const uint8_t>, bool) { return false; }

// get_fw_version may open and identify the connection first.
InterfaceParams Dali::get_params() {
  return {get_fw_version(), std::to_string(_REPEAT_DMX_FRAME_COUNT), false, true};
}

// DaliDevice -------------------------------------------------------------

DaliDevice::DaliDevice(Bytes uid, Dali* gateway) : Device(std::move(uid), gateway), gateway_(gateway) {
  logger()->info("Dali Device created");
}

bool DaliDevice::support_rdm_fw_update(bool) { return true; }

// Ignores both arguments and probes the gateway on each call.
bool DaliDevice::is_bootloader_stat(double, int) { return gateway_->is_in_bootloader_mode(); }

bool DaliDevice::init_bootloader() {
  bool ok = gateway_->launch_bootloader();
  logger()->info("Launch Bootloader: {}", ok ? "successful" : "failed");
  return ok;
}

bool DaliDevice::_pre_update_fw(const std::string&, bool) { return true; }

// Success needs the gateway to identify again and not to be in its boot loader. The connection is
// closed whatever the outcome.
bool DaliDevice::_post_fw_update(const std::string&) {
  if (auto* t = fw_tracker()) t->update_verify_stage(get_uid_str());
  sleep_s(POST_UPDATE_WAIT_SEC);
  bool ok = gateway_->start_device_conn() && !gateway_->in_bootloader();
  logger()->info("{} updated firmware", ok ? "successfully" : "Failed to");
  if (auto* t = fw_tracker()) t->update_finish_stage(get_uid_str());
  gateway_->close_connection();
  return ok;
}

// Outside the boot loader, the command returns EC_ERROR without being sent.
RETURNVAL DaliDevice::_get_cmd_retries(const Op& op, int min_data_len, double delay) {
  if (!gateway_->in_bootloader()) return RETURNVAL(EC_ERROR);
  return Device::_get_cmd_retries(op, min_data_len, delay);
}

RETURNVAL DaliDevice::_set_cmd_retries(const Op& op, double delay) {
  if (!gateway_->in_bootloader()) return RETURNVAL(EC_ERROR);
  return Device::_set_cmd_retries(op, delay);
}

std::string DaliDevice::get_software_version_label(bool fresh) {
  if (gateway_->in_bootloader()) return Device::get_software_version_label(fresh);
  // In application mode, the gateway's "v" reply serves as the software version label.
  return gateway_->get_fw_version();
}

}  // namespace ombrix
