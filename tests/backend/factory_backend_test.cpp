#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "OmbrixLib/app_utility.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_factory.hpp"
#include "OmbrixLib/network_interfaces/ethernet.hpp"
#include "OmbrixLib/network_interfaces/null_interface.hpp"
#include "backend/config_reader.hpp"
#include "backend/ombrix_backend.hpp"
#include "header.hpp"

using namespace ombrix;
using platform::SerialPortInfo;

namespace {

std::unique_ptr<NwkInterfaceFinder> finder_with(std::vector<SerialPortInfo> ports) {
  NwkInterfaceFinder::Sources s;
  s.use_ft_prog = false;
  s.enumerate_ports = [ports] { return ports; };
  s.run_ft_prog = [] { return std::optional<std::string>{}; };
  return std::make_unique<NwkInterfaceFinder>(std::move(s));
}

SerialPortInfo usb(std::string port, std::string serial, std::string product) {
  return {std::move(port), 0x0403, 0x6001, std::move(serial), std::move(product), ""};
}

// Records every activation and deactivation, in order, across interfaces.
struct Journal {
  std::vector<std::string> events;
};

class RecordingInterface : public RdmDmxNetworkBase {
 public:
  RecordingInterface(std::string name, Journal& j) : RdmDmxNetworkBase(name, "SN"), name_(std::move(name)), j_(j) {}
  awaitable<void> activate() override {
    j_.events.push_back("+" + name_);
    co_await async_sleep(0.02);  // lets other switch requests arrive meanwhile
    j_.events.push_back("+" + name_ + " done");
  }
  awaitable<void> deactivate() override {
    j_.events.push_back("-" + name_);
    co_await async_sleep(0.01);
  }

 private:
  std::string name_;
  Journal& j_;
};

struct StripSpy : BackendPanel {
  std::vector<std::string> shown;
  void show_interface_name(const std::string& name) override { shown.push_back(name); }
};

void drain(double seconds = 0.2) { run_until_complete(async_sleep(seconds)); }

}  // namespace

// Entries are named after type and port, Mk2 ports before USB Pro ports, and
// the same Network objects come back until a refresh makes new ones.
TEST(NetworkFactory, NamesOrdersAndCachesEntries) {
  NetworkFactory f(finder_with({usb("COM7", "EN2", "DMX USB PRO"), usb("COM5", "EN1", "DMX USB PRO MK2")}));
  f.refresh();
  auto a = f.get_enttec_nwk_interfaces();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].name, "Enttec Mk2 (COM5)");
  EXPECT_EQ(a[1].name, "Enttec Pro (COM7)");
  EXPECT_EQ(a[0].network->get_interface_type(), "DMX USB PRO MK2");
  EXPECT_EQ(a[1].network->get_interface_serial_number(), "EN2");
  auto b = f.get_enttec_nwk_interfaces();
  EXPECT_EQ(a[0].network, b[0].network);
  f.refresh();
  EXPECT_NE(a[0].network, f.get_enttec_nwk_interfaces()[0].network);

  EXPECT_EQ(NetworkFactory::entry_name("DALI GATEWAY", "COM6"), "Dali Gateway (COM6)");
  EXPECT_EQ(NetworkFactory::entry_name("ARTNET", "192.168.1.20"), "Artnet (192.168.1.20)");
  EXPECT_EQ(NetworkFactory::entry_name("VANTREL", ""), "Vantrel");
  auto n1 = f.get_null_interface(), n2 = f.get_null_interface();
  EXPECT_EQ(n1[0].name, "NO INTERFACE SELECTED");
  EXPECT_NE(n1[0].network, n2[0].network);
  EXPECT_EQ(n1[0].network->get_interface_type(), "UNKNOWN");
}

