#include <gtest/gtest.h>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"

using namespace ombrix;
using platform::SerialPortInfo;

namespace {

SerialPortInfo ftdi(std::string port, std::string serial, std::string product = "") {
  return {std::move(port), 0x0403, 0x6001, std::move(serial), std::move(product), ""};
}

// A finder that runs a scripted FT_Prog (one output per scan) over a fixed port list.
struct ScriptedFinder {
  std::vector<std::optional<std::string>> outputs;
  std::vector<SerialPortInfo> ports;
  int scans = 0;

  NwkInterfaceFinder make() {
    NwkInterfaceFinder::Sources s;
    s.use_ft_prog = true;
    s.tool_folder = "/nonexistent/ombrix-tools";
    s.enumerate_ports = [this] { return ports; };
    s.run_ft_prog = [this]() -> std::optional<std::string> {
      auto i = static_cast<size_t>(scans++);
      return i < outputs.size() ? outputs[i] : outputs.back();
    };
    return NwkInterfaceFinder(std::move(s));
  }
};

const char* kScanHeader = "FT_Prog command line\r\nScanning for devices...\r\n";

}  // namespace

// Each SCAN line is classified by its product text, Mk2 before USB Pro, and
// the serial number is what follows the last comma.
TEST(FtProgScan, ClassifiesLinesAndTakesSerialAfterLastComma) {
  struct Case {
    const char* line;
    const char* type;
    const char* serial;
  } cases[] = {
      {"Device 0: DMX USB PRO MK2, Serial: 1, EN123456", "ENTTEC MK2", "EN123456"},
      {"Device 1: dmx usb pro, ,EN654321 ", "ENTTEC PRO", "EN654321"},
      {"Device 2: FT232R USB UART, A12BC3D4", "VANTREL", "A12BC3D4"},
      {"Device 3: DALI Gateway, DG000001", "DALI GATEWAY", "DG000001"},
  };
  for (auto& c : cases) {
    auto p = NwkInterfaceFinder::parse_ft_prog_output(std::string(kScanHeader) + c.line + "\r\n");
    ASSERT_TRUE(p.marker_found);
    for (auto& [type, serials] : p.result) {
      if (type == c.type) {
        ASSERT_EQ(serials.size(), 1u) << c.line;
        EXPECT_EQ(serials[0], c.serial);
      } else {
        EXPECT_TRUE(serials.empty()) << c.line << " also counted as " << type;
      }
    }
  }
  auto other = NwkInterfaceFinder::parse_ft_prog_output(std::string(kScanHeader) + "Device 0: USB Mouse, X1\n");
  for (auto& [_, serials] : other.result) EXPECT_TRUE(serials.empty());
}

// A serial number that FT_Prog reports matches the port whose USB serial
// number contains it (the system may add a suffix); no port, no record.
TEST(FtProgScan, MatchesPortsBySerialWithSuffix) {
  ScriptedFinder sf;
  sf.outputs = {std::string(kScanHeader) + "Device 0: FT232R USB UART, A12BC3D4\r\n"};
  sf.ports = {ftdi("COM9", "a12bc3d4A"), ftdi("COM3", "ZZZ")};
  auto f = sf.make();
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.get_vantrel_ports_and_sn(), (std::vector<PortRecord>{{"COM9", "A12BC3D4"}}));
  EXPECT_EQ(f.get_vantrel_ports(), std::vector<std::string>{"COM9"});

  sf.ports = {ftdi("COM3", "ZZZ")};
  sf.scans = 0;
  auto g = sf.make();
  ASSERT_TRUE(g.run());
  EXPECT_TRUE(g.get_vantrel_ports_and_sn().empty());
}

// Output without the marker is rescanned at once, at most 3 scans; "No
// devices found!" is rescanned after 1 s, also at most 3 scans.
TEST(FtProgScan, RetriesMissingMarkerAndNoDevices) {
  VirtualClock vc;
  ScopedClock sc(vc);
  {
    ScriptedFinder sf;
    sf.outputs = {std::string("garbage")};
    auto f = sf.make();
    auto t0 = vc.now();
    EXPECT_TRUE(f.run());
    EXPECT_EQ(sf.scans, 3);
    EXPECT_EQ(vc.now(), t0) << "a missing marker is retried without waiting";
  }
  {
    ScriptedFinder sf;
    sf.outputs = {std::string(kScanHeader) + "No devices found!\r\n",
                  std::string(kScanHeader) + "Device 0: DMX USB PRO MK2, EN1\r\n"};
    sf.ports = {ftdi("COM5", "EN1")};
    auto f = sf.make();
    log::ScopedCapture cap;
    auto t0 = vc.now();
    EXPECT_TRUE(f.run());
    EXPECT_EQ(sf.scans, 2);
    EXPECT_EQ(vc.now() - t0, seconds(1));
    EXPECT_TRUE(cap.contains("==== No devices found, retrying..."));
    EXPECT_EQ(f.get_enttec_ports(), std::vector<std::string>{"COM5"});
  }
}

