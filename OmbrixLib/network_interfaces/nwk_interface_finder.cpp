#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "OmbrixLib/network_interfaces/supported_nwk_interfaces.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "platform/app_data.hpp"
#include "platform/process.hpp"

namespace ombrix {
namespace SNI = SupportedNwkInterfaces;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

// A port without a USB serial number is known by its path: an empty serial
// number would match every port, and two such ports would share one key.
std::string port_key(const std::string& serial_number, const std::string& port) {
  return serial_number.empty() ? port : serial_number;
}

constexpr std::string_view kMarker = "Scanning for devices...";
constexpr std::string_view kToolName = "FT_Prog-CmdLine.exe";

}  // namespace

std::optional<std::string> classify_product(std::string_view text) {
  auto u = upper(text);
  if (u.find("DMX USB PRO MK2") != std::string::npos) return std::string(SNI::ENTTEC_MK2);
  if (u.find("DMX USB PRO") != std::string::npos) return std::string(SNI::ENTTEC_USB_PRO);
  if (u.find("FT232R USB UART") != std::string::npos) return std::string(SNI::VANTREL);
  if (u.find("DALI GATEWAY") != std::string::npos) return std::string(SNI::DALI);
  return std::nullopt;
}

std::vector<DeclaredPort> parse_declared_ports(std::string_view text) {
  std::vector<DeclaredPort> out;
  for (auto entry : split(text, ';')) {
    entry = trim(entry);
    if (entry.empty()) continue;
    auto f = split(entry, '|');
    if (f.size() != 3) {
      log::get("NwkInterfaceFinder")->warn("Ignoring declared port \"{}\": expected product|serial number|port",
                                              entry);
      continue;
    }
    out.push_back({std::string(trim(f[0])), std::string(trim(f[1])), std::string(trim(f[2]))});
  }
  return out;
}

std::vector<DeclaredPort> declared_ports_from_env() {
  const char* v = std::getenv("OMBRIX_PORTS");
  return v ? parse_declared_ports(v) : std::vector<DeclaredPort>{};
}

std::vector<platform::SerialPortInfo> getFtdiPorts(const platform::PortEnumerator& enumerate) {
  std::vector<platform::SerialPortInfo> out;
  for (auto& p : enumerate()) {
    if (p.vid == 0x0403 && p.pid == 0x6001) out.push_back(p);
  }
  return out;
}

std::filesystem::path NwkInterfaceFinder::interface_files_folder() {
  if (const char* v = std::getenv("OMBRIX_INTERFACE_FILES"); v && *v) return v;
  return platform::executable_folder() / "network_interfaces";
}

NwkInterfaceFinder::NwkInterfaceFinder() : NwkInterfaceFinder(Sources{.declared = declared_ports_from_env()}) {}

NwkInterfaceFinder::NwkInterfaceFinder(Sources sources)
    : sources_(std::move(sources)), logger_(log::get("NwkInterfaceFinder")) {
  if (!sources_.enumerate_ports) sources_.enumerate_ports = platform::list_serial_ports;
  if (sources_.tool_folder.empty()) sources_.tool_folder = interface_files_folder();
  if (!sources_.run_ft_prog) {
    auto tool = sources_.tool_folder / kToolName;
#if defined(_WIN32)
    sources_.use_ft_prog = true;
#endif
    sources_.run_ft_prog = [tool]() -> std::optional<std::string> {
      auto r = platform::run_process({tool.string(), "SCAN"}, {.timeout = std::chrono::seconds(60)});
      if (!r.started) return std::nullopt;
      return r.output;
    };
  }
  reset();
}

FtProgResult NwkInterfaceFinder::empty_result() {
  FtProgResult r;
  for (auto k : {SNI::ENTTEC_MK2, SNI::ENTTEC_USB_PRO, SNI::ARTNET, SNI::VANTREL, SNI::DALI}) r[std::string(k)] = {};
  return r;
}

void NwkInterfaceFinder::reset() {
  ports_.clear();
  for (auto k : {SNI::ENTTEC_MK2, SNI::ENTTEC_USB_PRO, SNI::ARTNET, SNI::VANTREL, SNI::DALI})
    ports_[std::string(k)] = {};
  ft_prog_result_.clear();
  port_map_.clear();
}

NwkInterfaceFinder::ScanParse NwkInterfaceFinder::parse_ft_prog_output(std::string_view output) {
  ScanParse p;
  p.result = empty_result();
  auto pos = output.find(kMarker);
  if (pos == std::string_view::npos) return p;
  p.marker_found = true;
  auto body = trim(output.substr(pos + kMarker.size()));
  for (auto line : split(body, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "No devices found!") p.no_devices = true;
    auto type = classify_product(line);
    if (!type) continue;
    auto comma = line.rfind(',');
    auto sn = trim(comma == std::string_view::npos ? line : line.substr(comma + 1));
    p.result[*type].push_back(std::string(sn));
  }
  return p;
}

void NwkInterfaceFinder::log_tool_folder() {
  namespace fs = std::filesystem;
  const auto& folder = sources_.tool_folder;
  logger_->debug("==== Directory path: {}", folder.string());
  logger_->debug("==== exe_path: {}", (folder / kToolName).string());
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    logger_->debug("Directory '{}' not found.", folder.string());
    return;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) {
    logger_->debug("Permission denied to access '{}'.", folder.string());
    return;
  }
  logger_->debug("Items in '{}':", folder.string());
  for (auto& e : it) {
    logger_->debug("{}: {}", e.is_directory() ? "Folder" : "File", e.path().filename().string());
  }
}