// The null interface sends nothing and explains itself in the edition's words.
TEST(NullInterface, AnswersWithEditionMessage) {
  for (bool customer : {true, false}) {
    app_utils.customer_app_version = customer;
    NullInterface ni;
    log::ScopedCapture cap;
    EXPECT_EQ(ni.discover_devices(), 0);
    EXPECT_TRUE(cap.contains(customer ? "Enttec not Found. Check if Enttec plugged correctly."
                                      : "No interface selected. Please select an interface from the Settings panel"));
    EXPECT_TRUE(cap.contains("No fixtures connected"));
    cap.sink().clear();
    EXPECT_TRUE(ni.set_refresh_rate(40));
    EXPECT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(ni.get_params(), (InterfaceParams{"", "", true, true}));
    const uint8_t frame[] = {0xCC, 0x01};
    EXPECT_FALSE(ni.transmit(frame));
    run_until_complete(ni.activate());
    EXPECT_FALSE(ni.transmit(frame)) << "the null interface never sends, even when active";
    EXPECT_EQ(ni.receive().first, 0);
    EXPECT_EQ(ni.get_serial_number(), "UNKNOWN");
    run_until_complete(ni.deactivate());
  }
  app_utils.customer_app_version = false;
}

// A deactivation cuts the 1-second retry wait of a failed activation short.
TEST(RdmDmxNetworkBase, DeactivationEndsRetryWait) {
  RdmDmxNetworkBase nwk(std::string("/nonexistent/port"), std::nullopt);
  TaskSet tasks;
  auto act = AsyncUtils::save_task_ref(tasks, nwk.activate(), "activate");
  drain(0.05);
  ASSERT_FALSE(act->done()) << "activation is in its retry wait";
  auto t0 = std::chrono::steady_clock::now();
  run_until_complete(nwk.deactivate());
  while (!act->done()) detail::run_one_step(main_io());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_TRUE(nwk.is_terminated());
  EXPECT_FALSE(nwk.is_connected());
}

namespace {
// A protocol object that "finds" a scripted list of UIDs.
struct ScriptedProtocol : InterfaceProtocol {
  std::vector<Bytes>* found;
  std::vector<Bytes> known;
  explicit ScriptedProtocol(std::vector<Bytes>* f) : found(f) {}
  std::vector<Bytes> discover_devices(bool only_new) override {
    if (!only_new) known.clear();
    for (auto& u : *found) known.push_back(u);
    return *found;
  }
  bool remove_uid_by_index(int index) override {
    int n = static_cast<int>(known.size());
    if (std::abs(index) >= n) return false;
    known.erase(known.begin() + (index < 0 ? n + index : index));
    return true;
  }
  void set_port_address(int) override {}
  void set_node_ip(const std::string&) override {}
  void set_debug_mode(bool) override {}
  void eraseApp(const Bytes&) override {}
};

class ScriptedInterface : public RdmDmxNetworkBase {
 public:
  std::vector<Bytes> line;
 protected:
  std::unique_ptr<InterfaceProtocol> make_interface_protocol() override {
    return std::make_unique<ScriptedProtocol>(&line);
  }
};
}  // namespace

// Discovery keeps earlier devices with only_new and appends only unknown
// UIDs; removal by a negative index takes the last device.
TEST(RdmDmxNetworkBase, DiscoveryAndRemoval) {
  ScriptedInterface nwk;
  nwk.line = {{0x7A, 0x70, 0, 0, 0, 1}, {0x7A, 0x70, 0, 0, 0, 2}, {0x7A, 0x70, 0, 0, 0, 3}};
  EXPECT_EQ(nwk.discover_devices(), 3);
  nwk.line = {{0x7A, 0x70, 0, 0, 0, 2}, {0x7A, 0x70, 0, 0, 0, 4}};
  EXPECT_EQ(nwk.discover_devices(true), 4);
  EXPECT_EQ(nwk.devices().back()->get_uid(), (Bytes{0x7A, 0x70, 0, 0, 0, 4}));
  EXPECT_TRUE(nwk.remove_device_by_index(-1));
  EXPECT_EQ(nwk.devices().size(), 3u);
  EXPECT_EQ(nwk.devices().back()->get_uid(), (Bytes{0x7A, 0x70, 0, 0, 0, 3}));
  nwk.line.clear();
  EXPECT_EQ(nwk.discover_devices(), 0);
  EXPECT_FALSE(nwk.remove_device_by_index(-1));
}