// A missing or unrunnable FT_Prog is logged as an error and leaves the lists empty.
TEST(FtProgScan, MissingToolFailsCleanly) {
  ScriptedFinder sf;
  sf.outputs = {std::nullopt};
  sf.ports = {ftdi("COM5", "EN1")};
  auto f = sf.make();
  log::ScopedCapture cap;
  EXPECT_FALSE(f.run());
  EXPECT_TRUE(cap.contains("Error in Finding connected network interface:"));
  EXPECT_TRUE(f.get_enttec_ports_and_sn().empty());
}

// Without FT_Prog the USB ports' own product strings and serial numbers
// give the pairs; only FTDI FT232R ports count; declared ports join them.
TEST(UsbPortScan, UsesUsbProductStringsAndDeclaredPorts) {
  NwkInterfaceFinder::Sources s;
  s.use_ft_prog = false;
  s.enumerate_ports = [] {
    return std::vector<SerialPortInfo>{
        ftdi("/dev/ttyUSB1", "EN000002", "DMX USB PRO"),
        ftdi("/dev/ttyUSB0", "EN000001", "DMX USB PRO Mk2"),
        {"/dev/ttyACM0", 0x2341, 0x0043, "X", "DMX USB PRO", ""},  // not an FTDI chip
    };
  };
  s.declared = parse_declared_ports("DMX USB PRO MK2|SIM0001|/tmp/sim-pty ; bad entry");
  s.run_ft_prog = [] { return std::optional<std::string>{}; };
  NwkInterfaceFinder f(std::move(s));
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.get_enttec_ports(), (std::vector<std::string>{"/dev/ttyUSB0", "/tmp/sim-pty", "/dev/ttyUSB1"}));
}

// An interface without a serial number stays on its own port: a USB or
// declared port without one is listed once, on its path and with no serial
// number, and two such ports stay apart.
TEST(UsbPortScan, EmptySerialNumbersMatchOnlyTheirOwnPort) {
  NwkInterfaceFinder::Sources s;
  s.use_ft_prog = false;
  s.enumerate_ports = [] {
    return std::vector<SerialPortInfo>{
        ftdi("/dev/ttyUSB0", "", "DMX USB PRO Mk2"),
        ftdi("/dev/ttyUSB1", "", "DMX USB PRO Mk2"),
        ftdi("/dev/ttyUSB2", "EN000003", "DMX USB PRO"),
        ftdi("/dev/ttyUSB10", "", "FT232R USB UART"),
    };
  };
  s.declared = parse_declared_ports("DMX USB PRO MK2||/tmp/sim-pty");
  s.run_ft_prog = [] { return std::optional<std::string>{}; };
  NwkInterfaceFinder f(std::move(s));
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.get_enttec_usb_pro_mk2_ports_and_sn(),
            (std::vector<PortRecord>{{"/dev/ttyUSB0", ""}, {"/dev/ttyUSB1", ""}, {"/tmp/sim-pty", ""}}));
  EXPECT_EQ(f.get_enttec_usb_pro_ports_and_sn(), (std::vector<PortRecord>{{"/dev/ttyUSB2", "EN000003"}}));
  EXPECT_EQ(f.get_vantrel_ports_and_sn(), (std::vector<PortRecord>{{"/dev/ttyUSB10", ""}}));
}

// A serial number that FT_Prog printed empty cannot be placed on any port: it
// is skipped with a warning instead of matching every port.
TEST(FtProgScan, EmptySerialMatchesNoPort) {
  ScriptedFinder sf;
  sf.outputs = {std::string(kScanHeader) + "Device 0: DMX USB PRO MK2, \r\nDevice 1: DMX USB PRO, EN2\r\n"};
  sf.ports = {ftdi("COM5", "EN2"), ftdi("COM6", "")};
  auto f = sf.make();
  log::ScopedCapture cap;
  ASSERT_TRUE(f.run());
  EXPECT_TRUE(f.get_enttec_usb_pro_mk2_ports_and_sn().empty());
  EXPECT_EQ(f.get_enttec_usb_pro_ports_and_sn(), (std::vector<PortRecord>{{"COM5", "EN2"}}));
  EXPECT_TRUE(cap.contains("without a serial number: it cannot be matched to a port"));
}
