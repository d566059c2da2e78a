#pragma once
// Finds the connected USB interfaces: (product text, serial number) pairs
// from FTDI's FT_Prog scan where that tool exists (Windows), otherwise from
// the USB serial ports themselves, plus ports the user declared; then matches
// each serial number to the port whose USB serial number contains it. A port
// without a serial number is known by its path alone.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/logging_config.hpp"
#include "platform/serial_ports.hpp"

namespace ombrix {

struct PortRecord {
  std::string port;
  std::string serial_number;
  bool operator==(const PortRecord&) const = default;
};

// A port the scan cannot see: a simulated widget on a pty, a serial-over-network adapter.
struct DeclaredPort {
  std::string product;
  std::string serial_number;
  std::string port;
};

// Parses "product|serial|port;product|serial|port" (the OMBRIX_PORTS variable).
std::vector<DeclaredPort> parse_declared_ports(std::string_view text);
std::vector<DeclaredPort> declared_ports_from_env();

// The interface type key of a product text, by the precedence Mk2 > USB Pro >
// Vantrel > DALI gateway (a Mk2 text also contains the USB Pro text).
std::optional<std::string> classify_product(std::string_view text);

// FTDI FT232R-class ports (vendor 0x0403, product 0x6001) in enumeration order.
std::vector<platform::SerialPortInfo> getFtdiPorts(const platform::PortEnumerator& enumerate);

using FtProgResult = std::map<std::string, std::vector<std::string>>;  // type key -> serial numbers

class NwkInterfaceFinder {
 public:
  struct Sources {
    platform::PortEnumerator enumerate_ports;  // default: the operating system's list
    // Runs the FT_Prog scan once; nullopt when the tool cannot be run.
    std::function<std::optional<std::string>()> run_ft_prog;
    // True where the platform has FT_Prog (Windows); elsewhere the USB ports give the pairs.
    bool use_ft_prog = false;
    std::vector<DeclaredPort> declared;
    std::filesystem::path tool_folder;
  };

  NwkInterfaceFinder();
  explicit NwkInterfaceFinder(Sources sources);

  bool run();
  void reset();
  FtProgResult get_all_connected_device_types();
  std::map<std::string, std::string> find_all_FTDI_connected_ports();

  std::vector<PortRecord> get_enttec_usb_pro_mk2_ports_and_sn() const;
  std::vector<PortRecord> get_enttec_usb_pro_ports_and_sn() const;
  std::vector<PortRecord> get_enttec_ports_and_sn() const;
  std::vector<PortRecord> get_vantrel_ports_and_sn() const;
  std::vector<PortRecord> get_dali_ports_and_sn() const;
  std::vector<std::string> get_enttec_ports() const;
  std::vector<std::string> get_vantrel_ports() const;

  // One FT_Prog SCAN output parsed: (found lists, whether "No devices found!"
  // appeared, whether the marker was present).
  struct ScanParse {
    FtProgResult result;
    bool marker_found = false;
    bool no_devices = false;
  };
  static ScanParse parse_ft_prog_output(std::string_view output);
  static FtProgResult empty_result();

  // The folder of the interface library's own files (FT_Prog, widget firmware).
  static std::filesystem::path interface_files_folder();

 private:
  std::vector<PortRecord> ports_of(const std::string& key) const;
  void log_tool_folder();

  Sources sources_;
  log::Logger logger_;
  std::map<std::string, std::vector<PortRecord>> ports_;
  FtProgResult ft_prog_result_;
  std::map<std::string, std::string> port_map_;
};

}  // namespace ombrix