// reset_devices sleeps its wait time even for an empty list.
TEST(RdmDmxNetworkBase, ResetOfNoDevicesStillWaits) {
  VirtualClock vc;
  ScopedClock sc(vc);
  NullInterface ni;
  auto t0 = vc.now();
  EXPECT_TRUE(ni.reset_devices({}, 1, 2).empty());
  EXPECT_EQ(vc.now() - t0, seconds(2));
}

// The customer edition scans Enttec, Vantrel and DALI with DALI entries
// first; the first pass of the loop activates entry 0 and the strip shows it.
TEST(OmbrixBackend, StartupListsDaliFirstAndActivatesEntryZero) {
  AppConfig::set_build(BuildType::CUSTOMER);
  OmbrixBackend b(std::make_unique<NetworkFactory>(
      finder_with({usb("COM5", "EN1", "DMX USB PRO MK2"), usb("COM6", "DG1", "DALI GATEWAY")})));
  StripSpy strip;
  b.set_backend_panel(&strip);
  EXPECT_EQ(strip.shown, std::vector<std::string>{"NO INTERFACE SELECTED"});
  b.run();
  EXPECT_EQ(b.get_network_name_list(), (std::vector<std::string>{"Dali Gateway (COM6)", "Enttec Mk2 (COM5)"}));
  drain(1.2);
  EXPECT_EQ(b.network(), b.network_list()[0].network);
  EXPECT_EQ(strip.shown.back(), "Dali Gateway (COM6)");
}

// The manufacturing edition scans Enttec only: a lone Vantrel gives the null entry.
TEST(OmbrixBackend, ManufacturingIgnoresVantrel) {
  AppConfig::set_build(BuildType::MANUFACTURING);
  OmbrixBackend b(std::make_unique<NetworkFactory>(finder_with({usb("COM4", "V1", "FT232R USB UART")})));
  b.run();
  EXPECT_EQ(b.get_network_name_list(), std::vector<std::string>{"NO INTERFACE SELECTED"});
  drain(1.2);
  AppConfig::set_build(BuildType::CUSTOMER);
}

// Switch requests made while a switch runs wait their turn: each deactivation
// belongs to the previous activation, and picking the entry already selected
// (or about to be) does nothing.
TEST(OmbrixBackend, SwitchesNeverInterleave) {
  Journal j;
  auto factory = std::make_unique<NetworkFactory>(
      finder_with({usb("A", "S1", "DMX USB PRO MK2"), usb("B", "S2", "DMX USB PRO MK2"), usb("C", "S3", "DMX USB PRO")}));
  factory->set_creator("ENTTEC MK2", [&j](const std::string& port, const std::string&) {
    return std::make_shared<RecordingInterface>(port, j);
  });
  factory->set_creator("ENTTEC PRO", [&j](const std::string& port, const std::string&) {
    return std::make_shared<RecordingInterface>(port, j);
  });
  OmbrixBackend b(std::move(factory));
  b.refresh_network_list(true);
  ASSERT_EQ(b.get_network_name_list(),
            (std::vector<std::string>{"Enttec Mk2 (A)", "Enttec Mk2 (B)", "Enttec Pro (C)"}));
  log::ScopedCapture cap;
  b.set_network(0);
  b.set_network(1);
  b.set_network(1);  // already the target of the queued switch
  b.set_network(2);
  drain(0.3);
  EXPECT_FALSE(b.switching());
  EXPECT_TRUE(cap.contains("This Network already selected"));
  EXPECT_EQ(j.events, (std::vector<std::string>{"+A", "+A done", "-A", "+B", "+B done", "-B", "+C", "+C done"}));
  EXPECT_EQ(b.get_current_network_idx(), 2);
  EXPECT_EQ(b.network(), b.network_list()[2].network);
}