FtProgResult NwkInterfaceFinder::get_all_connected_device_types() {
  FtProgResult result = empty_result();
  if (sources_.use_ft_prog) {
    log_tool_folder();
    for (int scan = 0; scan < 3; ++scan) {
      stop_point();
      auto out = sources_.run_ft_prog();
      if (!out) throw std::runtime_error("cannot run " + (sources_.tool_folder / kToolName).string());
      auto p = parse_ft_prog_output(*out);
      result = p.result;
      if (!p.marker_found) continue;
      logger_->debug("all interfaces: {}", trim(out->substr(out->find(kMarker) + kMarker.size())));
      if (!p.no_devices) break;
      logger_->debug("==== No devices found, retrying...");
      if (scan < 2) sleep_s(1);
    }
  } else {
    // No FT_Prog here: the USB serial ports carry the same product text and serial number.
    for (auto& p : getFtdiPorts(sources_.enumerate_ports)) {
      if (auto type = classify_product(p.product)) result[*type].push_back(port_key(p.serial_number, p.port));
    }
  }
  for (auto& d : sources_.declared) {
    if (auto type = classify_product(d.product)) result[*type].push_back(port_key(d.serial_number, d.port));
  }
  std::string found;
  for (auto& [k, v] : result) {
    found += fmt::format("{}'{}': [", found.empty() ? "" : ", ", k);
    for (size_t i = 0; i < v.size(); ++i) found += fmt::format("{}'{}'", i ? ", " : "", v[i]);
    found += "]";
  }
  logger_->debug("==== Found interfaces: {{{}}}", found);
  return result;
}

std::map<std::string, std::string> NwkInterfaceFinder::find_all_FTDI_connected_ports() {
  std::map<std::string, std::string> map;
  for (auto& p : getFtdiPorts(sources_.enumerate_ports)) map[port_key(p.serial_number, p.port)] = p.port;
  for (auto& d : sources_.declared) map[port_key(d.serial_number, d.port)] = d.port;
  std::string text;
  for (auto& [sn, port] : map) text += fmt::format("{}'{}': '{}'", text.empty() ? "" : ", ", sn, port);
  logger_->debug("==== FTDI Com Ports: {{{}}}", text);
  return map;
}

bool NwkInterfaceFinder::run() {
  reset();
  try {
    ft_prog_result_ = get_all_connected_device_types();
    port_map_ = find_all_FTDI_connected_ports();
    for (auto& [type, serials] : ft_prog_result_) {
      for (auto& sn : serials) {
        if (sn.empty()) {
          // Found by the scan alone: nothing tells which port it is on.
          logger_->warn("Skipping a {} interface without a serial number: it cannot be matched to a port", type);
          continue;
        }
        auto want = upper(sn);
        for (auto& [key, port] : port_map_) {
          // A port known by its path matches only its path; a serial number
          // may carry a suffix the system added.
          bool by_path = key == port;
          if (by_path ? key == sn : upper(key).find(want) != std::string::npos)
            ports_[type].push_back({port, by_path ? std::string() : sn});
        }
      }
    }
    return true;
  } catch (const ForcedStop&) {
    throw;
  } catch (const std::exception& e) {
    logger_->error("Error in Finding connected network interface: {}", e.what());
    return false;
  }
}

std::vector<PortRecord> NwkInterfaceFinder::ports_of(const std::string& key) const {
  auto it = ports_.find(key);
  return it == ports_.end() ? std::vector<PortRecord>{} : it->second;
}

std::vector<PortRecord> NwkInterfaceFinder::get_enttec_usb_pro_mk2_ports_and_sn() const {
  return ports_of(std::string(SNI::ENTTEC_MK2));
}
std::vector<PortRecord> NwkInterfaceFinder::get_enttec_usb_pro_ports_and_sn() const {
  return ports_of(std::string(SNI::ENTTEC_USB_PRO));
}
std::vector<PortRecord> NwkInterfaceFinder::get_enttec_ports_and_sn() const {
  auto out = get_enttec_usb_pro_mk2_ports_and_sn();
  auto pro = get_enttec_usb_pro_ports_and_sn();
  out.insert(out.end(), pro.begin(), pro.end());
  return out;
}
std::vector<PortRecord> NwkInterfaceFinder::get_vantrel_ports_and_sn() const { return ports_of(std::string(SNI::VANTREL)); }
std::vector<PortRecord> NwkInterfaceFinder::get_dali_ports_and_sn() const { return ports_of(std::string(SNI::DALI)); }

std::vector<std::string> NwkInterfaceFinder::get_enttec_ports() const {
  std::vector<std::string> out;
  for (auto& r : get_enttec_ports_and_sn()) out.push_back(r.port);
  return out;
}
std::vector<std::string> NwkInterfaceFinder::get_vantrel_ports() const {
  std::vector<std::string> out;
  for (auto& r : get_vantrel_ports_and_sn()) out.push_back(r.port);
  return out;
}

}  // namespace ombrix