// Rebuilding without a scan keeps the selection and makes a new null entry.
TEST(OmbrixBackend, RebuildKeepsSelectionAndClearsLogView) {
  OmbrixBackend b(std::make_unique<NetworkFactory>(finder_with({})));
  b.set_network(0);
  drain(1.2);
  auto selected = b.network();
  ASSERT_TRUE(selected);
  log::ScopedCapture cap;
  b.update_network_list(true);
  EXPECT_TRUE(cap.contains("Clearing panel"));
  EXPECT_EQ(b.network(), selected);
  EXPECT_NE(b.network_list()[0].network, selected);
  b.set_network(0);  // a fresh null entry: switches again
  drain(1.2);
  EXPECT_NE(b.network(), selected);
}

// A port declared in OMBRIX_PORTS (here a real pty) becomes an entry named
// after its type and port, activated by the first switch and shown on the strip.
TEST(OmbrixBackend, DeclaredPtyPortIsListedAndSelected) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string pty = ptsname(master);
  setenv("OMBRIX_PORTS", ("DMX USB PRO MK2|SIM0001|" + pty).c_str(), 1);
  NwkInterfaceFinder::Sources s;
  s.enumerate_ports = [] { return std::vector<SerialPortInfo>{}; };
  s.declared = declared_ports_from_env();
  unsetenv("OMBRIX_PORTS");
  OmbrixBackend b(std::make_unique<NetworkFactory>(std::make_unique<NwkInterfaceFinder>(std::move(s))));
  StripSpy strip;
  b.set_backend_panel(&strip);
  b.run();
  ASSERT_EQ(b.get_network_name_list(), std::vector<std::string>{"Enttec Mk2 (" + pty + ")"});
  drain(1.3);
  EXPECT_EQ(strip.shown.back(), "Enttec Mk2 (" + pty + ")");
  EXPECT_EQ(b.network()->get_com_port(), pty);
  EXPECT_TRUE(b.network()->interface().is_connected());
  const uint8_t probe[] = {0x7E, 0x0A, 0x00, 0x00, 0xE7};
  EXPECT_TRUE(b.network()->interface().transmit(probe)) << "the pty opened as a serial port";
  close(master);
}

// The suite's backend keeps its configuration in the executable's own
// folder, also when the suite runs by hand outside the test command.
TEST(OmbrixBackend, ConfigurationLivesInTheTestsOwnFolder) {
  ConfigReader reader;  // the locations the backend gives it
  const std::string own = (std::filesystem::temp_directory_path() / "ombrix_test_home_").string();
  EXPECT_EQ(reader.user_config_path().string().rfind(own, 0), 0u) << reader.user_config_path();
}

// The Engineering edition's Art-Net entry binds where the configuration
// says; the environment overrides it.
TEST(OmbrixBackend, ArtNetEntryFollowsTheConfiguration) {
  ::unsetenv(ArtNetSettings::BIND_ENV);
  ::unsetenv(ArtNetSettings::POLL_ENV);
  AppConfig::set_build(BuildType::ENGINEERING);
  {
    OmbrixBackend b(std::make_unique<NetworkFactory>(finder_with({})));
    ASSERT_TRUE(b.config_reader().update(
        "artnet", Json::parse(R"({"bind_address": "192.168.50.7", "poll_address": "192.168.50.255"})")));
    EXPECT_FALSE(b.config_reader().update("artnet", Json::parse(R"({"bind_address": "my-pc"})")));
    b.update_network_list(false, true, false, false);
    EXPECT_EQ(b.get_network_name_list(), std::vector<std::string>{"Artnet (192.168.50.7)"});
    auto& eth = dynamic_cast<Ethernet&>(b.network_list()[0].network->interface());
    EXPECT_EQ(eth.poll_address(), "192.168.50.255");
    b.factory().cleanup();
    ::setenv(ArtNetSettings::BIND_ENV, "10.0.0.5", 1);
    b.update_network_list(false, true, false, false);
    EXPECT_EQ(b.get_network_name_list(), std::vector<std::string>{"Artnet (10.0.0.5)"});
    ::unsetenv(ArtNetSettings::BIND_ENV);
    b.config_reader().update("artnet", Json::parse(R"({"bind_address": "", "poll_address": ""})"));
  }
  AppConfig::set_build(BuildType::CUSTOMER);
}
